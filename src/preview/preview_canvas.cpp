#include "preview/preview_canvas.h"

namespace obroty {

void PreviewCanvas::setScene(PreviewScene scene) {
    scene_ = std::move(scene);
    layerValid_ = false;
}

void PreviewCanvas::refreshLayer() {
    if (layer_.size() != viewport_.size) {
        layer_ = QImage(viewport_.size, QImage::Format_ARGB32_Premultiplied);
    }
    layer_.fill(Qt::transparent);
    RenderPositions(layer_, scene_, viewport_);
    layerViewport_ = viewport_;
    layerValid_ = true;
}

void PreviewCanvas::paint(QPainter& painter) {
    if (!layerValid_ || layerViewport_.size != viewport_.size) {
        refreshLayer();
    }
    PaintBackground(painter, viewport_);
    if (layerViewport_ == viewport_) {
        painter.drawImage(QPointF(0, 0), layer_);
    } else {
        // A point at layer pixel p is at (p - c) * ratio + c + offset now,
        // with c the picture's centre.
        const double ratio = viewport_.scale / layerViewport_.scale;
        const QPointF centre(viewport_.size.width() / 2.0, viewport_.size.height() / 2.0);
        const QPointF offset((layerViewport_.centerX - viewport_.centerX) * viewport_.scale,
                             -(layerViewport_.centerY - viewport_.centerY) * viewport_.scale);
        painter.save();
        painter.translate(centre + offset);
        painter.scale(ratio, ratio);
        painter.translate(-centre);
        painter.drawImage(QPointF(0, 0), layer_);
        painter.restore();
    }
    PaintOverlay(painter, scene_, viewport_);
}

}  // namespace obroty
