#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace obroty {

// The explanatory diagram of the main window: a grid with the x and y axes, a
// point A and its image A' after a counter-clockwise turn by the angle alpha
// about the origin, with the arc of alpha. It measures 209 x 205 pixels of the
// window's design density of 144 per inch, that is 139.3 x 136.7 logical
// pixels, and is drawn opaque (24-bit) for the given device pixel ratio.
QPixmap RotationDiagramPicture(qreal devicePixelRatio);

// The diagram's size in design pixels.
inline constexpr QSize kRotationDiagramDesignSize(209, 205);

// The small picture of the action button: a counter-clockwise turning arrow.
QIcon ActionPicture();

}  // namespace obroty
