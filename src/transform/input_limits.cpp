/*
 * Turns the input limits into refusal messages in Polish. A value passes only when it is finite
 * and within its limit; otherwise the message names the value and a range text whose digits are
 * grouped by spaces.
 */
#include "transform/input_limits.h"

#include <cmath>

namespace obroty {
namespace {

QString Grouped(double value) {
    QString digits = QString::number(value, 'f', 0);
    // Spaces go in from the right: for 1e9 the text "1000000000" gets spaces at 7, 4 and 1, giving
    // "1 000 000 000".
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) {
        digits.insert(at, QLatin1Char(' '));
    }
    return digits;
}

std::optional<QString> Refusal(const QString& what, double value, double limit,
                               const QString& range) {
    // NaN and the infinities fail isfinite and are refused. A value equal to the limit is
    // accepted.
    if (std::isfinite(value) && std::fabs(value) <= limit) {
        return std::nullopt;
    }
    // The value itself may be hundreds of digits long; the range says enough.
    return QStringLiteral("%1 poza dopuszczalnym zakresem (%2)").arg(what, range);
}

}  // namespace

QString CoordinateRangeText() {
    return QStringLiteral("od -%1 do %1 m").arg(Grouped(kCoordinateMaxMetres));
}

QString AngleRangeText() {
    return QStringLiteral("od -%1 do %1°").arg(Grouped(kAngleMaxDegrees));
}

std::optional<QString> CoordinateRefusal(const QString& what, double value) {
    return Refusal(what, value, kCoordinateMaxMetres, CoordinateRangeText());
}

std::optional<QString> AngleRefusal(const QString& what, double degrees) {
    return Refusal(what, degrees, kAngleMaxDegrees, AngleRangeText());
}

std::optional<QString> MoveRefusal(double dx, double dy, double degrees) {
    if (auto refusal = CoordinateRefusal(QStringLiteral("dX"), dx)) {
        return refusal;
    }
    if (auto refusal = CoordinateRefusal(QStringLiteral("dY"), dy)) {
        return refusal;
    }
    // dX is checked first, then dY, then the angle, and only the first refusal is returned.
    return AngleRefusal(QStringLiteral("kąt"), degrees);
}

}  // namespace obroty
