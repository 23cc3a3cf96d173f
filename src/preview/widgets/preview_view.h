#pragma once

#include <QTimer>
#include <QWidget>

#include "preview/preview_canvas.h"

namespace obroty {

// The picture of a run before it is made, in a window: zoom with the wheel
// about the cursor, pan by dragging, the whole picture again with F or Home
// (or fitAll()). Frames between two sharp renderings scale the last rendered
// layer of positions, so interaction stays smooth on a million positions; the
// layer is rendered anew once the picture has rested for a moment.
class PreviewView : public QWidget {
    Q_OBJECT

public:
    explicit PreviewView(QWidget* parent = nullptr);

    // Shows a new scene, fitted to the widget; with KeepZoomed, a view the
    // user has zoomed or panned since it was last fitted stays as it is.
    enum class SceneView { Fit, KeepZoomed };
    void setScene(PreviewScene scene, SceneView keep = SceneView::Fit);
    const PreviewScene& scene() const { return canvas_.scene(); }
    // New values of the run: the "after" state moves. The whole picture is
    // fitted anew unless the user has zoomed or panned since it last was.
    void setParameters(const PreviewParameters& parameters);
    void setControlPoints(std::vector<ControlPointMark> marks);
    // True until the user zooms or pans; fitAll() makes it true again.
    bool fitted() const { return fitted_; }

    const PreviewViewport& viewport() const { return canvas_.viewport(); }
    void zoomAbout(const QPointF& position, double factor);
    void panBy(const QPointF& delta);
    // True while the layer on screen is rendered for the current viewport.
    bool sharp() const { return canvas_.layerCurrent(); }
    // Why the last frame could not be drawn (shown in its place); empty when
    // it was.
    const QString& failure() const { return failure_; }

    QSize sizeHint() const override { return {900, 600}; }

public slots:
    void fitAll();

signals:
    void viewportChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void viewportMoved();
    void sharpen();
    void refreshLayer();
    void sceneChanged();

    PreviewCanvas canvas_;
    QTimer sharpenTimer_;
    bool fitted_ = true;  // follows the widget's size until the user zooms or pans
    QString failure_;
    bool dragging_ = false;
    QPointF dragFrom_;
};

}  // namespace obroty
