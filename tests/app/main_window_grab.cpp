// Not a test: the README's picture of the main window.
//   main_window_grab <project.tavrin> <points file> <out.png>
// Run it on an X server (xvfb-run) so the fonts are those of a desktop. It
// opens the window on the project, shows its summary as leaving the file box
// does, fills the boxes through "Z punktów…" with the fit of the points file
// (the longest values the program writes into them) and saves the window.
#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

#include "app/control_points_dialog.h"
#include "app/tfrmzamiana.h"
#include "app/window_program.h"
#include "settings/system_code_page.h"

int main(int argc, char** argv) {
    // Set up as the program itself is (see src/app/main.cpp).
    obroty::PreferUtf8Locale();
    QApplication app(argc, argv);
    obroty::SetUpWindowTexts();
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fputs("usage: main_window_grab <project.tavrin> <points file> <out.png>\n", stderr);
        return 2;
    }
    obroty::TfrmZamiana window({arguments[1]});
    window.show();
    window.fnEdExit();  // the summary, as leaving the file box shows it
    auto* button = window.findChild<QPushButton*>(QStringLiteral("PunktyBtn"));
    if (button == nullptr) {
        std::fputs("no \"Z punktów…\" button\n", stderr);
        return 1;
    }
    bool loaded = false;
    // The dialog is modal: it is given its file and accepted from its own loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = window.findChild<obroty::ControlPointsDialog*>();
        if (dialog == nullptr) {
            return;
        }
        loaded = dialog->loadFile(arguments[2]);
        loaded ? dialog->accept() : dialog->reject();
    });
    button->click();
    if (!loaded) {
        std::fputs("the points file could not be fitted\n", stderr);
        return 1;
    }
    window.BitBtn2->setFocus();
    QApplication::processEvents();
    if (!window.grab().save(arguments[3], "PNG")) {
        std::fputs("could not save the picture\n", stderr);
        return 1;
    }
    return 0;
}
