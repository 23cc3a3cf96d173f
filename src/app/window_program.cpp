#include "app/window_program.h"

#include <QFont>
#include <QStringList>
#include <QTimer>

#include "app/error_reporting_application.h"
#include "app/tfrmzamiana.h"
#include "dialogs/message_boxes.h"
#include "dialogs/standard_texts.h"
#include "numbers/decimal_separator.h"
#include "settings/default_path.h"
#include "settings/system_code_page.h"
#include "settings/user_folders.h"
#include "signals/end_signals.h"

namespace obroty {

void RequestProgramEnd() {
    QMetaObject::invokeMethod(
        qApp,
        [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* window = qobject_cast<TfrmZamiana*>(widget); window != nullptr) {
                    window->EndProgram();
                }
            }
        },
        Qt::QueuedConnection);
}

void SetUpWindowTexts() {
    InitDataSubfolder();
    // The locale's decimal separator is read once and kept for the whole run.
    LocalDecimalSeparator();
    ApplyStandardTexts();
    // The program's dialogs are laid out for Tahoma; where it is missing, the
    // condensed DejaVu face is the closest in width.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans Condensed"),
                                                          QStringLiteral("DejaVu Sans")});
}

int RunWindowProgram(int& argc, char** argv, const std::function<void()>& started) {
    // Before anything starts a thread, so that the database engine's threads
    // inherit it: SIGTERM, SIGHUP and SIGINT come to the watcher below instead
    // of the engine's handlers, which would shut the engine down under the
    // window.
    BlockEndSignals();

    PreferUtf8Locale();
    // The application object reports every error that escapes a handler.
    ErrorReportingApplication application(argc, argv);
    EndSignalWatch endSignals([](int) { RequestProgramEnd(); });

    SetUpWindowTexts();
    InstallDiagnosticBoxes();

    if (started) {
        QTimer::singleShot(0, &application, started);
    }
    RunMainWindow(QCoreApplication::arguments().mid(1));

    SetDataSubfolder({});
    ClearDefaultPath();
    // The error box's choice to close the program ends it with a failure code.
    return CloseRequestedAfterError() ? 1 : 0;
}

}  // namespace obroty
