#include <QCoreApplication>
#include <QGuiApplication>

#include <QFile>

#include <cstdio>
#include <exception>
#include <optional>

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
    QList<QByteArray> localArguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
        localArguments << QByteArray(argv[i]);
    }
    // A picture is drawn without a display, on Qt's offscreen platform.
    if (obroty::CliArgumentsAskForPlot(arguments)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt's graphical side wants a runtime folder of the user's own and
        // warns on standard error when there is none; a private one does.
        std::optional<obroty::PrivateTemporaryFolder> runtimeFolder;
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            try {
                runtimeFolder.emplace(QStringLiteral("runtime"));
                qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder->path()));
            } catch (const std::exception&) {
                // Without it Qt only warns and uses a folder of its own.
            }
        }
        QGuiApplication app(argc, argv);
        return obroty::RunCli(QCoreApplication::arguments().mid(1), stdin, stdout, stderr, nullptr,
                              localArguments);
    }
    QCoreApplication app(argc, argv);
    return obroty::RunCli(QCoreApplication::arguments().mid(1), stdin, stdout, stderr,
                          &interruption, localArguments);
}
