/*
 * Tests the coordinate transform: degree to radian conversion, TransformPoint, RoundCoordinate,
 * TurnLabelAngle and the prebuilt PointTransform. Every result is compared through BitsOf, so a
 * sign of zero or a single last-place difference fails a check. Fixed cases pin the order of the
 * work: shift, then rotate, then round to hundredths. Property tests draw seeded random
 * coordinates. They check that a zero angle only adds the shift in extended precision and rounds
 * it, and that PointTransform::apply gives the same bits as TransformPoint for every point.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "float_bits.h"
#include "numbers/decimal_rounding.h"
#include "transform/point_transform.h"

namespace obroty {
namespace {

using test::BitsOf;
using test::ExtendedBits;
using test::Show;

// The first eight bytes of kPiExtended are read as the 64-bit significand and the next two as sign
// and biased exponent. This is the little-endian layout of an 80-bit extended value, so the test
// assumes that layout for Extended.
TEST(PointTransformTest, PiHasTheRoundedSixtyFourBitSignificand) {
    std::uint64_t significand;
    std::uint16_t signAndExponent;
    std::memcpy(&significand, &kPiExtended, sizeof significand);
    std::memcpy(&signAndExponent, reinterpret_cast<const char*>(&kPiExtended) + 8,
                sizeof signAndExponent);
    EXPECT_EQ(significand, 0xC90FDAA22168C235u);
    EXPECT_EQ(signAndExponent, 0x4000u);  // 2^1, positive
}

TEST(PointTransformTest, DegreesToRadians) {
    // 180 degrees must give M_PI exactly, and 90 must give M_PI / 2 exactly. Bits are compared, so
    // a result even one place off fails.
    EXPECT_EQ(BitsOf(DegreesToRadians(180.0)), BitsOf(M_PI));
    EXPECT_EQ(BitsOf(DegreesToRadians(90.0)), BitsOf(M_PI / 2));
    EXPECT_EQ(BitsOf(DegreesToRadians(-360.0)), BitsOf(-2 * M_PI));
    EXPECT_EQ(BitsOf(DegreesToRadians(0.0)), BitsOf(0.0));
    // Worked in extended precision this is the double nearest pi / 6, one
    // above what double arithmetic gives (M_PI / 6 = 0.52359877559829882).
    EXPECT_EQ(BitsOf(DegreesToRadians(30.0)), BitsOf(0.52359877559829893));
}

// Each case holds the input point, the shift, the angle in degrees and the expected coordinates
// after rounding.
struct PointCase {
    double X, Y, dx, dy, degrees;
    double expectedX, expectedY;
};

TEST(PointTransformTest, ShiftsThenRotatesThenRounds) {
    // Signed zeros are expected where a tiny remainder or a small negative input rounds away. For
    // example, -0.004 gives -0.0, and after a turn of 360 the y coordinate comes out as -0.0.
    const PointCase cases[] = {
        // Shift to (4, 5), then turn: rotating first would give (-3, 4).
        {3, 4, 1, 1, 90, -5, 4},
        // The cosine's remainder vanishes in the rounding.
        {10, 0, 0, 0, 90, 0.0, 10},
        // Negative angles turn clockwise.
        {10, 0, 0, 0, -90, 0.0, -10},
        // 86.6 is written as 8660 steps of the double nearest 0.01.
        {100, 0, 0, 0, 30, 86.60000000000001, 50},
        {100, 200, 10, -20, 0, 110, 180},
        {1.234, 5.678, 0, 0, 0, 1.23, 5.68},
        {-1.005, 2.675, 0, 0, 0, -1.01, 2.68},
        {0, 0, 0, 0, 45, 0, 0},
        {-0.004, 0.004, 0, 0, 0, -0.0, 0.0},
        {1, 0, 0, 0, 180, -1, 0.0},
        {1, 0, 1, 0, 360, 2, -0.0},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.X << ", " << c.Y << ") by (" << c.dx << ", "
                                        << c.dy << ") turned " << c.degrees);
        // The outputs are preset to -1 so that a call which left them unwritten cannot pass a case
        // that expects 0.
        double newX = -1;
        double newY = -1;
        TransformPoint(newX, newY, c.X, c.Y, DegreesToRadians(c.degrees), c.dx, c.dy);
        // Show prints the full value on failure, since two differing doubles can look alike in the
        // default output.
        EXPECT_EQ(BitsOf(newX), BitsOf(c.expectedX)) << Show(newX);
        EXPECT_EQ(BitsOf(newY), BitsOf(c.expectedY)) << Show(newY);
    }
}

TEST(PointTransformTest, RoundCoordinateRoundsToHundredths) {
    // The double nearest 1.005 lies just below it, yet 1.01 is expected. -0.0049999 keeps its sign
    // as -0.0.
    EXPECT_EQ(BitsOf(RoundCoordinate(1.005)), BitsOf(1.01));
    EXPECT_EQ(BitsOf(RoundCoordinate(-0.0049999)), BitsOf(-0.0));
    EXPECT_EQ(BitsOf(RoundCoordinate(123.455)), BitsOf(123.46000000000001));
    EXPECT_EQ(BitsOf(RoundCoordinate(0.0)), BitsOf(0.0));
}

TEST(PointTransformTest, LabelAngleIsNeitherReducedNorRounded) {
    // The sum is neither wrapped into one turn (350 + 30 stays 380) nor rounded. 0.1 + 0.2 keeps
    // the double sum's last-place error.
    EXPECT_EQ(BitsOf(TurnLabelAngle(350, 30)), BitsOf(380.0));
    EXPECT_EQ(BitsOf(TurnLabelAngle(350, -400)), BitsOf(-50.0));
    EXPECT_EQ(BitsOf(TurnLabelAngle(12.345678, 0)), BitsOf(12.345678));
    EXPECT_EQ(BitsOf(TurnLabelAngle(0.1, 0.2)), BitsOf(0.30000000000000004));
}

// Random coordinates, half of them with three decimals so that exact and
// near halves of the hundredths come up often.
class RandomPairs {
public:
    double coordinate() { return pick(1e6); }
    double shift() { return pick(1e4); }

private:
    // Draws uniformly between -range and range. A fair coin then snaps half the draws to three
    // decimals with nearbyint, which puts many values on or near a half hundredth.
    double pick(double range) {
        const double raw = std::uniform_real_distribution<double>(-range, range)(engine_);
        if (std::bernoulli_distribution(0.5)(engine_)) {
            return std::nearbyint(raw * 1000) / 1000;
        }
        return raw;
    }
    // A fixed seed makes every run draw the same sequence, so a failure can be repeated.
    std::mt19937_64 engine_{20240601};
};

// The result lies within one unit in the last place of the double nearest to
// some multiple of 0.01.
bool IsHundredth(double value) {
    // A value counts as a hundredth when it equals, or is one nextafter step from, the nearest
    // multiple of 0.01 worked out in double.
    const double nearest = std::nearbyint(value * 100) / 100;
    return value == nearest || std::nextafter(value, nearest) == nearest;
}

TEST(PointTransformPropertyTest, WithoutAngleOnlyShiftsAndRounds) {
    RandomPairs random;
    for (int i = 0; i < 300000; ++i) {
        const double X = random.coordinate();
        const double Y = random.coordinate();
        const double dx = random.shift();
        const double dy = random.shift();
        double newX;
        double newY;
        TransformPoint(newX, newY, X, Y, 0.0, dx, dy);
        // This is the expected shift: the sum is taken in Extended and only then narrowed to
        // double, as the transform is expected to do before rounding.
        const double shiftedX = static_cast<double>(static_cast<Extended>(X) + dx);
        const double shiftedY = static_cast<double>(static_cast<Extended>(Y) + dy);
        ASSERT_EQ(BitsOf(newX), BitsOf(RoundCoordinate(shiftedX))) << Show(X) << " + " << Show(dx);
        ASSERT_EQ(BitsOf(newY), BitsOf(RoundCoordinate(shiftedY))) << Show(Y) << " + " << Show(dy);
        ASSERT_TRUE(IsHundredth(newX)) << Show(newX);
        ASSERT_TRUE(IsHundredth(newY)) << Show(newY);
        // Rounding is to the nearest hundredth of the shifted value.
        ASSERT_LE(std::fabs(newX - shiftedX), 0.0050001) << Show(shiftedX);
        ASSERT_LE(std::fabs(newY - shiftedY), 0.0050001) << Show(shiftedY);
    }
}

TEST(PointTransformPropertyTest, PrecomputedRotationGivesTheSameBits) {
    RandomPairs random;
    // The angles include more than two full turns (720.5 degrees) and a raw radian value, -2.0,
    // that did not come from DegreesToRadians.
    const double angles[] = {0.0,
                             DegreesToRadians(30),
                             DegreesToRadians(-90),
                             DegreesToRadians(123.456),
                             DegreesToRadians(720.5),
                             -2.0};
    for (const double angle : angles) {
        SCOPED_TRACE(Show(angle));
        const double dx = random.shift();
        const double dy = random.shift();
        // One transform is built per angle and shift, then reused for 50000 points; apply must
        // match TransformPoint bit for bit.
        const PointTransform transform(angle, dx, dy);
        for (int i = 0; i < 50000; ++i) {
            const double X = random.coordinate();
            const double Y = random.coordinate();
            double expectedX;
            double expectedY;
            TransformPoint(expectedX, expectedY, X, Y, angle, dx, dy);
            double newX;
            double newY;
            transform.apply(newX, newY, X, Y);
            ASSERT_EQ(BitsOf(newX), BitsOf(expectedX));
            ASSERT_EQ(BitsOf(newY), BitsOf(expectedY));
            ASSERT_TRUE(IsHundredth(newX)) << Show(newX);
            ASSERT_TRUE(IsHundredth(newY)) << Show(newY);
            // A rotation keeps the distance from the origin, up to the rounding.
            const double before = std::hypot(static_cast<double>(static_cast<Extended>(X) + dx),
                                             static_cast<double>(static_cast<Extended>(Y) + dy));
            // Rounding moves each coordinate by at most 0.005, so the distance can change by at
            // most sqrt(0.005² + 0.005²) ≈ 0.00707, which is under the 0.0075 allowed.
            ASSERT_NEAR(std::hypot(newX, newY), before, 0.0075);
        }
    }
}

}  // namespace
}  // namespace obroty
