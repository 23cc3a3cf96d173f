#pragma once

#include <QImage>
#include <QPainter>
#include <QStringList>

#include <vector>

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

// What a line of the legend shows before its text.
enum class LegendSymbol { None, Dot, Emitter, MovementLine, Turn, ControlPoint };
struct LegendEntry {
    LegendSymbol symbol = LegendSymbol::None;
    QColor colour;
    QString text;
};

// The legend: the values and the scope; each thing drawn, in its symbol and
// colour, with what it is and how many of it move (grey for where everything
// is now, the emitters, their symbols, the drawing items, the points, their
// labels, the emitters' movement lines, the move of their centre, the control
// points); and, when the picture shows a sample, how many of how many.
std::vector<LegendEntry> PreviewLegendEntries(const PreviewScene& scene);
// The legend's texts, line by line.
QStringList PreviewLegend(const PreviewScene& scene);

// Every emitter's movement line is drawn up to a hundred emitters; beyond,
// every n-th, so that at most about a hundred are.
qsizetype MovementLineStride(qsizetype emitters);

// A whole number with every group of three digits apart: "2 000 000".
QString GroupedThousands(qint64 value);
// The scale bar's label for a length in metres: "2 000 000 m", "0.5 m".
QString ScaleBarLabel(double metres);

// A whole picture of the scene fitted to `size`.
QImage RenderPreviewImage(const PreviewScene& scene, const QSize& size);
// A whole picture for a given viewport.
QImage RenderPreviewImage(const PreviewScene& scene, const PreviewViewport& viewport);

}  // namespace obroty
