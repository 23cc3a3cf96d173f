#include "app/control_points_button.h"

#include "app/control_points_dialog.h"
#include "app/error_reporting_application.h"
#include "app/tfrmzamiana.h"
#include "numbers/widgets/floatedit.h"
#include "transform/project_emitters.h"

namespace obroty {
namespace {

// Between the Y shift box and the scope group.
const QRect kGeometry(272, 175, 84, 23);

}  // namespace

ControlPointsButton::ControlPointsButton(TfrmZamiana& window)
    : QPushButton(QStringLiteral("Z punktów…"), &window), window_(window) {
    setObjectName(QStringLiteral("PunktyBtn"));
    setGeometry(kGeometry);
    setAutoDefault(false);
    setToolTip(QStringLiteral(
        "Przesunięcie i kąt z punktów znanych w obu układach albo obrót wokół wybranego punktu"));
    // The handler reports its own errors: none may travel on through Qt's
    // signal delivery.
    connect(this, &QPushButton::clicked, this, [this] {
        RunReportingErrors(QStringLiteral("ControlPointsButton.Click"), [this] { OpenDialog(); });
    });
}

void ControlPointsButton::OpenDialog() {
    TfrmZamiana& window = window_;
    if (dialog_ == nullptr) {
        dialog_ = new ControlPointsDialog(&window);
        // Read through a connection of its own, and never while a run has the
        // project: the run's connection and transaction are the run's alone.
        dialog_->setEmitterSource([&window] {
            if (window.RunInProgress()) {
                throw DatabaseError(QStringLiteral(
                    "Trwa zmiana współrzędnych projektu: emitory można pobrać po jej zakończeniu."));
            }
            Connection reader(window.ProjectConnection());
            return ReadProjectEmitters(reader, window.ProjectName());
        });
        dialog_->setProjectSource([&window] { return window.ProjectName(); });
    }
    ControlPointsDialog& dialog = *dialog_;
    if (dialog.exec() != QDialog::Accepted || !dialog.result()) {
        return;
    }
    const MoveParameters& values = *dialog.result();
    window.xed->setText(EntryText(values.dx, 3));
    window.yed->setText(EntryText(values.dy, 3));
    window.kated->setText(EntryText(values.angleDegrees, 9));
    window.Obrocbtn->setEnabled(true);
    lastFit_ = dialog.fitAccepted() ? dialog.fit() : std::nullopt;
    emit valuesEntered();
}

bool ControlPointsButton::mayClose() const {
    return dialog_ == nullptr || dialog_->offerToSave();
}

ControlPointsButton* AddControlPointsButton(TfrmZamiana& window) {
    return new ControlPointsButton(window);
}

}  // namespace obroty
