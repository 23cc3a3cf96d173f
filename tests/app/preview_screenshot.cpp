// Not a test: the README's picture of the window with the preview open.
//   preview_screenshot <project.tavrin> <out.png>
// Run on an X server, e.g.
//   xvfb-run -s "-screen 0 1720x690x24" preview_screenshot project.tavrin out.png
// It opens the main window on the project, fills the boxes with a shift and
// a 30 degree turn, presses "Podgląd…" (the preview places itself beside the
// main window) and saves the screen.
#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "app/tfrmzamiana.h"
#include "app/window_program.h"
#include "numbers/widgets/floatedit.h"
#include "settings/system_code_page.h"

int main(int argc, char** argv) {
    // Set up as the program itself is (see src/app/main.cpp).
    obroty::PreferUtf8Locale();
    QApplication app(argc, argv);
    obroty::SetUpWindowTexts();
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: preview_screenshot <project.tavrin> <out.png>\n", stderr);
        return 2;
    }
    obroty::TfrmZamiana window({arguments[1]});
    window.move(0, 0);
    window.show();
    window.fnEdExit();  // the summary, as leaving the file box shows it
    window.xed->setText(QStringLiteral("120"));
    window.yed->setText(QStringLiteral("-40"));
    window.kated->setText(QStringLiteral("30"));
    window.PodgladBtn->click();
    if (window.Preview() == nullptr) {
        std::fputs("the preview did not open\n", stderr);
        return 1;
    }
    int status = 0;
    QTimer::singleShot(1500, [&] {
        const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
        if (picture.isNull() || !picture.save(arguments[2], "PNG")) {
            std::fputs("could not grab or save the picture\n", stderr);
            status = 1;
        }
        app.quit();
    });
    app.exec();
    return status;
}
