#pragma once

#include <QRect>
#include <QSize>

namespace obroty {

// Where the preview's window goes, all in screen coordinates of window frames:
// beside the main window (right of it, else left) when the free part of the
// screen there holds at least `smallest`'s width, as wide as `wanted` or as
// the room allows; otherwise over the side of the main window that has the
// more free screen beside it, so that as little of it as possible is covered.
// The result always lies within `available` and is never larger than it.
QRect PlacePreviewWindow(const QRect& mainFrame, const QRect& available, const QSize& wanted,
                         const QSize& smallest);

}  // namespace obroty
