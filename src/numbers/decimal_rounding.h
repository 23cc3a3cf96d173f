#pragma once

#include <QtGlobal>

#include "numbers/extended.h"

namespace obroty {

// Rounding of floating values to decimal places, significant digits or a step.
// Every intermediate value is an Extended; results are narrowed to double only
// where a function returns double. The functions keep no state.

// 10^n. Exponents -10..10 come from a constant table (exact for n >= 0, the
// nearest extended value for n < 0); others are formed by binary
// exponentiation. Overflow gives +infinity, underflow tends to 0.
Extended PowerOfTen(qint32 n);

// base^exponent, 0 when base is 0.
Extended PowerOrZero(Extended base, Extended exponent);

// How many decimals show `digits` significant digits of x: digits minus the
// nearest integer to log10|x|, never negative; 0 for x = 0.
qint16 DecimalPlacesFor(qint16 digits, Extended x);

// value rounded to a multiple of step, halves away from zero with the half-way
// point moved towards zero by step / 200000. A step <= 0 rounds to the nearest
// integer, halves to even.
Extended RoundToStep(Extended value, Extended step);

// x rounded to `digits` significant digits (1..9, otherwise 5). Integral values
// are returned unchanged; positive values above 100000 round to the nearest
// integer with halves to even.
double RoundSignificant(qint16 digits, double x);

// The step RoundToDecimals uses for n decimals: 1 / 10^n rounded to double.
double DecimalStep(qint16 n);

// x rounded to n decimal places, halves away from zero; n = -1 rounds to four
// significant digits instead. The result is k * DecimalStep(n) narrowed to
// double, which is not always the double nearest to k / 10^n.
double RoundToDecimals(qint16 n, double x);

}  // namespace obroty
