#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>

namespace obroty {

// A box that shows a picture from its top left corner at the picture's own
// size, not stretched or shrunk to the box; what does not fit is cut off at the
// box's edges. The picture is drawn by the program for the screen's pixel ratio,
// so it stays sharp on dense screens.
class PictureBox : public QWidget {
    Q_OBJECT

public:
    // Draws the picture for a device pixel ratio (the pixmap carries it).
    using PictureSource = std::function<QPixmap(qreal devicePixelRatio)>;

    explicit PictureBox(QWidget* parent = nullptr);

    void setPicture(PictureSource source);
    // The picture as the box shows it now.
    QPixmap picture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PictureSource source_;
    mutable QPixmap cached_;
};

}  // namespace obroty
