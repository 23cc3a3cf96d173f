#include <QCoreApplication>

#include <cstdio>

#include "cli/cli_run.h"
#include "cli/run_interruption.h"
#include "settings/system_code_page.h"
#include "signals/end_signals.h"

int main(int argc, char** argv) {
    // Before anything starts a thread: the end signals come to the watcher.
    obroty::BlockEndSignals();
    obroty::RunInterruption interruption;
    obroty::EndSignalWatch watch([&interruption](int signal) { interruption.signalled(signal); });

    obroty::PreferUtf8Locale();
    QCoreApplication app(argc, argv);
    return obroty::RunCli(QCoreApplication::arguments().mid(1), stdin, stdout, stderr,
                          &interruption);
}
