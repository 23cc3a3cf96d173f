/*
 * Applies the stored-position rule to coordinate pairs through one helper that shifts, rotates and
 * rounds. Both the free TransformPoint and PointTransform pass through that helper: TransformPoint
 * takes the cosine and sine of the angle on every call, while PointTransform takes them once at
 * construction.
 */
#include "transform/point_transform.h"

#include <cmath>

#include "numbers/decimal_rounding.h"

namespace obroty {
namespace {

// Steps shared by TransformPoint and PointTransform, so the two cannot drift
// apart: shift (narrowed to double), rotate (narrowed to double), round.
inline void ShiftRotateRound(double& newX, double& newY, double X, double Y, double dx, double dy,
                             Extended c, Extended s) {
    const double a = static_cast<double>(static_cast<Extended>(X) + dx);
    const double b = static_cast<double>(static_cast<Extended>(Y) + dy);
    const Extended wa = a;
    const Extended wb = b;
    // With an angle of pi/2, c is near 0 and s near 1, so the pair (3, 4) becomes about (-4, 3);
    // the small residue from c not being exactly zero disappears in the rounding to 0.01.
    const double rotatedX = static_cast<double>(c * wa - s * wb);
    const double rotatedY = static_cast<double>(s * wa + c * wb);
    newX = RoundCoordinate(rotatedX);
    newY = RoundCoordinate(rotatedY);
}

}  // namespace

double DegreesToRadians(double degrees) {
    const Extended d = degrees;
    // An input of 90 degrees gives (90 / 360) * 2 = 0.5, which times pi is about 1.5708 radians.
    return static_cast<double>(((d / 360.0L) * 2.0L) * kPiExtended);
}

double RoundCoordinate(double value) {
    return RoundToDecimals(2, value);
}

void TransformPoint(double& newX, double& newY, double X, double Y, double angle, double dx,
                    double dy) {
    ShiftRotateRound(newX, newY, X, Y, dx, dy, cosl(static_cast<Extended>(angle)),
                     sinl(static_cast<Extended>(angle)));
}

double TurnLabelAngle(double labelAngle, double degrees) {
    return static_cast<double>(static_cast<Extended>(labelAngle) + degrees);
}

PointTransform::PointTransform(double angle, double dx, double dy)
    : dx_(dx),
      dy_(dy),
      cos_(cosl(static_cast<Extended>(angle))),
      sin_(sinl(static_cast<Extended>(angle))) {}

void PointTransform::apply(double& newX, double& newY, double X, double Y) const {
    ShiftRotateRound(newX, newY, X, Y, dx_, dy_, cos_, sin_);
}

}  // namespace obroty
