#include "preview/preview_placement.h"

#include <algorithm>

namespace obroty {
namespace {

// Free pixels kept between the two windows.
constexpr int kGap = 8;

}  // namespace

QRect PlacePreviewWindow(const QRect& mainFrame, const QRect& available, const QSize& wanted,
                         const QSize& smallest) {
    const int screenLeft = available.x();
    const int screenRight = available.x() + available.width();  // one past the last pixel
    const int width = std::clamp(wanted.width(), 1, std::max(available.width(), 1));
    const int height = std::clamp(wanted.height(), 1, std::max(available.height(), 1));

    const int roomRight = screenRight - (mainFrame.x() + mainFrame.width()) - kGap;
    const int roomLeft = mainFrame.x() - screenLeft - kGap;
    const int needed = std::min(smallest.width(), width);
    int x = 0;
    int shownWidth = width;
    const bool rightFreer = roomRight >= roomLeft;
    if (roomRight >= width) {
        x = mainFrame.x() + mainFrame.width() + kGap;
    } else if (roomLeft >= width) {
        x = mainFrame.x() - kGap - width;
    } else if (rightFreer && roomRight >= needed) {
        shownWidth = roomRight;
        x = mainFrame.x() + mainFrame.width() + kGap;
    } else if (!rightFreer && roomLeft >= needed) {
        shownWidth = roomLeft;
        x = mainFrame.x() - kGap - shownWidth;
    } else {
        // Over the main window, flush with the screen's edge on its freer side.
        x = rightFreer ? screenRight - width : screenLeft;
    }
    // A main window partly off this screen leaves the rules above a place
    // beyond its edges.
    x = std::clamp(x, screenLeft, screenRight - shownWidth);

    // Level with the main window's top where the screen lets it.
    const int screenBottom = available.y() + available.height();
    const int y = std::clamp(mainFrame.y(), available.y(), screenBottom - height);
    return {x, y, shownWidth, height};
}

}  // namespace obroty
