/*
 * Supplies the pictures of the dialog buttons. The four standard ones are taken from the
 * application's current style at the time of each call. The search and delete pictures are painted
 * with antialiasing on a transparent 20 x 20 pixmap and then wrapped in an icon.
 */
#include "dialogs/dialog_pictures.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

namespace obroty {
namespace {

constexpr int kPictureSize = 20;

// The style is asked at call time, so icons already made do not follow a later style change.
QIcon StandardPicture(QStyle::StandardPixmap which) {
    return QApplication::style()->standardIcon(which);
}

QPixmap BlankPicture() {
    QPixmap pixmap(kPictureSize, kPictureSize);
    // A new QPixmap has undefined pixels; filling it with transparent keeps every unpainted pixel
    // see-through.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

QIcon OkPicture() {
    return StandardPicture(QStyle::SP_DialogOkButton);
}
QIcon CancelPicture() {
    return StandardPicture(QStyle::SP_DialogCancelButton);
}
QIcon HelpPicture() {
    return StandardPicture(QStyle::SP_DialogHelpButton);
}
QIcon ClosePicture() {
    return StandardPicture(QStyle::SP_DialogCloseButton);
}

QIcon SearchPicture() {
    QPixmap pixmap = BlankPicture();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    // Handle, lower right.
    painter.setPen(QPen(QColor(96, 64, 32), 3.0, Qt::SolidLine, Qt::RoundCap));
    // The handle is drawn first and starts at 12.5, 12.5, just past the rim, which reaches about
    // 12.4 on that diagonal (8 + 6.2 / √2).
    painter.drawLine(QPointF(12.5, 12.5), QPointF(18.0, 18.0));

    // Lens: light glass in a dark rim.
    painter.setPen(QPen(QColor(40, 40, 40), 1.6));
    painter.setBrush(QColor(200, 230, 255));
    painter.drawEllipse(QPointF(8.0, 8.0), 6.2, 6.2);

    // Question mark inside the lens.
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 160));
    // The 12 x 12 rectangle at 2, 2 has its centre at 8, 8, the lens centre, so the mark sits in
    // the middle of the glass.
    painter.drawText(QRectF(2.0, 2.0, 12.0, 12.0), Qt::AlignCenter, QStringLiteral("?"));
    // The painter is ended before the pixmap is handed to the icon, so painting is finished first.
    painter.end();
    return QIcon(pixmap);
}

QIcon DeletePicture() {
    QPixmap pixmap = BlankPicture();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    // Blue arrow pointing left.
    QPainterPath arrow;
    // The tip is at the left middle (1, 10), the head spans y 3.5 to 16.5, and the shaft spans y 7
    // to 13 and ends at x 15.
    arrow.moveTo(1.0, 10.0);
    arrow.lineTo(8.0, 3.5);
    arrow.lineTo(8.0, 7.0);
    arrow.lineTo(15.0, 7.0);
    arrow.lineTo(15.0, 13.0);
    arrow.lineTo(8.0, 13.0);
    arrow.lineTo(8.0, 16.5);
    arrow.closeSubpath();
    painter.setPen(QPen(QColor(0, 0, 110), 1.0));
    painter.setBrush(QColor(40, 90, 220));
    painter.drawPath(arrow);

    // Red marks to the right of the arrow: the item being struck out.
    painter.setPen(QPen(QColor(210, 0, 0), 1.8, Qt::SolidLine, Qt::RoundCap));
    // These are two small crosses in the column x 16 to 19, right of the shaft's end: one above
    // the shaft and one below it.
    painter.drawLine(QPointF(16.0, 4.0), QPointF(19.0, 7.0));
    painter.drawLine(QPointF(19.0, 4.0), QPointF(16.0, 7.0));
    painter.drawLine(QPointF(16.0, 13.0), QPointF(19.0, 16.0));
    painter.drawLine(QPointF(19.0, 13.0), QPointF(16.0, 16.0));
    painter.end();
    return QIcon(pixmap);
}

}  // namespace obroty
