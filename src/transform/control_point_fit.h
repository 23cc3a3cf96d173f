#pragma once

#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

#include "numbers/extended.h"

namespace obroty {

// Fitting the program's move (shift by dX, dY, then turn about the origin by
// an angle, then round to 0.01) to positions known in both frames, and the
// shift that turns a rotation about a chosen point into that move.
//
// Precision: centroids, centred sums, the angle and the shift are worked out
// in Extended (80-bit, 64-bit significand); inputs are doubles as they are
// stored or typed, and the parameters are returned both as Extended and in the
// doubles the run is given. Residuals go through TransformPoint itself, so they
// include its narrowing to double and the rounding to 0.01.

class ControlPointError : public std::runtime_error {
public:
    explicit ControlPointError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// One pair: a position in the project's frame (x, y) and where it must land
// (X, Y). A pair that is switched off takes no part in the fit but still gets
// its residual.
struct ControlPoint {
    QString name;
    double x = 0;
    double y = 0;
    double X = 0;
    double Y = 0;
    bool enabled = true;
};

// The three values a run is given.
struct MoveParameters {
    Extended dx = 0;
    Extended dy = 0;
    Extended angleDegrees = 0;
};

// Where a pair's source lands under a move, and target minus that.
struct ControlPointResidual {
    double movedX = 0;  // TransformPoint of (x, y): shifted, turned, rounded to 0.01
    double movedY = 0;
    double vx = 0;  // X - movedX
    double vy = 0;  // Y - movedY
    double length = 0;
};

// Residuals of a set of pairs under one move. rms and largest count only the
// pairs that are switched on; residuals holds one entry per pair.
struct ResidualSummary {
    std::vector<ControlPointResidual> residuals;
    int used = 0;
    double rms = 0;      // sqrt(sum of squared lengths / used)
    double largest = 0;  // the longest residual among the pairs used
    int worst = -1;      // its index in the pairs, -1 when none is used
};

// Everything a fit found, kept together so that a picture or a report can show
// the pairs, the fitted move and how well each pair fits.
struct ControlPointFit {
    std::vector<ControlPoint> points;  // the pairs as given
    MoveParameters parameters;         // least squares, unrounded
    ResidualSummary summary;           // under `parameters` narrowed to double
    // The scale a similarity fit (rotation, shift and scale) would have found,
    // as (scale - 1) * 10^6; nothing with a single pair. A check only: the move
    // itself has no scale.
    std::optional<double> scalePpm;
    Extended sourceCentroidX = 0;  // centroids of the pairs used
    Extended sourceCentroidY = 0;
    Extended targetCentroidX = 0;
    Extended targetCentroidY = 0;
};

// A scale check further from 1 than this (in ppm) is worth a warning: the
// frames may differ in scale or units.
inline constexpr double kScaleWarningPpm = 100.0;

// The rigid move (no scale) that minimises the sum of squared distances
// between the targets and the moved sources, over the pairs switched on:
// angle = atan2(sum(x'Y' - y'X'), sum(x'X' + y'Y')) on centred coordinates,
// then (dX, dY) = R(-angle) * target centroid - source centroid. One pair gives
// a pure shift. Throws ControlPointError when no pair is switched on, when two
// or more sources all coincide, or when a number is not finite.
ControlPointFit FitControlPoints(const std::vector<ControlPoint>& points);

// Residuals of every pair under a move given as the run would be given it.
ResidualSummary ControlPointResiduals(const std::vector<ControlPoint>& points,
                                      const MoveParameters& move);

// The move as it is entered and printed: shifts to 0.001 m, the angle to
// 1e-9 degree, each rounded to the nearest such decimal and read back as the
// number boxes read their text.
MoveParameters RoundedForEntry(const MoveParameters& move);

// The shift that makes the program's move (shift, then turn about the origin)
// a turn by angleDegrees about the pivot (x0, y0): R(-angle) * p - p, with the
// cosine and sine of the run's own conversion of the angle.
MoveParameters PivotRotation(Extended angleDegrees, Extended x0, Extended y0);

}  // namespace obroty
