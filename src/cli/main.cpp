#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>

#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "cli/run_interruption.h"
#include "settings/private_temporary_folder.h"
#include "settings/system_code_page.h"
#include "signals/end_signals.h"

int main(int argc, char** argv) {
    // Before anything starts a thread: the end signals come to the watcher.
    obroty::BlockEndSignals();
    obroty::RunInterruption interruption;
    obroty::EndSignalWatch watch([&interruption](int signal) { interruption.signalled(signal); });

    // Copies left by a program that was killed outright.
    obroty::RemoveAbandonedTemporaryFolders();
    obroty::PreferUtf8Locale();
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // A picture is drawn without a display, on Qt's offscreen platform.
    if (obroty::CliArgumentsAskForPlot(arguments)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return obroty::RunCli(QCoreApplication::arguments().mid(1), stdin, stdout, stderr);
    }
    QCoreApplication app(argc, argv);
    return obroty::RunCli(QCoreApplication::arguments().mid(1), stdin, stdout, stderr,
                          &interruption);
}
