// Saves a picture of the control-points dialog with the pairs of a file
// fitted, for the README:
//   control_points_grab <points file> <out.png>
// Run it on a real display (or under xvfb-run) so the fonts are those of a
// desktop.
#include <QApplication>
#include <QFont>
#include <QPixmap>
#include <QTableWidget>

#include <cstdio>

#include "app/control_points_dialog.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: control_points_grab <points file> <out.png>\n", stderr);
        return 2;
    }
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    font.setPointSize(9);
    QApplication::setFont(font);
    obroty::ControlPointsDialog dialog;
    dialog.setEmitterSource([] { return std::vector<obroty::ProjectEmitter>(); });
    if (!dialog.loadFile(arguments[1])) {
        return 1;
    }
    dialog.show();
    dialog.Tabela->setCurrentCell(dialog.Tabela->rowCount() - 1, 0);
    QApplication::processEvents();
    if (!dialog.grab().save(arguments[2], "PNG")) {
        std::fputs("could not save the picture\n", stderr);
        return 1;
    }
    return 0;
}
