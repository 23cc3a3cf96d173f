/*
 * Draws the preview of a shift and turn: positions before and after, the paths of emitters, the
 * axes, the move of the emitters' centre, control point residuals, a scale bar and a legend.
 * Positions go one of two ways: RenderPositions writes them straight into the pixels of a 32-bit
 * premultiplied image, and PaintPositions paints them as vectors unless there are more than
 * kVectorDotLimit. A whole picture is PaintBackground, then the positions, then PaintOverlay, in
 * that order. Within the positions the before state is drawn first, so the after state lies on
 * top. PreviewLegendEntries builds the legend's lines and symbols, also used as plain text.
 */
#include "preview/preview_renderer.h"

#include <QFont>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "numbers/general_format.h"
#include "preview/preview_style.h"
#include "transform/run_host.h"

namespace obroty {
namespace {

// Above this many dots of all kinds a vector picture embeds them as a raster layer.
constexpr qsizetype kVectorDotLimit = 20000;
// At most this many emitters are joined to where they go: an even sample of
// them when there are more, so that the lines never hide the picture.
constexpr qsizetype kMovementLineLimit = 100;
constexpr double kPi = 3.14159265358979323846;

// Drawing order within one state: labels first, drawings last, so each later kind covers the
// earlier ones.
constexpr PositionKind kDotKinds[] = {PositionKind::PointLabel, PositionKind::Point,
                                      PositionKind::EmitterSymbol, PositionKind::Drawing};

const std::vector<PlanPosition>& Positions(const PreviewScene& scene, PreviewState state,
                                           PositionKind kind) {
    return state == PreviewState::Before ? scene.before(kind) : scene.after(kind);
}

// Every kind before the move shares one colour; after the move each kind has its own.
QColor Colour(PreviewState state, PositionKind kind) {
    return state == PreviewState::Before ? kBeforeColour : AfterColour(kind);
}

// Side of a dot in pixels: larger while there are few, so that a small
// project's positions are easy to see.
int DotSize(PositionKind kind, qsizetype count) {
    // The count is that of one kind, so in one scene 30000 points get 2-pixel dots while 500
    // drawings keep 5-pixel ones.
    const bool few = count <= 20000;
    switch (kind) {
        case PositionKind::Drawing:
            return few ? 5 : 3;
        case PositionKind::Point:
            return few ? 4 : 2;
        default:
            return few ? 3 : 1;
    }
}

QFont PictureFont(int pixels, bool bold = false) {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    // A pixel size keeps text the same size in pixels on screen, in PNG and in SVG.
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The part of the line a-b inside rect (Liang-Barsky), so that nothing far
// outside the picture reaches the painter's fixed-point arithmetic.
std::optional<QLineF> Clipped(QPointF a, QPointF b, const QRectF& rect) {
    // t0 and t1 are the fractions of a-b where the kept part starts and ends. Example: a (-10, 5),
    // b (10, 5), rect 0..100: the left edge gives t = -10 / -20 = 0.5, the right edge t = 110 / 20
    // = 5.5 (t1 stays 1), so the result runs from (0, 5) to (10, 5).
    double t0 = 0;
    double t1 = 1;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {a.x() - rect.left(), rect.right() - a.x(), a.y() - rect.top(),
                        rect.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        // A non-finite coordinate yields no line at all rather than a partial one.
        if (!std::isfinite(p[i]) || !std::isfinite(q[i])) {
            return std::nullopt;
        }
        // The line runs parallel to this edge: wholly outside it means nothing is kept, otherwise
        // the edge sets no limit.
        if (p[i] == 0) {
            if (q[i] < 0) {
                return std::nullopt;
            }
            continue;
        }
        const double t = q[i] / p[i];
        // Edges the line enters through raise the start; edges it leaves through lower the end.
        if (p[i] < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) {
            return std::nullopt;
        }
    }
    return QLineF(a.x() + t0 * dx, a.y() + t0 * dy, a.x() + t1 * dx, a.y() + t1 * dy);
}

QRectF ClipRect(const PreviewViewport& viewport) {
    // Fifty pixels beyond each side, so cut ends and their pen caps fall outside the picture.
    return QRectF(QPointF(0, 0), QSizeF(viewport.size)).adjusted(-50, -50, 50, 50);
}

void DrawLine(QPainter& painter, const PreviewViewport& viewport, QPointF a, QPointF b) {
    if (const auto line = Clipped(a, b, ClipRect(viewport))) {
        painter.drawLine(*line);
    }
}

// The head's two back corners lie `length` pixels from the tip, 25 degrees either side of the
// shaft; a shaft shorter than 1e-9 has no direction, so nothing is drawn.
void DrawArrowHead(QPainter& painter, QPointF tip, QPointF from, double length = 9) {
    const QLineF shaft(tip, from);
    if (shaft.length() < 1e-9) {
        return;
    }
    QLineF side = shaft;
    side.setLength(length);
    QPolygonF head;
    head << tip;
    side.setAngle(shaft.angle() + 25);
    head << side.p2();
    side.setAngle(shaft.angle() - 25);
    head << side.p2();
    painter.save();
    // The head is filled in the pen's colour; save and restore give the caller its brush back.
    painter.setBrush(painter.pen().color());
    painter.drawPolygon(head);
    painter.restore();
}

// A positive margin widens the picture, a negative one narrows it; the right and bottom edges are
// exclusive.
bool Visible(const PreviewViewport& viewport, QPointF p, double margin = 0) {
    return p.x() >= -margin && p.y() >= -margin && p.x() < viewport.size.width() + margin &&
           p.y() < viewport.size.height() + margin;
}

// Each channel of a premultiplied pixel times a / 255.
QRgb ScaledPixel(QRgb pixel, uint a) {
    // Works on two channels of the 32-bit word per multiply, first the alternate bytes in place
    // and then the others shifted down; the added terms round the division by 255 instead of
    // truncating it.
    uint t = (pixel & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    uint x = ((pixel >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// The pixels [first, last) of one axis that a dot of `size` pixels about
// `at` covers within [0, extent). Only a position within a dot of the
// picture is turned into an integer: any other (far away, infinite or NaN at
// an extreme zoom) covers nothing, and neither does a dot just beyond an edge.
struct PixelSpan {
    int first = 0;
    int last = 0;
    bool empty() const { return first >= last; }
};
PixelSpan DotSpan(double at, int size, int extent) {
    // Anything not within a dot of the picture, including NaN, which fails both comparisons, is
    // rejected before the int conversion.
    if (!(at > -size - 1.0 && at < extent + size + 1.0)) {
        return {};
    }
    // Example: at 10.3 with size 4 gives first 8, pixels 8 to 11; at -3.5 with size 3 gives first
    // -5, clipped to the empty span [0, -2).
    const int first = int(std::floor(at)) - size / 2;
    return {std::max(first, 0), std::min(first + size, extent)};
}

// Dots straight into the pixels of a 32-bit image.
void WriteDots(QImage& image, const std::vector<PlanPosition>& positions,
               const PreviewViewport& viewport, QRgb colour, int size) {
    const int width = image.width();
    const int height = image.height();
    // The image must be 32 bits per pixel, as RenderPositions checks before calling.
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const double halfWidth = width / 2.0;
    const double halfHeight = height / 2.0;
    // Dots are written as opaque copies of the colour, with no blending, so a later position
    // overwrites an earlier one where they overlap.
    for (const PlanPosition& p : positions) {
        const PixelSpan columns =
            DotSpan(halfWidth + (p.x - viewport.centerX) * viewport.scale, size, width);
        // Columns are tested first, so a position left or right of the picture skips the row work.
        if (columns.empty()) {
            continue;
        }
        const PixelSpan rows =
            DotSpan(halfHeight - (p.y - viewport.centerY) * viewport.scale, size, height);
        for (int row = rows.first; row < rows.last; ++row) {
            // Rows are found through bytesPerLine, which may exceed width × 4.
            QRgb* line = reinterpret_cast<QRgb*>(bits + row * stride);
            std::fill(line + columns.first, line + columns.last, colour);
        }
    }
}

void RasterizeDots(QImage& image, const PreviewScene& scene, PreviewState state,
                   const PreviewViewport& viewport) {
    for (const PositionKind kind : kDotKinds) {
        const auto& positions = Positions(scene, state, kind);
        WriteDots(image, positions, viewport, Colour(state, kind).rgba(),
                  DotSize(kind, qsizetype(positions.size())));
    }
}

// The vector twin of RasterizeDots: same kinds, order, sizes and floor-based placement, so a small
// scene looks as the raster layer does.
void PaintDots(QPainter& painter, const PreviewScene& scene, PreviewState state,
               const PreviewViewport& viewport) {
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const PositionKind kind : kDotKinds) {
        const auto& positions = Positions(scene, state, kind);
        const int size = DotSize(kind, qsizetype(positions.size()));
        painter.setBrush(Colour(state, kind));
        for (const PlanPosition& p : positions) {
            const QPointF centre = viewport.toDevice(p.x, p.y);
            // The margin of one dot size keeps dots that overlap an edge.
            if (Visible(viewport, centre, size)) {
                painter.drawRect(QRectF(std::floor(centre.x()) - size / 2,
                                        std::floor(centre.y()) - size / 2, size, size));
            }
        }
    }
    painter.restore();
}

// An emitter: a filled disc with a dark rim and four ticks, like a cross hair.
void PaintEmitterSymbol(QPainter& painter, QPointF centre) {
    // The disc has radius 4.5 and each tick runs from 6 to 10 pixels out, so the ticks start clear
    // of the disc.
    painter.drawEllipse(centre, 4.5, 4.5);
    for (const QPointF direction : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)}) {
        painter.drawLine(centre + direction * 6, centre + direction * 10);
    }
}

QPen MovementLinePen() {
    // Shared with the legend's movement line symbol, so both look alike.
    return QPen(AfterColour(PositionKind::Emitter).lighter(150), 1, Qt::DashLine);
}

// Each emitter (or every n-th, see MovementLineStride) joined to where it
// goes, drawn under both its symbols.
void PaintMovementLines(QPainter& painter, const PreviewScene& scene,
                        const PreviewViewport& viewport) {
    const auto& from = scene.before(PositionKind::Emitter);
    const auto& to = scene.after(PositionKind::Emitter);
    // Example: 250 emitters give stride 3, so emitters 0, 3, …, 249 are joined: 84 lines.
    const std::size_t stride = std::size_t(MovementLineStride(qsizetype(from.size())));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(MovementLinePen());
    for (std::size_t i = 0; i < from.size(); i += stride) {
        // The i-th position before the move is joined to the i-th one after it.
        DrawLine(painter, viewport, viewport.toDevice(from[i].x, from[i].y),
                 viewport.toDevice(to[i].x, to[i].y));
    }
    painter.restore();
}

void SetEmitterPen(QPainter& painter, const QColor& fill) {
    // The rim is a darker shade of the fill.
    painter.setPen(QPen(fill.darker(170), 1.2));
    painter.setBrush(fill);
}

void PaintEmitters(QPainter& painter, const PreviewScene& scene, PreviewState state,
                   const PreviewViewport& viewport) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    SetEmitterPen(painter, Colour(state, PositionKind::Emitter));
    for (const PlanPosition& p : Positions(scene, state, PositionKind::Emitter)) {
        const QPointF centre = viewport.toDevice(p.x, p.y);
        // A margin of 12 covers the ticks' reach of 10 pixels plus the pen.
        if (Visible(viewport, centre, 12)) {
            PaintEmitterSymbol(painter, centre);
        }
    }
    painter.restore();
}

// The emitter symbol drawn once, smooth, centred on pixel (kHalf, kHalf).
constexpr int kSpriteHalf = 11;
QImage EmitterSprite(const QColor& fill) {
    // 23 × 23 pixels: the symbol reaches 10 pixels plus half the pen from its centre, which fits
    // in 11.
    QImage sprite(2 * kSpriteHalf + 1, 2 * kSpriteHalf + 1, QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    QPainter painter(&sprite);
    painter.setRenderHint(QPainter::Antialiasing);
    SetEmitterPen(painter, fill);
    // Centred at 11.5, the middle of pixel 11, so the symbol sits on the sprite's middle pixel.
    PaintEmitterSymbol(painter, QPointF(kSpriteHalf + 0.5, kSpriteHalf + 0.5));
    return sprite;
}

// Emitters into the pixels: the symbol's image laid over each position
// (premultiplied "source over"), much faster than drawing each one anew.
void StampEmitters(QImage& image, const PreviewScene& scene, PreviewState state,
                   const PreviewViewport& viewport) {
    // The sprite is built once per call and reused for every emitter of that state.
    const QImage sprite = EmitterSprite(Colour(state, PositionKind::Emitter));
    const int width = image.width();
    const int height = image.height();
    const int size = sprite.width();
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (const PlanPosition& p : Positions(scene, state, PositionKind::Emitter)) {
        const QPointF centre = viewport.toDevice(p.x, p.y);
        if (!Visible(viewport, centre, size)) {
            continue;
        }
        // Puts the sprite's middle pixel on the pixel containing the centre, as PaintDots places
        // dots.
        const int left = int(std::floor(centre.x())) - kSpriteHalf;
        const int top = int(std::floor(centre.y())) - kSpriteHalf;
        // Rows and columns start past the part that hangs over the top or left edge and stop at
        // the bottom or right edge.
        for (int row = std::max(0, -top); row < size && top + row < height; ++row) {
            const QRgb* from = reinterpret_cast<const QRgb*>(sprite.constScanLine(row));
            QRgb* to = reinterpret_cast<QRgb*>(bits + (top + row) * stride);
            for (int column = std::max(0, -left); column < size && left + column < width;
                 ++column) {
                const QRgb source = from[column];
                const uint alpha = qAlpha(source);
                if (alpha == 0) {
                    continue;
                }
                QRgb& target = to[left + column];
                // Premultiplied source over: an opaque pixel is copied, any other adds to the
                // target scaled by (255 - alpha) / 255, which keeps each channel within 255.
                target = alpha == 255 ? source : source + ScaledPixel(target, 255 - alpha);
            }
        }
    }
}

QString Metres(double value) {
    return FormatGeneral(Extended(value));
}

QString Count(qint64 value) {
    return GroupedThousands(value);
}

// The origin and the axes when they are in view; otherwise a mark on the edge
// that points to the origin.
void PaintAxes(QPainter& painter, const PreviewViewport& viewport) {
    const QPointF origin = viewport.toDevice(0, 0);
    const double width = viewport.size.width();
    const double height = viewport.size.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(PictureFont(13, true));
    QPen pen(kAxisColour, 1);
    painter.setPen(pen);
    // An axis is drawn whenever its row or column lies in the picture, even when the origin itself
    // does not.
    const bool xAxisInView = origin.y() >= 0 && origin.y() < height;
    const bool yAxisInView = origin.x() >= 0 && origin.x() < width;
    if (xAxisInView) {
        // The X arrow ends 8 pixels inside the right edge, its label left of and above that end.
        const QPointF end(width - 8, origin.y());
        painter.drawLine(QPointF(0, origin.y()), end);
        DrawArrowHead(painter, end, end - QPointF(10, 0));
        painter.drawText(QPointF(width - 22, origin.y() - 8), QStringLiteral("X"));
    }
    if (yAxisInView) {
        const QPointF end(origin.x(), 8);
        painter.drawLine(QPointF(origin.x(), height), end);
        DrawArrowHead(painter, end, end + QPointF(0, 10));
        painter.drawText(QPointF(origin.x() + 8, 22), QStringLiteral("Y"));
    }
    if (Visible(viewport, origin)) {
        painter.setBrush(kAxisColour);
        painter.drawEllipse(origin, 3, 3);
        painter.drawText(origin + QPointF(6, 16), QStringLiteral("0"));
    } else {
        // From the picture's centre towards the origin, stopping at the edge.
        const QPointF centre(width / 2, height / 2);
        const QLineF toOrigin(centre, origin);
        // The mark stays 40 pixels inside every side; its width and height are kept at 1 or more
        // for a small picture.
        const QRectF inner(40, 40, std::max(width - 80, 1.0), std::max(height - 80, 1.0));
        if (const auto inside = Clipped(centre, origin, inner)) {
            // The centre lies inside the rectangle and the origin outside, so the clipped line's
            // end is where it leaves the rectangle.
            const QPointF tip = inside->p2();
            QLineF tail(tip, centre);
            tail.setLength(26);
            painter.drawLine(tail);
            DrawArrowHead(painter, tip, tail.p2());
            painter.setFont(PictureFont(12));
            const QString text = QStringLiteral("początek układu");
            const QRectF box = painter.fontMetrics().boundingRect(text);
            QPointF at = tail.p2() - QPointF(box.width() / 2, 0);
            at.setX(std::clamp(at.x(), 4.0, width - box.width() - 4));
            // Device y grows downward: with the origin below, the text goes above the tail's end,
            // otherwise below it, then is clamped into the picture.
            at.setY(std::clamp(at.y() + (toOrigin.dy() > 0 ? -8 : 18), 16.0, height - 6));
            painter.drawText(at, text);
        }
    }
    painter.restore();
}

// The move of one telling point, the centre of the emitters: its shift as a
// straight line and then its turn about the origin as an arc, as the run
// composes them.
void PaintTurn(QPainter& painter, const PreviewScene& scene, const PreviewViewport& viewport) {
    const PlanBounds& emitters = scene.emitterBounds();
    const PreviewParameters& values = scene.parameters();
    // With no emitter extent there is no centre to move, so nothing is drawn.
    if (emitters.empty) {
        return;
    }
    // The centre of the emitters' bounding box, not their mean.
    const double cx = (emitters.minX + emitters.maxX) / 2;
    const double cy = (emitters.minY + emitters.maxY) / 2;
    const double sx = cx + values.dx;
    const double sy = cy + values.dy;
    const double radians = values.angle * kPi / 180;
    // The shifted point turned about the origin counter-clockwise in plan coordinates: (100, 0)
    // turned by 90 degrees ends at (0, 100).
    const double endX = sx * std::cos(radians) - sy * std::sin(radians);
    const double endY = sx * std::sin(radians) + sy * std::cos(radians);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(kTurnColour, 1.6);
    painter.setPen(pen);
    const QPointF start = viewport.toDevice(cx, cy);
    const QPointF shifted = viewport.toDevice(sx, sy);
    if (values.dx != 0 || values.dy != 0) {
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        DrawLine(painter, viewport, start, shifted);
        pen.setStyle(Qt::SolidLine);
        painter.setPen(pen);
        // The shift line gets its own arrow only when no turn follows; otherwise the arc carries
        // the arrow.
        if (values.angle == 0 && Visible(viewport, shifted)) {
            DrawArrowHead(painter, shifted, start);
        }
    }
    const double radius = std::hypot(sx, sy);
    // A shifted point at the origin stays put when turned, so no arc is drawn.
    if (values.angle != 0 && radius > 0) {
        // The radii to both ends, thin, then the arc itself.
        QPen thin(kTurnColour, 1, Qt::DotLine);
        painter.setPen(thin);
        const QPointF origin = viewport.toDevice(0, 0);
        const QPointF end = viewport.toDevice(endX, endY);
        DrawLine(painter, viewport, origin, shifted);
        DrawLine(painter, viewport, origin, end);
        painter.setPen(pen);
        const double from = std::atan2(sy, sx);
        // Two steps per degree, between 16 and 1440: 90 degrees takes 180 steps, 3 degrees takes
        // 16.
        const int steps = std::clamp(int(std::abs(values.angle) * 2), 16, 1440);
        QPointF previous = shifted;
        QPointF beforeEnd = shifted;
        for (int i = 1; i <= steps; ++i) {
            // The last step reaches from + radians, the end point computed above.
            const double a = from + radians * i / steps;
            const QPointF next = viewport.toDevice(radius * std::cos(a), radius * std::sin(a));
            DrawLine(painter, viewport, previous, next);
            // After the loop this is the second-to-last point, so the arrow head lines up with the
            // final chord.
            beforeEnd = previous;
            previous = next;
        }
        if (Visible(viewport, end)) {
            DrawArrowHead(painter, end, beforeEnd);
        }
        // The angle written beside the middle of the arc when it is in view,
        // otherwise beside its end.
        const double middle = from + radians / 2;
        QPointF label = viewport.toDevice(radius * std::cos(middle), radius * std::sin(middle));
        // The negative margin uses the middle only when it is at least 20 pixels inside; the text
        // then needs at least 10.
        if (!Visible(viewport, label, -20)) {
            label = end;
        }
        if (Visible(viewport, label, -10)) {
            painter.setFont(PictureFont(13, true));
            painter.drawText(label + QPointF(8, -8),
                             QStringLiteral("%1°").arg(Metres(values.angle)));
        }
    }
    painter.restore();
}

void PaintControlPoints(QPainter& painter, const PreviewScene& scene,
                        const PreviewViewport& viewport) {
    if (scene.controlPoints().empty()) {
        return;
    }
    // Residuals are magnified so they can be seen: 0.02 m times 1000 at 2 pixels per metre is a
    // 40-pixel arrow.
    const double magnification = scene.residualMagnification();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kControlColour, 1.6));
    for (const ControlPointMark& mark : scene.controlPoints()) {
        const QPointF target = viewport.toDevice(mark.target.x, mark.target.y);
        if (!Visible(viewport, target, 20)) {
            continue;
        }
        // The target: a triangle round the point.
        QPolygonF triangle;
        triangle << target + QPointF(0, -8) << target + QPointF(7, 5) << target + QPointF(-7, 5);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(triangle);
        // The y part is negated because device y grows downward.
        const QPointF tip = target + QPointF(mark.residual.x * magnification * viewport.scale,
                                             -mark.residual.y * magnification * viewport.scale);
        // A residual shorter than one pixel on screen gets the triangle only.
        if (QLineF(target, tip).length() >= 1) {
            DrawLine(painter, viewport, target, tip);
            if (Visible(viewport, tip)) {
                DrawArrowHead(painter, tip, target, 8);
            }
        }
    }
    painter.restore();
}

// A bar of a round length near 150 pixels, in the lower left corner.
void PaintScaleBar(QPainter& painter, const PreviewViewport& viewport) {
    // Example: at 0.37 pixels per metre, 150 pixels is 405.4 m, the power of ten is 100, 200 fits
    // and 500 does not, so the bar is 200 m, 74 pixels long.
    const double wanted = 150 / viewport.scale;
    const double power = std::pow(10.0, std::floor(std::log10(wanted)));
    double length = power;
    for (const double step : {2.0, 5.0, 10.0}) {
        if (power * step <= wanted) {
            length = power * step;
        }
    }
    const double pixels = length * viewport.scale;
    const QPointF left(20, viewport.size.height() - 22);
    const QPointF right = left + QPointF(pixels, 0);
    painter.save();
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(left, right);
    painter.setPen(QPen(Qt::black, 1));
    // Ticks at the start, the middle and the end; the middle one is shorter.
    for (int i = 0; i <= 2; ++i) {
        const QPointF tick = left + QPointF(pixels * i / 2, 0);
        painter.drawLine(tick, tick - QPointF(0, i == 1 ? 4 : 7));
    }
    painter.setFont(PictureFont(12));
    painter.drawText(QPointF(right.x() + 8, left.y() + 4), ScaleBarLabel(length));
    painter.restore();
}

QString ScopeName(int scope) {
    // Every scope other than ScopeEmittersOnly is named as the whole plan.
    return scope == ScopeEmittersOnly ? QStringLiteral("Tylko emitory")
                                      : QStringLiteral("Wszystko");
}

// The symbol of a legend line, centred in `cell`.
void PaintLegendSymbol(QPainter& painter, const LegendEntry& entry, const QRectF& cell) {
    const QPointF centre = cell.center();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (entry.symbol) {
        case LegendSymbol::None:
            break;
        case LegendSymbol::Dot:
            painter.fillRect(QRectF(centre - QPointF(3, 3), QSizeF(6, 6)), entry.colour);
            break;
        case LegendSymbol::Emitter:
            painter.translate(centre);
            // The emitter symbol is shown at 0.7 of its size about the cell's centre.
            painter.scale(0.7, 0.7);
            SetEmitterPen(painter, entry.colour);
            PaintEmitterSymbol(painter, QPointF(0, 0));
            break;
        case LegendSymbol::MovementLine:
            painter.setPen(MovementLinePen());
            painter.drawLine(QPointF(cell.left(), centre.y()), QPointF(cell.right(), centre.y()));
            break;
        case LegendSymbol::Turn: {
            painter.setPen(QPen(entry.colour, 1.6));
            const QPointF tip(cell.right(), centre.y());
            painter.drawLine(QPointF(cell.left(), centre.y()), tip);
            DrawArrowHead(painter, tip, tip - QPointF(10, 0), 6);
            break;
        }
        case LegendSymbol::ControlPoint: {
            painter.setPen(QPen(entry.colour, 1.4));
            QPolygonF triangle;
            triangle << centre + QPointF(0, -6) << centre + QPointF(5.5, 4)
                     << centre + QPointF(-5.5, 4);
            painter.drawPolygon(triangle);
            break;
        }
    }
    painter.restore();
}

// In the upper right corner, clear of the Y axis's arrow where the origin lies
// left of the plan, as it usually does: the lines of text across the box, and
// the symbols, each with what it stands for, in two columns.
void PaintLegend(QPainter& painter, const PreviewScene& scene, const PreviewViewport& viewport) {
    const std::vector<LegendEntry> entries = PreviewLegendEntries(scene);
    painter.save();
    painter.setFont(PictureFont(13));
    const QFontMetrics metrics = painter.fontMetrics();
    const int lineHeight = metrics.height() + 2;
    constexpr double kSymbolWidth = 22;
    constexpr double kColumnGap = 14;

    // Text lines keep their order; the symbols fill two columns, row by row,
    // where the first of them stands.
    std::vector<const LegendEntry*> keys;
    double textWidth = 0;
    double columnWidth[2] = {0, 0};
    for (const LegendEntry& entry : entries) {
        const double width = metrics.horizontalAdvance(entry.text);
        if (entry.symbol == LegendSymbol::None) {
            textWidth = std::max(textWidth, width);
        } else {
            // Symbol i goes to column i % 2, and each column is as wide as its widest text.
            columnWidth[keys.size() % 2] = std::max(columnWidth[keys.size() % 2], width);
            keys.push_back(&entry);
        }
    }
    const double keysWidth = 2 * kSymbolWidth + columnWidth[0] + columnWidth[1] + kColumnGap;
    // Symbols take two per row, rounded up: one text line, five symbols and one more text line
    // make 3 key rows and 5 rows in all.
    const qsizetype keyRows = qsizetype(keys.size() + 1) / 2;
    const qsizetype rows = qsizetype(entries.size() - keys.size()) + keyRows;
    const double boxWidth = std::max(textWidth, keysWidth) + 16;
    // Set 8 pixels in from the right edge, but never left of x = 8 when the picture is narrow.
    const QRectF box(std::max(8.0, viewport.size.width() - boxWidth - 8), 8, boxWidth,
                     lineHeight * rows + 10);
    painter.setPen(QPen(QColor(190, 190, 190), 1));
    painter.setBrush(QColor(255, 255, 255, 225));
    painter.drawRect(box);
    painter.setPen(Qt::black);
    qsizetype row = 0;
    bool keysDrawn = false;
    for (const LegendEntry& entry : entries) {
        const double top = box.top() + 5 + row * lineHeight;
        if (entry.symbol == LegendSymbol::None) {
            painter.drawText(QPointF(box.left() + 8, top + metrics.ascent()), entry.text);
            ++row;
            continue;
        }
        // The first symbol entry draws every key at its row; later symbol entries are skipped, and
        // the row advances by keyRows once.
        if (keysDrawn) {
            continue;
        }
        keysDrawn = true;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const double left =
                box.left() + 8 + (i % 2 == 0 ? 0 : kSymbolWidth + columnWidth[0] + kColumnGap);
            // Rows of keys run down from the first symbol entry's row, two keys to a row.
            const double keyTop = top + double(i / 2) * lineHeight;
            PaintLegendSymbol(painter, *keys[i],
                              QRectF(left, keyTop, kSymbolWidth - 6, lineHeight));
            painter.drawText(QPointF(left + kSymbolWidth, keyTop + metrics.ascent()),
                             keys[i]->text);
        }
        row += keyRows;
    }
    painter.restore();
}

void PaintUnderlay(QPainter& painter, const PreviewViewport& viewport) {
    PaintAxes(painter, viewport);
}

}  // namespace

