#pragma once

#include <QPointF>
#include <QSize>

#include "preview/preview_scene.h"

namespace obroty {

// Which part of the plan a picture of a given size shows: the plan point at
// the picture's centre and the pixels per metre. The plan's Y axis points up.
struct PreviewViewport {
    QSize size;
    double centerX = 0;
    double centerY = 0;
    double scale = 1;  // pixels per metre

    QPointF toDevice(double x, double y) const {
        return {size.width() / 2.0 + (x - centerX) * scale,
                size.height() / 2.0 - (y - centerY) * scale};
    }
    PlanPosition toPlan(const QPointF& device) const {
        return {centerX + (device.x() - size.width() / 2.0) / scale,
                centerY - (device.y() - size.height() / 2.0) / scale};
    }

    // The plan point under `device` stays where it is.
    PreviewViewport zoomedAbout(const QPointF& device, double factor) const;
    // The picture follows a drag by `delta` pixels.
    PreviewViewport panned(const QPointF& delta) const;
    // Both keep the viewport as it is where the result would not be finite.
    bool finite() const;

    friend bool operator==(const PreviewViewport&, const PreviewViewport&) = default;
};

// The whole of `bounds` in a picture of `size`, clear of the legend at the top
// and the scale bar at the bottom.
PreviewViewport FitAll(const PlanBounds& bounds, const QSize& size);

}  // namespace obroty
