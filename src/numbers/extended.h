#pragma once

#include <limits>

namespace obroty {

// The numeric rules of this program are defined in x87 80-bit extended
// precision: a 64-bit significand with round-to-nearest-even. Building them with
// any other long double would silently change the coordinates written.
using Extended = long double;

static_assert(std::numeric_limits<Extended>::digits == 64 &&
                  std::numeric_limits<Extended>::max_exponent == 16384,
              "Obroty needs the x87 80-bit extended type as long double (x86 / x86-64)");

}  // namespace obroty
