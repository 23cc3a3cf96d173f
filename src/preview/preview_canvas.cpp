#include "preview/preview_canvas.h"

#include <cmath>

namespace obroty {
namespace {

// Beyond this ratio of zoom between a layer and the view a scaled layer shows
// little worth seeing: the layer is rendered anew instead.
constexpr double kLargestLayerRatio = 16;

}  // namespace

void PreviewCanvas::setScene(PreviewScene scene) {
    scene_ = std::move(scene);
    layerValid_ = false;
}

void PreviewCanvas::refreshLayer() {
    layerValid_ = false;  // until it is whole again
    if (layer_.size() != viewport_.size) {
        layer_ = QImage(viewport_.size, QImage::Format_ARGB32_Premultiplied);
    }
    if (!layer_.isNull()) {
        layer_.fill(Qt::transparent);
    }
    RenderPositions(layer_, scene_, viewport_);
    layerViewport_ = viewport_;
    layerValid_ = true;
}

std::optional<QRectF> PreviewCanvas::layerPlace() const {
    // A point at layer pixel p is at (p - c) * ratio + c + offset now, with c
    // the picture's centre.
    const double ratio = viewport_.scale / layerViewport_.scale;
    if (!(ratio <= kLargestLayerRatio && ratio >= 1 / kLargestLayerRatio)) {
        return std::nullopt;
    }
    const QPointF centre(viewport_.size.width() / 2.0, viewport_.size.height() / 2.0);
    const QPointF offset((layerViewport_.centerX - viewport_.centerX) * viewport_.scale,
                         -(layerViewport_.centerY - viewport_.centerY) * viewport_.scale);
    const QPointF topLeft = centre * (1 - ratio) + offset;
    const QRectF place(topLeft, QSizeF(viewport_.size) * ratio);
    const QRectF picture(QPointF(0, 0), QSizeF(viewport_.size));
    if (!std::isfinite(topLeft.x()) || !std::isfinite(topLeft.y()) || !place.intersects(picture)) {
        return std::nullopt;
    }
    return place;
}

void PreviewCanvas::paint(QPainter& painter) {
    std::optional<QRectF> place;
    if (layerValid_ && layerViewport_.size == viewport_.size) {
        place = layerPlace();
    }
    if (!place) {
        refreshLayer();
        place = QRectF(QPointF(0, 0), QSizeF(viewport_.size));
    }
    PaintBackground(painter, viewport_);
    if (layerViewport_ == viewport_) {
        painter.drawImage(QPointF(0, 0), layer_);
    } else {
        painter.drawImage(*place, layer_);
    }
    PaintOverlay(painter, scene_, viewport_);
}

}  // namespace obroty
