/*
 * Tests the decimal rounding helpers: the power-of-ten table, PowerOrZero, the choice of decimal
 * places, rounding to a step, to significant digits and to a count of decimals. Every check
 * compares raw bit patterns through BitsOf, so a wrong sign of zero or a one-bit difference fails
 * where a plain == would pass. NearestNegativePowerOfTen is a reference for the negative table,
 * built from exact 128-bit integer arithmetic. Each case table is walked in a loop under
 * SCOPED_TRACE, so a failure names the input that caused it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "float_bits.h"
#include "numbers/decimal_rounding.h"

namespace obroty {
namespace {

using test::BitsOf;
using test::ExtendedBits;
using test::Show;

// The extended value nearest to 10^-n, worked out with integers: the 64-bit
// significand round(2^k / 10^n) for the k that makes it fill 64 bits.
Extended NearestNegativePowerOfTen(int n) {
    // power is 10^n exactly; the shift below must stay under 128 bits, which holds only while n is
    // at most 19, and the tests use 1 to 10.
    unsigned __int128 power = 1;
    for (int i = 0; i < n; ++i) {
        power *= 10;
    }
    const unsigned __int128 top = static_cast<unsigned __int128>(1) << 63;
    // The first k whose quotient reaches 2^63 gives a quotient of exactly 64 bits, because the
    // quotient one k earlier was below 2^63. For n = 1 that is k = 67: 2^67 / 10 =
    // 14757395258967641292.8.
    for (int k = 63;; ++k) {
        const unsigned __int128 numerator = static_cast<unsigned __int128>(1) << k;
        unsigned __int128 quotient = numerator / power;
        if (quotient < top) {
            continue;
        }
        // 2^k / 10^n is never exactly half-way: 5^n does not divide 2^(k+1).
        if (2 * (numerator % power) > power) {
            // Rounds up when the remainder is more than half the divisor; for n = 1 the remainder
            // 8 gives 16 > 10, so the significand becomes ...293.
            ++quotient;
        }
        // Scaling back by 2^-k leaves the 64-bit quotient as the significand, so the result is the
        // extended value nearest 10^-n.
        return ldexpl(static_cast<Extended>(static_cast<std::uint64_t>(quotient)), -k);
    }
}

// Entries -1 to -10 must be the correctly rounded values, not what dividing 1 by 10^n gives.
TEST(PowerOfTenTest, NegativeTableEntriesAreTheNearestExtendedValues) {
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(BitsOf(PowerOfTen(-n)), BitsOf(NearestNegativePowerOfTen(n)));
    }
}

TEST(PowerOfTenTest, NonNegativeExponentsAreExact) {
    Extended exact = 1.0L;
    for (int n = 0; n <= 20; ++n) {
        SCOPED_TRACE(n);
        // Each step multiplies by 10 exactly in this range, so the running product is itself an
        // exact reference.
        EXPECT_EQ(BitsOf(PowerOfTen(n)), BitsOf(exact));
        exact *= 10;  // exact up to 10^27
    }
}

// Past -10 the result must match 1 / 10^n to the bit. The qint32 extremes check that huge
// exponents give infinity or zero, not a wrapped or trapped exponent.
TEST(PowerOfTenTest, BeyondTheTableUsesTheReciprocalOfThePositivePower) {
    EXPECT_EQ(BitsOf(PowerOfTen(-11)), BitsOf(1.0L / 100000000000.0L));
    EXPECT_EQ(BitsOf(PowerOfTen(-20)), BitsOf(1.0L / 1e20L));
    // Large exponents overflow and underflow quietly.
    EXPECT_EQ(PowerOfTen(5000), std::numeric_limits<Extended>::infinity());
    EXPECT_EQ(PowerOfTen(std::numeric_limits<qint32>::max()),
              std::numeric_limits<Extended>::infinity());
    EXPECT_EQ(BitsOf(PowerOfTen(-5000)), BitsOf(0.0L));
    EXPECT_EQ(BitsOf(PowerOfTen(std::numeric_limits<qint32>::min())), BitsOf(0.0L));
    // Close to the end of the range the value is still a power of ten.
    EXPECT_NEAR(static_cast<double>(PowerOfTen(4000) / 1e4000L), 1.0, 1e-15);
}

// A zero base gives zero even for a negative exponent, where an ordinary power would give
// infinity; other cases include a negative base with an odd exponent and a fractional exponent.
TEST(PowerOrZeroTest, Cases) {
    struct Case {
        Extended base, exponent, expected;
    };
    const Case cases[] = {
        {0.0L, 5.0L, 0.0L},  {0.0L, -3.0L, 0.0L},   {2.0L, 10.0L, 1024.0L}, {2.0L, -2.0L, 0.25L},
        {10.0L, 0.0L, 1.0L}, {-3.0L, 3.0L, -27.0L}, {4.0L, 0.5L, 2.0L},     {10.0L, 3.0L, 1000.0L},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.base));
        SCOPED_TRACE(static_cast<double>(c.exponent));
        EXPECT_EQ(BitsOf(PowerOrZero(c.base, c.exponent)), BitsOf(c.expected));
    }
}

// The expected values match digits minus log10|x| rounded to the nearest integer, floored at zero.
// Example: 3162.2 and 3162.3 lie on either side of 10^3.5 ≈ 3162.28, so with 4 digits they give 4
// - 3 = 1 and 4 - 4 = 0. Zero, infinity and NaN give 0.
TEST(DecimalPlacesForTest, Cases) {
    struct Case {
        qint16 digits;
        Extended x;
        qint16 expected;
    };
    const Case cases[] = {
        {4, 3.14159L, 4}, {4, 0.000123456L, 8}, {4, 31622.8L, 0}, {4, 99999.5L, 0}, {4, 0.0L, 0},
        {3, 0.5L, 3},     {3, -0.5L, 3},        {2, 12.5L, 1},    {3, -1234.5L, 0}, {3, 1e-9L, 12},
        {3, 2.5L, 3},     {3, 3.2L, 2},         {4, 3162.3L, 0},  {4, 3162.2L, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.x));
        EXPECT_EQ(DecimalPlacesFor(c.digits, c.x), c.expected);
    }
    EXPECT_EQ(DecimalPlacesFor(3, std::numeric_limits<Extended>::infinity()), 0);
    EXPECT_EQ(DecimalPlacesFor(3, std::numeric_limits<Extended>::quiet_NaN()), 0);
}

TEST(RoundToStepTest, Cases) {
    struct Case {
        Extended value, step, expected;
    };
    const Case cases[] = {
        // A step of zero or below rounds to the nearest integer, halves to even.
        {2.5L, 0.0L, 2.0L},
        {3.5L, 0.0L, 4.0L},
        {-2.5L, 0.0L, -2.0L},
        {2.5L, -1.0L, 2.0L},
        {2.7L, -1.0L, 3.0L},
        // Halves of the step go away from zero on both sides.
        {7.0L, 2.0L, 8.0L},
        {-7.0L, 2.0L, -8.0L},
        {5.0L, 2.0L, 6.0L},
        // 0.499995 of a step past a multiple is already far enough.
        {0.499996L, 1.0L, 1.0L},
        {0.499994L, 1.0L, 0.0L},
        {-0.499996L, 1.0L, -1.0L},
        {-0.499994L, 1.0L, -0.0L},
        {1250.0L, 100.0L, 1300.0L},
        {1249.0L, 100.0L, 1200.0L},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.value));
        SCOPED_TRACE(static_cast<double>(c.step));
        // Bit comparison is what makes the -0.0 expectations for the small negative inputs count.
        EXPECT_EQ(BitsOf(RoundToStep(c.value, c.step)), BitsOf(c.expected));
    }
}

// Where they pass through the decimal path, the cases round to DecimalPlacesFor(digits, x)
// decimals: 3.14159265 with 4 gets 4 decimals and 3.1416, and 12.3456789 gets 3 decimals and
// 12.346.
TEST(RoundSignificantTest, Cases) {
    struct Case {
        qint16 digits;
        double x, expected;
    };
    const Case cases[] = {
        {4, 3.14159265, 3.1416},
        {4, 0.000123456, 0.00012346},
        {4, 12.3456789, 12.346},
        {4, 99999.5, 100000.0},
        // Integral values come back unchanged, whatever their size.
        {4, 5.0, 5.0},
        {4, -5.0, -5.0},
        {4, 123456789.0, 123456789.0},
        {4, 0.0, 0.0},
        {4, -0.0, -0.0},
        // Positive values above 100000: nearest integer, halves to even.
        {4, 123456.5, 123456.0},
        {4, 123457.5, 123458.0},
        {4, 100000.7, 100001.0},
        // Negative values of that size take the decimal path, halves away.
        {4, -123456.5, -123457.0},
        {4, -123457.5, -123458.0},
        {4, 2.5, 2.5},
        {2, 0.0123, 0.0123},
        {2, 0.012345, 0.0123},
        {9, 3.14159265358979, 3.141592654},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.x));
        EXPECT_EQ(BitsOf(RoundSignificant(c.digits, c.x)), BitsOf(c.expected))
            << Show(RoundSignificant(c.digits, c.x));
    }
}

// The inequality with 4 digits keeps the equality checks from passing trivially; with 5,
// 3.14159265 gets 5 decimals, giving 3.14159.
TEST(RoundSignificantTest, DigitsOutsideOneToNineMeanFive) {
    const double inputs[] = {3.14159265, 0.000123456789, -12.3456789, 987.654321};
    for (const double x : inputs) {
        SCOPED_TRACE(Show(x));
        const double five = RoundSignificant(5, x);
        EXPECT_NE(BitsOf(five), BitsOf(RoundSignificant(4, x)));
        for (const qint16 digits : {qint16(0), qint16(10), qint16(-3)}) {
            EXPECT_EQ(BitsOf(RoundSignificant(digits, x)), BitsOf(five)) << digits;
        }
    }
    EXPECT_EQ(BitsOf(RoundSignificant(0, 3.14159265)), BitsOf(3.14159));
}

// DecimalStep(n) must equal the double strtod reads for 1e-n, that is, the double nearest the
// decimal step, for n from -12 to 12.
TEST(DecimalStepTest, IsTheDoubleNearestTheDecimalStep) {
    for (int n = -12; n <= 12; ++n) {
        SCOPED_TRACE(n);
        const std::string text = "1e" + std::to_string(-n);
        EXPECT_EQ(BitsOf(DecimalStep(static_cast<qint16>(n))),
                  BitsOf(std::strtod(text.c_str(), nullptr)));
    }
}

// A positive count rounds to that many decimals, 0 to an integer, a count below -1 to a multiple
// of 10^-n (-2 gives hundreds), and -1 gives the same results as RoundSignificant with 4 digits.
// Odd-looking expectations such as 0.35000000000000003 equal the rounded count times the double
// step (35 × 0.01 in double), not the double nearest 0.35. Like RoundToStep, a value 0.499995 of a
// step past a multiple already rounds up: 1.00499996 gives 1.01, while 1.0049999 gives 1.0.
TEST(RoundToDecimalsTest, WorkedResults) {
    struct Case {
        qint16 n;
        double x, expected;
    };
    const Case cases[] = {
        {2, 1.005, 1.01},
        {2, -2.675, -2.68},
        {2, 2.675, 2.68},
        {2, 1234.5, 1234.5},
        {2, 0.125, 0.13},
        {2, -0.005, -0.01},
        {2, 1.00499996, 1.01},
        {2, 1.0049999, 1.0},
        {2, 0.0049999, 0.0},
        {2, 0.35, 0.35000000000000003},
        {2, 0.347, 0.35000000000000003},
        {2, 123.455, 123.46000000000001},
        {2, 12345.675, 12345.68},
        {2, 0, 0},
        {0, 2.5, 3.0},
        {0, -2.5, -3.0},
        {0, 0.4999951, 1.0},
        {0, 0.4999949, 0.0},
        {1, 0.25, 0.30000000000000004},
        {3, 1.0005, 1.0010000000000001},
        {-2, 1250, 1300.0},
        {-2, 1249, 1200.0},
        {-1, 3.14159265, 3.1416},
        {-1, 0.000123456, 0.00012346},
        {-1, 12.3456789, 12.346},
        {-1, 99999.5, 100000.0},
        {-1, 123456.5, 123456.0},
        {-1, -123456.5, -123457.0},
        {-1, 2.5, 2.5},
        // Signs of zero: a negative value rounding to zero keeps its sign.
        {2, -0.0049999, -0.0},
        {2, -0.0, 0.0},
        {-1, -0.0, -0.0},
        {-1, 5.0, 5.0},
        {-1, -5.0, -5.0},
        // Beyond the table of powers.
        {-11, 123456789012345.0, 123500000000000.0},
        {12, 0.1234567890125, 0.123456789013},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.x));
        SCOPED_TRACE(c.n);
        const double result = RoundToDecimals(c.n, c.x);
        EXPECT_EQ(BitsOf(result), BitsOf(c.expected)) << Show(result);
    }
}

// Positive zero must keep its sign bit clear for every count, including -1 and counts past 12.
TEST(RoundToDecimalsTest, ZeroStaysPositiveZeroForEveryCount) {
    for (int n = -12; n <= 20; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(BitsOf(RoundToDecimals(static_cast<qint16>(n), 0.0)), BitsOf(0.0));
    }
}

// Infinities and NaN come back unchanged on both the decimal path and the -1 path.
TEST(RoundToDecimalsTest, NonFiniteValuesPassThrough) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(RoundToDecimals(2, inf), inf);
    EXPECT_EQ(RoundToDecimals(2, -inf), -inf);
    EXPECT_TRUE(std::isnan(RoundToDecimals(2, std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(RoundToDecimals(-1, -inf), -inf);
}

}  // namespace
}  // namespace obroty
