#pragma once

#include <QString>

#include "numbers/extended.h"

namespace obroty {

// The general number text: 15 significant digits, fixed notation without
// trailing zeros while 0.0001 <= |x| < 10^15, otherwise scientific notation
// with the letter E and an exponent without plus sign or leading zeros (1E-9,
// 1,5E20). Uses LocalDecimalSeparator.
QString FormatGeneral(Extended x);

}  // namespace obroty
