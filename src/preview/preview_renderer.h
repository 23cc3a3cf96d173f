#pragma once

#include <QImage>
#include <QPainter>
#include <QStringList>

#include "preview/preview_scene.h"
#include "preview/preview_viewport.h"

// Drawing a preview: the positions before the move in grey, after it in
// colour (emitters as marked symbols, everything else as dots), and over them
// the origin with the axes, the arc of the turn, the control points with their
// magnified residuals, a scale bar in metres and a legend with the values.

namespace obroty {

enum class PreviewState { Before, After };

// The positions of both states into an image of the viewport's size, over
// what the image holds. Dots are written straight into the image's pixels, so
// a million of them take milliseconds; the image must not be painted on while
// this runs.
void RenderPositions(QImage& image, const PreviewScene& scene, const PreviewViewport& viewport);

// The same through any painter (an SVG file): dots as vector squares while
// there are few, as an embedded raster layer when there are many.
void PaintPositions(QPainter& painter, const PreviewScene& scene, const PreviewViewport& viewport);

// The background and, under the positions, the origin with the axes.
void PaintBackground(QPainter& painter, const PreviewViewport& viewport);

// Everything drawn over the positions: the turn, the control points, the
// scale bar and the legend.
void PaintOverlay(QPainter& painter, const PreviewScene& scene, const PreviewViewport& viewport);

// The lines of the legend: what the colours mean, the values and the scope,
// how many positions of each kind move, and, when the picture shows a sample,
// how many of how many it shows.
QStringList PreviewLegend(const PreviewScene& scene);

// A whole picture of the scene fitted to `size`.
QImage RenderPreviewImage(const PreviewScene& scene, const QSize& size);
// A whole picture for a given viewport.
QImage RenderPreviewImage(const PreviewScene& scene, const PreviewViewport& viewport);

}  // namespace obroty
