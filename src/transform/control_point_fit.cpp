/*
 * Fits the program's rigid move to pairs of points and measures how well any move fits them.
 * FitControlPoints refuses non-finite numbers and degenerate input. It takes the centroids of the
 * enabled pairs, gets the angle from centred cross sums and the shift from the centroids, then
 * passes the unrounded parameters to ControlPointResiduals. That function moves every pair through
 * TransformPoint but sums only the enabled ones. RoundedForEntry gives parameters as they are
 * typed, and PivotRotation derives parameters from a turn about a chosen point.
 */
#include "transform/control_point_fit.h"

#include <cmath>

#include "numbers/number_text.h"
#include "transform/point_transform.h"

namespace obroty {
namespace {

// Applied to every pair, switched off or not, since every pair gets a residual.
bool Finite(const ControlPoint& point) {
    return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.X) &&
           std::isfinite(point.Y);
}

QString PairLabel(const std::vector<ControlPoint>& points, std::size_t index) {
    // Labels count from 1: index 0 gives "1", or "1 (name)" when the pair has a name.
    const QString number = QStringLiteral("%1").arg(index + 1);
    return points[index].name.isEmpty() ? number
                                        : QStringLiteral("%1 (%2)").arg(number, points[index].name);
}

// The value as it is typed: `decimals` places, then read back as the number
// boxes and the command line read it.
Extended AsEntered(Extended value, int decimals) {
    // E.g. 12.34567 with 3 decimals becomes the text "12.346", which ParseNumber reads back.
    return ParseNumber(QString::number(static_cast<double>(value), 'f', decimals));
}

}  // namespace

ControlPointError::ControlPointError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

ControlPointFit FitControlPoints(const std::vector<ControlPoint>& points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!Finite(points[i])) {
            throw ControlPointError(QStringLiteral("Para %1: współrzędna nie jest skończoną liczbą")
                                        .arg(PairLabel(points, i)));
        }
    }
    // Pointers into points, which stays unchanged for the whole call.
    std::vector<const ControlPoint*> used;
    for (const ControlPoint& point : points) {
        if (point.enabled) {
            used.push_back(&point);
        }
    }
    if (used.empty()) {
        throw ControlPointError(QStringLiteral("Brak włączonych par punktów"));
    }
    bool allSourcesCoincide = true;
    for (const ControlPoint* point : used) {
        allSourcesCoincide =
            allSourcesCoincide && point->x == used.front()->x && point->y == used.front()->y;
    }
    // A single pair is let through even though its source coincides with itself: it fixes no
    // direction and gives a pure shift.
    if (used.size() >= 2 && allSourcesCoincide) {
        throw ControlPointError(QStringLiteral(
            "Wszystkie punkty w układzie projektu leżą w tym samym miejscu: kąta nie da się "
            "wyznaczyć"));
    }

    ControlPointFit fit;
    fit.points = points;
    const Extended n = static_cast<Extended>(used.size());
    Extended sx = 0, sy = 0, tx = 0, ty = 0;
    for (const ControlPoint* point : used) {
        sx += point->x;
        sy += point->y;
        tx += point->X;
        ty += point->Y;
    }
    fit.sourceCentroidX = sx / n;
    fit.sourceCentroidY = sy / n;
    fit.targetCentroidX = tx / n;
    fit.targetCentroidY = ty / n;

    // Centred first: survey coordinates of millions of metres lose nothing in
    // the products.
    Extended cosSum = 0;  // sum of x'X' + y'Y'
    Extended sinSum = 0;  // sum of x'Y' - y'X'
    Extended spread = 0;  // sum of x'^2 + y'^2
    for (const ControlPoint* point : used) {
        const Extended xs = point->x - fit.sourceCentroidX;
        const Extended ys = point->y - fit.sourceCentroidY;
        const Extended xt = point->X - fit.targetCentroidX;
        const Extended yt = point->Y - fit.targetCentroidY;
        cosSum += xs * xt + ys * yt;
        sinSum += xs * yt - ys * xt;
        spread += xs * xs + ys * ys;
    }
    // E.g. sources (0,0),(1,0) and targets (0,0),(0,1): centred sources (∓0.5,0) and targets
    // (0,∓0.5) give cosSum 0 and sinSum 0.5, so the angle is 90°.
    const Extended angle = used.size() == 1 ? 0.0L : atan2l(sinSum, cosSum);
    const Extended c = cosl(angle);
    const Extended s = sinl(angle);
    fit.parameters.angleDegrees = angle * 180.0L / kPiExtended;
    // Translation t = q - R p; the program shifts before it turns, so its
    // shift is R(-angle) t = R(-angle) q - p.
    fit.parameters.dx = c * fit.targetCentroidX + s * fit.targetCentroidY - fit.sourceCentroidX;
    fit.parameters.dy = -s * fit.targetCentroidX + c * fit.targetCentroidY - fit.sourceCentroidY;
    if (used.size() >= 2) {
        // spread is nonzero here because coinciding sources were refused. In the 90° example,
        // sqrt(0² + 0.5²) / 0.5 = 1, which is 0 ppm.
        const Extended scale = sqrtl(cosSum * cosSum + sinSum * sinSum) / spread;
        fit.scalePpm = static_cast<double>((scale - 1.0L) * 1.0e6L);
    }
    // Residuals use the parameters narrowed to double through TransformPoint, so they show what a
    // run would produce.
    fit.summary = ControlPointResiduals(points, fit.parameters);
    return fit;
}