// Example: -1234567 becomes "-1 234 567"; 123 gets no space.
QString GroupedThousands(qint64 value) {
    QString digits = QString::number(value);
    const int firstDigit = value < 0 ? 1 : 0;
    // The loop stops before the first digit, so no space follows a minus sign.
    for (qsizetype at = digits.size() - 3; at > firstDigit; at -= 3) {
        digits.insert(at, QLatin1Char(' '));
    }
    return digits;
}

QString ScaleBarLabel(double metres) {
    // From 1 m up the length is rounded to an integer and grouped ("1 000 m"); below 1 m, or too
    // large for qint64, it uses the general format.
    const QString length =
        metres >= 1 && metres < 9e18 ? GroupedThousands(std::llround(metres)) : Metres(metres);
    return length + QStringLiteral(" m");
}

qsizetype MovementLineStride(qsizetype emitters) {
    // Rounds up: 250 emitters give 3, 100 give 1, and 0 is raised to 1.
    return std::max<qsizetype>(1, (emitters + kMovementLineLimit - 1) / kMovementLineLimit);
}

std::vector<LegendEntry> PreviewLegendEntries(const PreviewScene& scene) {
    const PreviewPositions& positions = scene.positions();
    const PreviewParameters& values = scene.parameters();
    // Totals count every position of a kind, including ones left out of a sample.
    const auto total = [&](PositionKind kind) { return positions.of(kind).total; };
    const auto text = [](const QString& line) {
        return LegendEntry{LegendSymbol::None, QColor(), line};
    };
    const auto dot = [&](PositionKind kind, const QString& name) {
        return LegendEntry{LegendSymbol::Dot, AfterColour(kind),
                           QStringLiteral("%1: %2").arg(name, Count(total(kind)))};
    };

    std::vector<LegendEntry> entries;
    entries.push_back(text(QStringLiteral("dX = %1 m,  dY = %2 m,  kąt = %3°,  zakres: %4")
                               .arg(Metres(values.dx), Metres(values.dy), Metres(values.angle),
                                    ScopeName(positions.scope))));
    // One entry serves every kind before the move, since they share one colour.
    entries.push_back({LegendSymbol::Dot, kBeforeColour, QStringLiteral("przed przesunięciem")});
    entries.push_back({LegendSymbol::Emitter, AfterColour(PositionKind::Emitter),
                       QStringLiteral("emitory: %1").arg(Count(total(PositionKind::Emitter)))});
    // Emitter symbols and point labels are listed only when there are some; drawings are listed
    // unless the scope is emitters only; points always are.
    if (total(PositionKind::EmitterSymbol) > 0) {
        entries.push_back(dot(PositionKind::EmitterSymbol, QStringLiteral("symbole emitorów")));
    }
    if (positions.scope != ScopeEmittersOnly) {
        entries.push_back(dot(PositionKind::Drawing, QStringLiteral("elementy rysunku")));
    }
    entries.push_back(dot(PositionKind::Point, QStringLiteral("punkty")));
    if (total(PositionKind::PointLabel) > 0) {
        entries.push_back(dot(PositionKind::PointLabel, QStringLiteral("napisy punktów")));
    }
    const qsizetype emitters = qsizetype(scene.before(PositionKind::Emitter).size());
    if (emitters > 0) {
        const qsizetype stride = MovementLineStride(emitters);
        entries.push_back({LegendSymbol::MovementLine, AfterColour(PositionKind::Emitter),
                           stride == 1 ? QStringLiteral("droga emitora")
                                       : QStringLiteral("droga co %1. emitora").arg(stride)});
    }
    // Listed when emitters have an extent and any of dX, dY or angle is non-zero; the wording
    // names the emitters' centre when there are emitters.
    if (!scene.emitterBounds().empty && (values.dx != 0 || values.dy != 0 || values.angle != 0)) {
        entries.push_back({LegendSymbol::Turn, kTurnColour,
                           emitters > 0 ? QStringLiteral("ruch środka emitorów")
                                        : QStringLiteral("ruch środka pozycji")});
    }
    if (!scene.controlPoints().empty()) {
        entries.push_back({LegendSymbol::ControlPoint, kControlColour,
                           QStringLiteral("punkty dostosowania: %1, odchyłki powiększone ×%2")
                               .arg(Count(qint64(scene.controlPoints().size())),
                                    Count(qint64(scene.residualMagnification())))});
    }
    if (positions.sampled()) {
        QStringList parts;
        const std::pair<PositionKind, QString> names[] = {
            {PositionKind::Emitter, QStringLiteral("emitorów")},
            {PositionKind::EmitterSymbol, QStringLiteral("symboli")},
            {PositionKind::Drawing, QStringLiteral("rysunków")},
            {PositionKind::Point, QStringLiteral("punktów")},
            {PositionKind::PointLabel, QStringLiteral("napisów")}};
        for (const auto& [kind, name] : names) {
            const PositionSample& sample = positions.of(kind);
            // Only kinds that were sampled are named, each as kept out of total.
            if (sample.sampled()) {
                parts << QStringLiteral("%1 z %2 %3")
                             .arg(Count(qint64(sample.kept.size())), Count(sample.total), name);
            }
        }
        entries.push_back(
            text(QStringLiteral("Próbka (co n-ta pozycja): ") + parts.join(QStringLiteral(", "))));
    }
    // Added when no position at all was kept.
    if (scene.keptCount() == 0) {
        entries.push_back(text(QStringLiteral("Brak pozycji do przesunięcia")));
    }
    return entries;
}

