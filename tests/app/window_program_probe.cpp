// The window program as a real process for the tests that signal it: the same
// start as the program itself, every box answered (Yes to questions), each
// status text written to standard error as it is set and, when the
// environment variable OBROTY_PROBE_DX is set, a run with that shift along X
// started on the project named on the command line.

#include <QApplication>
#include <QLineEdit>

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

}  // namespace

int main(int argc, char** argv) {
    SetBoxAnswerer([](const BoxRequest& request) {
        Say(QStringLiteral("box: ") + request.caption);
        return request.kind == BoxRequest::Kind::Question ? int(BoxResultYes) : int(BoxResultOk);
    });
    return RunWindowProgram(argc, argv, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<TfrmZamiana*>(widget);
            if (window == nullptr) {
                continue;
            }
            QObject::connect(window, &TfrmZamiana::statusChanged,
                             [](const QString& text) { Say(QStringLiteral("status: ") + text); });
            Say(QStringLiteral("ready"));
            if (qEnvironmentVariableIsSet("OBROTY_PROBE_DX")) {
                window->xed->setText(qEnvironmentVariable("OBROTY_PROBE_DX"));
                window->ObrocbtnClick();
                Say(QStringLiteral("run returned"));
            }
        }
    });
}
