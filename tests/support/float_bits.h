#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "numbers/extended.h"

namespace obroty::test {

// The 80 significant bits of an extended value (its padding bytes are
// indeterminate and must not be compared).
struct ExtendedBits {
    std::uint64_t significand;
    std::uint16_t signAndExponent;
    bool operator==(const ExtendedBits&) const = default;
};

inline ExtendedBits BitsOf(Extended x) {
    ExtendedBits bits;
    std::memcpy(&bits.significand, &x, sizeof bits.significand);
    std::memcpy(&bits.signAndExponent, reinterpret_cast<const char*>(&x) + 8,
                sizeof bits.signAndExponent);
    return bits;
}

inline std::uint64_t BitsOf(double x) {
    return std::bit_cast<std::uint64_t>(x);
}

// Shortest text that reads back to the same double, for failure messages.
inline std::string Show(double x) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", x);
    return buffer;
}

}  // namespace obroty::test
