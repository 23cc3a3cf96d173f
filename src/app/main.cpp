#include <QFont>
#include <QStringList>

#include "app/error_reporting_application.h"
#include "app/tfrmzamiana.h"
#include "dialogs/message_boxes.h"
#include "numbers/decimal_separator.h"
#include "settings/default_path.h"
#include "dialogs/standard_texts.h"
#include "settings/system_code_page.h"
#include "settings/user_folders.h"

int main(int argc, char** argv) {
    using namespace obroty;

    PreferUtf8Locale();
    // The application object reports every error that escapes a handler.
    ErrorReportingApplication application(argc, argv);

    InitDataSubfolder();
    // The locale's decimal separator is read once and kept for the whole run.
    LocalDecimalSeparator();
    ApplyStandardTexts();
    InstallDiagnosticBoxes();
    // The program's dialogs are laid out for Tahoma; where it is missing, the
    // condensed DejaVu face is the closest in width.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans Condensed"),
                                                          QStringLiteral("DejaVu Sans")});

    RunMainWindow(QCoreApplication::arguments().mid(1));

    SetDataSubfolder({});
    ClearDefaultPath();
    // The error box's choice to close the program ends it with a failure code.
    return CloseRequestedAfterError() ? 1 : 0;
}
