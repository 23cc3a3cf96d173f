#pragma once

#include <QImage>
#include <QPainter>

#include <optional>

#include "preview/preview_renderer.h"

namespace obroty {

// A preview that follows zooming and panning at once however many positions
// it shows: the positions are rendered into a layer for one viewport, and a
// frame for another viewport scales and shifts that layer (one image blit)
// under freshly drawn axes, turn, scale bar and legend. Once the viewport
// stays still, refreshLayer() renders the layer anew at full sharpness.
class PreviewCanvas {
public:
    void setScene(PreviewScene scene);  // the layer is rendered anew
    PreviewScene& scene() { return scene_; }
    const PreviewScene& scene() const { return scene_; }
    // After a change to the scene (its values or control points).
    void sceneChanged() { layerValid_ = false; }

    const PreviewViewport& viewport() const { return viewport_; }
    void setViewport(const PreviewViewport& viewport) { viewport_ = viewport; }
    // The whole scene in a picture of `size`.
    void fitAll(const QSize& size) { viewport_ = FitAll(scene_.bounds(), size); }

    // True when the layer was rendered for the current viewport.
    bool layerCurrent() const { return layerValid_ && layerViewport_ == viewport_; }
    void refreshLayer();

    // One frame of the current viewport. The layer is rendered first when
    // there is none yet, the picture's size has changed or the view has gone
    // far from it (in zoom, or off its whole extent); otherwise the older layer
    // is scaled and shifted into place.
    void paint(QPainter& painter);

private:
    // Where the layer lies in the current picture, when it is near enough to
    // be shown scaled.
    std::optional<QRectF> layerPlace() const;

    PreviewScene scene_;
    PreviewViewport viewport_;
    QImage layer_;
    PreviewViewport layerViewport_;
    bool layerValid_ = false;
};

}  // namespace obroty
