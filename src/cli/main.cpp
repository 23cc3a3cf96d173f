#include <QCoreApplication>

#include <cstdio>

#include "cli/cli_run.h"
#include "settings/system_code_page.h"

int main(int argc, char** argv) {
    obroty::PreferUtf8Locale();
    QCoreApplication app(argc, argv);
    return obroty::RunCli(QCoreApplication::arguments().mid(1), stdin, stdout, stderr);
}
