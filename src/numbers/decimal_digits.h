#pragma once

#include <string>

#include "numbers/extended.h"

namespace obroty {

// A finite value as decimal digits: sign, significant digits without leading
// zeros, and the power of ten of the first digit (digits "125" with exponent 1
// is 12.5). No digits means zero.
struct DecimalDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// The decimal expansion of a finite x rounded to 18 significant digits (to the
// nearest, ties to even, on the exact binary value). Zero gives no digits.
DecimalDigits ExpandDecimal(Extended x);

// Keeps the first `count` digits, rounding the rest away: halves and above go
// away from zero. A count of 0 or below leaves one digit or none. Trailing
// zeros are dropped.
void RoundDigits(DecimalDigits& value, int count);

// x in fixed notation with a point and exactly `decimals` decimal places
// (none when decimals <= 0): the 18-digit expansion of x rounded to that many
// decimals, halves away from zero. A value that rounds to zero has no sign.
// Infinities and NaN give "INF", "-INF" and "NAN".
std::string FixedNotation(Extended x, int decimals);

// The text of an infinity or NaN, or an empty text for finite values.
std::string NonFiniteText(Extended x);

}  // namespace obroty
