#include <QCoreApplication>

#include <cstdio>

#include "cli/cli_run.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return obroty::RunCli(QCoreApplication::arguments().mid(1), stdin, stdout, stderr);
}
