// The window program as a real process for the tests that signal it: the same
// start as the program itself, each status text written to standard error as
// it is set, and:
// - every box answered (Yes to questions), unless OBROTY_PROBE_REAL_BOXES is
//   set: then the real boxes are shown and stay open until something closes
//   them;
// - "shown: <title>" written when a box, a dialog or a window opens over the
//   main window;
// - when OBROTY_PROBE_DX is set, a run with that shift along X started on the
//   project named on the command line;
// - when OBROTY_PROBE_CLICK names a button of the window, that button pressed.

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <cstdio>

#include "app/tfrmzamiana.h"
#include "app/window_program.h"
#include "dialogs/message_boxes.h"
#include "numbers/widgets/floatedit.h"

using namespace obroty;

namespace {

void Say(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// Says which box, dialog or window has opened over the main window, once for
// each.
void WatchOpenWindows(QObject& owner) {
    auto* timer = new QTimer(&owner);
    auto* seen = new QList<QPointer<QWidget>>;
    QObject::connect(timer, &QTimer::destroyed, [seen] { delete seen; });
    QObject::connect(timer, &QTimer::timeout, [seen] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && qobject_cast<TfrmZamiana*>(widget) == nullptr &&
                !seen->contains(widget)) {
                seen->append(widget);
                Say(QStringLiteral("shown: ") + widget->windowTitle());
            }
        }
    });
    timer->start(5);
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("OBROTY_PROBE_REAL_BOXES")) {
        SetBoxAnswerer([](const BoxRequest& request) {
            Say(QStringLiteral("box: ") + request.caption);
            return request.kind == BoxRequest::Kind::Question ? int(BoxResultYes)
                                                              : int(BoxResultOk);
        });
    }
    return RunWindowProgram(argc, argv, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<TfrmZamiana*>(widget);
            if (window == nullptr) {
                continue;
            }
            QObject::connect(window, &TfrmZamiana::statusChanged,
                             [](const QString& text) { Say(QStringLiteral("status: ") + text); });
            WatchOpenWindows(*window);
            Say(QStringLiteral("ready"));
            if (qEnvironmentVariableIsSet("OBROTY_PROBE_CLICK")) {
                auto* button =
                    window->findChild<QAbstractButton*>(qEnvironmentVariable("OBROTY_PROBE_CLICK"));
                if (button != nullptr) {
                    QTimer::singleShot(0, button, &QAbstractButton::click);
                } else {
                    Say(QStringLiteral("no such button"));
                }
            }
            if (qEnvironmentVariableIsSet("OBROTY_PROBE_DX")) {
                window->xed->setText(qEnvironmentVariable("OBROTY_PROBE_DX"));
                window->ObrocbtnClick();
                Say(QStringLiteral("run returned"));
            }
        }
    });
}
