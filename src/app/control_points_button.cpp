#include "app/control_points_button.h"

#include <QFileInfo>
#include <QPushButton>

#include "app/control_points_dialog.h"
#include "app/tfrmzamiana.h"
#include "numbers/widgets/floatedit.h"
#include "settings/strip_quotes.h"
#include "transform/project_emitters.h"

namespace obroty {
namespace {

// In the gap between the Y shift box and the scope group.
const QRect kGeometry(266, 175, 88, 23);

void OpenControlPointsDialog(TfrmZamiana& window) {
    ControlPointsDialog dialog(&window);
    dialog.setEmitterSource([&window] {
        const QString path = StripQuotes(window.fnEd->text());
        if (!QFileInfo(path).isFile()) {
            throw DatabaseError(QStringLiteral("Nie znaleziono pliku projektu: ") + path);
        }
        return ReadProjectEmitters(*window.IBase, path);
    });
    if (dialog.exec() != QDialog::Accepted || !dialog.result()) {
        return;
    }
    const MoveParameters& values = *dialog.result();
    window.xed->setText(EntryText(values.dx, 3));
    window.yed->setText(EntryText(values.dy, 3));
    window.kated->setText(EntryText(values.angleDegrees, 9));
    window.Obrocbtn->setEnabled(true);
}

}  // namespace

QPushButton* AddControlPointsButton(TfrmZamiana& window) {
    auto* button = new QPushButton(QStringLiteral("Z punktów…"), &window);
    button->setObjectName(QStringLiteral("PunktyBtn"));
    button->setGeometry(kGeometry);
    button->setAutoDefault(false);
    button->setToolTip(QStringLiteral(
        "Przesunięcie i kąt z punktów znanych w obu układach albo obrót wokół wybranego punktu"));
    QObject::connect(button, &QPushButton::clicked, &window,
                     [&window] { OpenControlPointsDialog(window); });
    return button;
}

}  // namespace obroty
