#include "preview/preview_viewport.h"

#include <algorithm>
#include <cmath>

namespace obroty {
namespace {

// Room kept free around the fitted plan, in pixels.
constexpr int kMarginSide = 30;
constexpr int kMarginTop = 110;
constexpr int kMarginBottom = 60;
// A single position, or a line of them, is shown with at least this much around it.
constexpr double kSmallestExtent = 10;  // metres
// Far enough in or out for any project; beyond this the arithmetic of a
// picture would lose its precision.
constexpr double kMinScale = 1e-9;
constexpr double kMaxScale = 1e6;

}  // namespace

PreviewViewport PreviewViewport::zoomedAbout(const QPointF& device, double factor) const {
    PreviewViewport zoomed = *this;
    zoomed.scale = std::clamp(scale * factor, kMinScale, kMaxScale);
    const PlanPosition anchor = toPlan(device);
    const PlanPosition drifted = zoomed.toPlan(device);
    zoomed.centerX += anchor.x - drifted.x;
    zoomed.centerY += anchor.y - drifted.y;
    return zoomed.finite() ? zoomed : *this;
}

PreviewViewport PreviewViewport::panned(const QPointF& delta) const {
    PreviewViewport moved = *this;
    moved.centerX -= delta.x() / scale;
    moved.centerY += delta.y() / scale;
    return moved.finite() ? moved : *this;
}

bool PreviewViewport::finite() const {
    return std::isfinite(centerX) && std::isfinite(centerY) && std::isfinite(scale) && scale > 0;
}

PreviewViewport FitAll(const PlanBounds& bounds, const QSize& size) {
    PreviewViewport viewport;
    viewport.size = size;
    if (bounds.empty) {
        viewport.scale = std::max(1.0, size.width() / 100.0);
        return viewport;
    }
    const double width = std::max(bounds.maxX - bounds.minX, kSmallestExtent);
    const double height = std::max(bounds.maxY - bounds.minY, kSmallestExtent);
    const double roomX = std::max(size.width() - 2 * kMarginSide, 20);
    const double roomY = std::max(size.height() - kMarginTop - kMarginBottom, 20);
    viewport.scale = std::clamp(std::min(roomX / width, roomY / height), kMinScale, kMaxScale);
    // Halves first: the sum of two far coordinates could overflow.
    viewport.centerX = bounds.minX / 2 + bounds.maxX / 2;
    // The free band is taller at the top: the plan's centre sits below the
    // picture's centre by half the difference.
    const double shiftDown = (kMarginTop - kMarginBottom) / 2.0;
    viewport.centerY = bounds.minY / 2 + bounds.maxY / 2 + shiftDown / viewport.scale;
    return viewport;
}

}  // namespace obroty
