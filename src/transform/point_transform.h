#pragma once

#include "numbers/extended.h"

namespace obroty {

// The rule that moves every stored position: shift by (dx, dy) in the
// project's own axes, rotate the shifted point about the origin by `angle`
// radians (counter-clockwise for positive angles), round both coordinates to
// 0.01. Intermediate values are Extended and are narrowed to double exactly
// where noted in point_transform.cpp, so every caller writes the same bits.

// Pi rounded to the nearest value with a 64-bit significand
// (0xC90FDAA22168C235 * 2^-62 = 3.14159265358979323851...).
inline constexpr Extended kPiExtended = 3.14159265358979323846264338327950288L;

// The entered angle in degrees converted to radians: ((d / 360) * 2) * pi in
// extended precision, narrowed to double.
double DegreesToRadians(double degrees);

// A coordinate rounded to two decimal places, as it is stored.
double RoundCoordinate(double value);

// Shifts, rotates and rounds one coordinate pair.
void TransformPoint(double& newX, double& newY, double X, double Y, double angle, double dx,
                    double dy);

// The label angle of a drawing item turned by the entered angle in degrees:
// k + d in extended precision, neither reduced to 0..360 nor rounded.
double TurnLabelAngle(double labelAngle, double degrees);

// TransformPoint with the cosine and sine computed once: a run moves many
// points by the same angle. apply() gives the same bits as TransformPoint.
class PointTransform {
public:
    PointTransform(double angle, double dx, double dy);

    void apply(double& newX, double& newY, double X, double Y) const;

private:
    double dx_;
    double dy_;
    Extended cos_;
    Extended sin_;
};

}  // namespace obroty