QStringList PreviewLegend(const PreviewScene& scene) {
    QStringList lines;
    for (const LegendEntry& entry : PreviewLegendEntries(scene)) {
        lines << entry.text;
    }
    return lines;
}

void RenderPositions(QImage& image, const PreviewScene& scene, const PreviewViewport& viewport) {
    // The dots are written as 32-bit pixels.
    if (image.isNull() || image.depth() != 32) {
        throw std::runtime_error(
            QStringLiteral("Nie można utworzyć obrazu podglądu %1 × %2 pikseli")
                .arg(viewport.size.width())
                .arg(viewport.size.height())
                .toStdString());
    }
    // Before dots, movement lines, before emitters, after dots, after emitters, so the after state
    // covers the before state and the lines lie under both symbols.
    RasterizeDots(image, scene, PreviewState::Before, viewport);
    {
        // The painter is closed at the brace, before the next direct pixel writes.
        QPainter painter(&image);
        PaintMovementLines(painter, scene, viewport);
    }
    StampEmitters(image, scene, PreviewState::Before, viewport);
    RasterizeDots(image, scene, PreviewState::After, viewport);
    StampEmitters(image, scene, PreviewState::After, viewport);
}

void PaintPositions(QPainter& painter, const PreviewScene& scene, const PreviewViewport& viewport) {
    // Above the limit a vector picture would hold too many shapes, so the positions go in as one
    // transparent raster layer over the background.
    if (scene.keptCount() > kVectorDotLimit) {
        QImage layer(viewport.size, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        RenderPositions(layer, scene, viewport);
        painter.drawImage(QPointF(0, 0), layer);
        return;
    }
    PaintDots(painter, scene, PreviewState::Before, viewport);
    PaintMovementLines(painter, scene, viewport);
    PaintEmitters(painter, scene, PreviewState::Before, viewport);
    PaintDots(painter, scene, PreviewState::After, viewport);
    PaintEmitters(painter, scene, PreviewState::After, viewport);
}

void PaintOverlay(QPainter& painter, const PreviewScene& scene, const PreviewViewport& viewport) {
    // Drawn in this order, so the legend lies over everything else.
    PaintTurn(painter, scene, viewport);
    PaintControlPoints(painter, scene, viewport);
    PaintScaleBar(painter, viewport);
    PaintLegend(painter, scene, viewport);
}

void PaintBackground(QPainter& painter, const PreviewViewport& viewport) {
    painter.fillRect(QRect(QPoint(0, 0), viewport.size), kPreviewBackground);
    // The axes are part of the background, so positions are drawn over them.
    PaintUnderlay(painter, viewport);
}

QImage RenderPreviewImage(const PreviewScene& scene, const QSize& size) {
    // The viewport fits the whole scene into the picture.
    return RenderPreviewImage(scene, FitAll(scene.bounds(), size));
}

QImage RenderPreviewImage(const PreviewScene& scene, const PreviewViewport& viewport) {
    QImage image(viewport.size, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        // The background fill covers the whole image, so its uninitialised pixels are never seen;
        // this painter is closed before the direct writes.
        PaintBackground(painter, viewport);
    }
    RenderPositions(image, scene, viewport);
    QPainter painter(&image);
    PaintOverlay(painter, scene, viewport);
    return image;
}

}  // namespace obroty
