#pragma once

#include <QPushButton>

namespace obroty {

// A push button that can hold its picture a fixed number of pixels from its
// left edge and centre the caption in the space to the right of the picture, the
// way the buttons of this program's dialogs are laid out. With no margin set it
// paints like a plain QPushButton (picture and caption centred together).
class GlyphButton : public QPushButton {
    Q_OBJECT

public:
    explicit GlyphButton(QWidget* parent = nullptr);

    // Pixels between the left edge and the picture; a negative value selects the
    // plain QPushButton placement.
    int glyphMargin() const { return glyphMargin_; }
    void setGlyphMargin(int margin);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int glyphMargin_ = -1;
};

}  // namespace obroty
