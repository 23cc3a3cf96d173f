#include "app/picture_box.h"

#include <QPainter>

namespace obroty {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPicture(PictureSource source) {
    source_ = std::move(source);
    cached_ = QPixmap();
    update();
}

QPixmap PictureBox::picture() const {
    if (!source_) {
        return QPixmap();
    }
    // Drawn again when the window has moved to a screen of another density.
    const qreal ratio = devicePixelRatioF();
    if (cached_.isNull() || cached_.devicePixelRatio() != ratio) {
        cached_ = source_(ratio);
    }
    return cached_;
}

void PictureBox::paintEvent(QPaintEvent*) {
    const QPixmap shown = picture();
    if (!shown.isNull()) {
        QPainter(this).drawPixmap(0, 0, shown);
    }
}

}  // namespace obroty
