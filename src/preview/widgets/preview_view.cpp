/*
 * Shows a PreviewScene through a PreviewCanvas and turns wheel, drag and key input into viewport
 * changes. fitted_ decides what follows a change: while it is true, new parameters, control points
 * and resizes fit the whole picture again, and any zoom or pan clears it. Every zoom or pan goes
 * through viewportMoved, which restarts a single-shot timer; only when the timer fires, after 150
 * ms of rest, does sharpen render the layer for the new viewport. Exceptions from rendering are
 * caught, and the failure is shown in place of the picture.
 */
#include "preview/widgets/preview_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace obroty {
namespace {

// How long the picture must rest before its positions are rendered sharp again.
constexpr int kSharpenDelayMs = 150;
// One notch of a wheel (120 eighths of a degree) zooms by this factor.
constexpr double kNotchZoom = 1.25;
constexpr double kKeyZoom = 1.5;

}  // namespace

PreviewView::PreviewView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not erase the widget before painting, so each frame must cover all of it; the
    // failure branch fills rect() for that reason.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
    setCursor(Qt::OpenHandCursor);
    // Each zoom or pan restarts the single shot, so it fires only once the view has been still for
    // the whole delay.
    sharpenTimer_.setSingleShot(true);
    sharpenTimer_.setInterval(kSharpenDelayMs);
    connect(&sharpenTimer_, &QTimer::timeout, this, &PreviewView::sharpen);
}

void PreviewView::setScene(PreviewScene scene, SceneView keep) {
    canvas_.setScene(std::move(scene));
    // A scene shown with KeepZoomed keeps the user's viewport; a view that is still fitted is
    // fitted to the new scene, as with Fit.
    if (keep == SceneView::KeepZoomed && !fitted_) {
        update();
        return;
    }
    fitAll();
}

void PreviewView::setParameters(const PreviewParameters& parameters) {
    canvas_.scene().setParameters(parameters);
    sceneChanged();
}

void PreviewView::setControlPoints(std::vector<ControlPointMark> marks) {
    canvas_.scene().setControlPoints(std::move(marks));
    sceneChanged();
}

void PreviewView::sceneChanged() {
    canvas_.sceneChanged();
    // Untouched by the user, the view keeps showing everything.
    if (fitted_) {
        canvas_.fitAll(size());
        emit viewportChanged();
    }
    update();
}

void PreviewView::fitAll() {
    fitted_ = true;
    canvas_.fitAll(size());
    refreshLayer();
    update();
    emit viewportChanged();
}

void PreviewView::refreshLayer() {
    try {
        canvas_.refreshLayer();
    } catch (const std::exception&) {
        // The layer stays invalid: the next frame renders it again and, when
        // that fails too, shows why in place of the picture.
        update();
    }
}

void PreviewView::zoomAbout(const QPointF& position, double factor) {
    canvas_.setViewport(canvas_.viewport().zoomedAbout(position, factor));
    viewportMoved();
}

void PreviewView::panBy(const QPointF& delta) {
    canvas_.setViewport(canvas_.viewport().panned(delta));
    viewportMoved();
}

void PreviewView::viewportMoved() {
    // Any zoom or pan leaves the fitted state, so later scene changes and resizes keep this
    // viewport.
    fitted_ = false;
    sharpenTimer_.start();
    update();
    emit viewportChanged();
}

void PreviewView::sharpen() {
    // Nothing is rendered when the layer already matches the current viewport.
    if (!canvas_.layerCurrent()) {
        refreshLayer();
        update();
    }
}

void PreviewView::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    try {
        canvas_.paint(painter);
        // Cleared on success, so failure() reports only the last frame.
        failure_.clear();
    } catch (const std::exception& error) {
        // Nothing that goes wrong in drawing ends the program: the reason is
        // shown instead of the picture.
        failure_ = QString::fromUtf8(error.what());
        // Drops whatever transform or clip the failed paint left, so the message covers the whole
        // widget.
        painter.resetTransform();
        painter.setClipping(false);
        painter.fillRect(rect(), palette().window());
        painter.setPen(palette().windowText().color());
        painter.drawText(rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap,
                         QStringLiteral("Nie udało się narysować podglądu:\n%1").arg(failure_));
    }
}

void PreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (fitted_) {
        canvas_.fitAll(size());
    } else {
        // Keeps the centre and scale and takes only the new size, so the plan point at the centre
        // stays there.
        PreviewViewport viewport = canvas_.viewport();
        viewport.size = size();
        canvas_.setViewport(viewport);
    }
}

void PreviewView::wheelEvent(QWheelEvent* event) {
    // angleDelta gives 120 per notch. A value of 240 zooms by 1.25^2 = 1.5625 and -120 by 0.8; a
    // horizontal-only scroll gives 0 and does nothing.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0) {
        zoomAbout(event->position(), std::pow(kNotchZoom, notches));
    }
    event->accept();
}

void PreviewView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        dragFrom_ = event->position();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PreviewView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        const QPointF delta = event->position() - dragFrom_;
        // Each move pans by the distance from the previous event, not from the press, so no step
        // is applied twice.
        dragFrom_ = event->position();
        panBy(delta);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        setCursor(Qt::OpenHandCursor);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void PreviewView::keyPressEvent(QKeyEvent* event) {
    const QPointF centre(width() / 2.0, height() / 2.0);
    switch (event->key()) {
        case Qt::Key_F:
        case Qt::Key_Home:
            fitAll();
            break;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            zoomAbout(centre, kKeyZoom);
            break;
        case Qt::Key_Minus:
            zoomAbout(centre, 1 / kKeyZoom);
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

}  // namespace obroty
