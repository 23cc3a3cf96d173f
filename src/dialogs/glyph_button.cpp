/*
 * Paints a push button with its picture a fixed distance from the left edge. The style draws only
 * the bevel. The picture is centred vertically in the content rectangle, the caption is centred in
 * the width right of the picture, and the focus frame is added by hand.
 */
#include "dialogs/glyph_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace obroty {

GlyphButton::GlyphButton(QWidget* parent) : QPushButton(parent) {}

void GlyphButton::setGlyphMargin(int margin) {
    // update() repaints the button with the new placement.
    glyphMargin_ = margin;
    update();
}

void GlyphButton::paintEvent(QPaintEvent* event) {
    // With no margin set or no picture, the painting is left to QPushButton.
    if (glyphMargin_ < 0 || icon().isNull()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    // The bevel (and focus frame) as the style draws it, without its own
    // placement of picture and caption.
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QSize picture = iconSize();
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    // The pixmap follows the device pixel ratio and uses the disabled look when the button is
    // disabled.
    const QPixmap pixmap = icon().pixmap(picture, devicePixelRatio(), mode);
    const int pictureTop = content.top() + (content.height() - picture.height()) / 2;
    // The x position counts from the widget's left edge, not from the content rectangle; for
    // example, a content height of 21 with a 16-pixel picture puts the picture 2 pixels below the
    // content top.
    painter.drawPixmap(glyphMargin_, pictureTop, pixmap);

    const int captionLeft = glyphMargin_ + picture.width();
    const QRect captionRect(captionLeft, content.top(), width() - captionLeft, content.height());
    painter.drawItemText(captionRect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                         isEnabled(), text(), QPalette::ButtonText);

    // The bevel alone carries no focus mark; keyboard users need one.
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace obroty