ResidualSummary ControlPointResiduals(const std::vector<ControlPoint>& points,
                                      const MoveParameters& move) {
    const double angle = DegreesToRadians(static_cast<double>(move.angleDegrees));
    const double dx = static_cast<double>(move.dx);
    const double dy = static_cast<double>(move.dy);
    ResidualSummary summary;
    summary.residuals.reserve(points.size());
    Extended squares = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ControlPoint& point = points[i];
        ControlPointResidual r;
        TransformPoint(r.movedX, r.movedY, point.x, point.y, angle, dx, dy);
        r.vx = point.X - r.movedX;
        r.vy = point.Y - r.movedY;
        r.length = std::hypot(r.vx, r.vy);
        summary.residuals.push_back(r);
        // A switched-off pair still gets its entry, so residuals line up with points by index, but
        // it is left out of used, rms and largest.
        if (!point.enabled) {
            continue;
        }
        ++summary.used;
        squares += static_cast<Extended>(r.length) * r.length;
        // worst < 0 takes the first used pair even at length 0; after that only a strictly longer
        // residual replaces it, so a tie keeps the earlier index.
        if (summary.worst < 0 || r.length > summary.largest) {
            summary.largest = r.length;
            summary.worst = static_cast<int>(i);
        }
    }
    // With no pair used, rms stays 0 and worst stays −1.
    if (summary.used > 0) {
        summary.rms = static_cast<double>(sqrtl(squares / summary.used));
    }
    return summary;
}

MoveParameters RoundedForEntry(const MoveParameters& move) {
    // The braces fill dx, dy, angleDegrees in that order.
    return {AsEntered(move.dx, 3), AsEntered(move.dy, 3), AsEntered(move.angleDegrees, 9)};
}

MoveParameters PivotRotation(Extended angleDegrees, Extended x0, Extended y0) {
    // The angle is converted in double, as the run converts it, so the shift matches the run's own
    // cosine and sine.
    const Extended angle = DegreesToRadians(static_cast<double>(angleDegrees));
    const Extended c = cosl(angle);
    // E.g. 90° about (1,0): shift (−1,−1). (1,0) shifted to (0,−1) and turned by 90° lands back on
    // (1,0), so the pivot stays put.
    const Extended s = sinl(angle);
    // Turning about p is shifting by R(-angle) p - p and turning about the origin.
    return {c * x0 + s * y0 - x0, -s * x0 + c * y0 - y0, angleDegrees};
}

}  // namespace obroty
