#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "transform/control_point_fit.h"
#include "transform/point_transform.h"

namespace obroty {
namespace {

// The move as the run makes it, without the final rounding, in extended
// precision: turn (x + dx, y + dy) by the run's own radians.
void ExactMove(Extended& X, Extended& Y, Extended x, Extended y, double degrees, Extended dx,
               Extended dy) {
    const Extended angle = DegreesToRadians(degrees);
    const Extended a = x + dx;
    const Extended b = y + dy;
    X = cosl(angle) * a - sinl(angle) * b;
    Y = sinl(angle) * a + cosl(angle) * b;
}

std::vector<ControlPoint> PairsMovedBy(const std::vector<std::pair<double, double>>& sources,
                                       double degrees, Extended dx, Extended dy) {
    std::vector<ControlPoint> points;
    for (const auto& [x, y] : sources) {
        Extended X, Y;
        ExactMove(X, Y, x, y, degrees, dx, dy);
        points.push_back({QString(), x, y, double(X), double(Y)});
    }
    return points;
}

// Local positions of a small site: a few hundred metres across, off the origin.
const std::vector<std::pair<double, double>> kSite = {
    {120.00, 45.50}, {310.25, 60.75}, {295.10, 410.40}, {101.30, 388.05}, {205.55, 220.15}};

struct FitCase {
    const char* what;
    double degrees;
    Extended dx;
    Extended dy;
};

// Angles that the fit must recover exactly enough, with shifts from metres to
// survey coordinates of millions of metres.
const FitCase kFitCases[] = {
    {"no turn", 0, 10.25L, -5.5L},
    {"quarter turn left", 90, -12.5L, 33.0L},
    {"quarter turn right", -90, 7.0L, 1.0L},
    {"half turn", 180, 1000.0L, -2000.0L},
    {"half turn, far", 180, -5512220.0L, -7498100.5L},
    {"tiny angle", 1e-7, 3.0L, 4.0L},
    {"tiny negative angle", -2.5e-6, 5512220.12L, 7498176.37L},
    {"ordinary angle", 37.5, -250.0L, 80.0L},
    {"near a full turn", 359.999, 0.5L, 0.25L},
    {"to a national grid", 0, 5512220.12L, 7498176.37L},
    {"to a national grid, turned", -1.234567891, 5512220.12L, 7498176.37L},
    {"to a national grid, quarter turn", 90, 7498176.37L, -5512220.12L},
};

// The angle difference reduced to (-180, 180].
Extended AngleDifference(Extended a, Extended b) {
    Extended d = fmodl(a - b, 360.0L);
    if (d > 180) {
        d -= 360;
    } else if (d <= -180) {
        d += 360;
    }
    return d;
}

TEST(ControlPointFitTest, AKnownMoveIsFittedBack) {
    for (const FitCase& c : kFitCases) {
        SCOPED_TRACE(c.what);
        const std::vector<ControlPoint> points = PairsMovedBy(kSite, c.degrees, c.dx, c.dy);
        const ControlPointFit fit = FitControlPoints(points);
        EXPECT_LE(fabsl(AngleDifference(fit.parameters.angleDegrees, c.degrees)), 1e-9L);
        // The targets are doubles: one of millions of metres carries up to
        // half a unit in the last place (4.7e-10 m at 5e6 m). The fitted move
        // must put every source as close as that to where the known move puts
        // it (both turned by their unrounded angles: the run's own double
        // angle has steps of 4.4e-16 rad, 4e-9 m at 9e6 m from the origin).
        const Extended fittedRadians = fit.parameters.angleDegrees * kPiExtended / 180;
        const Extended knownRadians = DegreesToRadians(c.degrees);
        for (const ControlPoint& p : points) {
            const Extended fx = cosl(fittedRadians) * (p.x + fit.parameters.dx) -
                                sinl(fittedRadians) * (p.y + fit.parameters.dy);
            const Extended fy = sinl(fittedRadians) * (p.x + fit.parameters.dx) +
                                cosl(fittedRadians) * (p.y + fit.parameters.dy);
            const Extended kx =
                cosl(knownRadians) * (p.x + c.dx) - sinl(knownRadians) * (p.y + c.dy);
            const Extended ky =
                sinl(knownRadians) * (p.x + c.dx) + cosl(knownRadians) * (p.y + c.dy);
            EXPECT_LE(fabsl(fx - kx), 1e-9L) << p.x;
            EXPECT_LE(fabsl(fy - ky), 1e-9L) << p.y;
        }
        // The shift is turned back by the angle from targets far from the
        // origin, so an angle off by 1e-13 rad (what half a unit in the last
        // place of the targets allows over a few hundred metres) moves it by
        // 1e-6 m at 7.5e6 m. Near the origin it must come back to 1e-9 m; far
        // from it, to 1e-5 m (a hundredth of the 0.001 m it is entered with).
        const bool far = hypotl(fit.targetCentroidX, fit.targetCentroidY) > 1e4L;
        const Extended shiftTolerance = far ? 1e-5L : 1e-9L;
        EXPECT_LE(fabsl(fit.parameters.dx - c.dx), shiftTolerance);
        EXPECT_LE(fabsl(fit.parameters.dy - c.dy), shiftTolerance);
        // Through the program's own rule, with its rounding to 0.01.
        EXPECT_EQ(fit.summary.used, int(points.size()));
        for (const ControlPointResidual& r : fit.summary.residuals) {
            EXPECT_LE(fabs(r.vx), 0.005 + 1e-9);
            EXPECT_LE(fabs(r.vy), 0.005 + 1e-9);
        }
        EXPECT_LE(fit.summary.largest, 0.005 * std::sqrt(2.0) + 1e-9);
        ASSERT_TRUE(fit.scalePpm);
        EXPECT_LE(std::fabs(*fit.scalePpm), 1e-3);
    }
}

// The sum of squared distances between the targets and the moved sources
// (unrounded), with the best translation for the angle: the mean of
// q - R p. Written from the definition, uncentred.
Extended SquaredMisfit(const std::vector<ControlPoint>& points, Extended angle) {
    const Extended c = cosl(angle);
    const Extended s = sinl(angle);
    Extended tx = 0, ty = 0;
    for (const ControlPoint& p : points) {
        tx += p.X - (c * p.x - s * p.y);
        ty += p.Y - (s * p.x + c * p.y);
    }
    tx /= points.size();
    ty /= points.size();
    Extended sum = 0;
    for (const ControlPoint& p : points) {
        const Extended ex = p.X - (c * p.x - s * p.y + tx);
        const Extended ey = p.Y - (s * p.x + c * p.y + ty);
        sum += ex * ex + ey * ey;
    }
    return sum;
}

// Golden-section search for the angle of least misfit in [lo, hi].
Extended BruteForceAngle(const std::vector<ControlPoint>& points, Extended lo, Extended hi) {
    const Extended g = (sqrtl(5.0L) - 1) / 2;
    Extended a = hi - g * (hi - lo);
    Extended b = lo + g * (hi - lo);
    Extended fa = SquaredMisfit(points, a);
    Extended fb = SquaredMisfit(points, b);
    for (int i = 0; i < 200 && hi - lo > 1e-16L; ++i) {
        if (fa < fb) {
            hi = b;
            b = a;
            fb = fa;
            a = hi - g * (hi - lo);
            fa = SquaredMisfit(points, a);
        } else {
            lo = a;
            a = b;
            fa = fb;
            b = lo + g * (hi - lo);
            fb = SquaredMisfit(points, b);
        }
    }
    return (lo + hi) / 2;
}

TEST(ControlPointFitTest, NoisyPairsGiveTheLeastSquaresMove) {
    std::mt19937_64 random(20261212);
    std::normal_distribution<double> noise(0.0, 0.03);
    const double angles[] = {0.0, 12.0, -77.7, 179.5};
    for (const double degrees : angles) {
        SCOPED_TRACE(degrees);
        std::vector<ControlPoint> points = PairsMovedBy(kSite, degrees, 40.0L, -15.0L);
        for (ControlPoint& p : points) {
            p.X += noise(random);
            p.Y += noise(random);
        }
        const ControlPointFit fit = FitControlPoints(points);
        const Extended radians = fit.parameters.angleDegrees * kPiExtended / 180;
        const Extended expected = BruteForceAngle(points, radians - 0.01L, radians + 0.01L);
        EXPECT_LE(fabsl(radians - expected), 1e-9L * kPiExtended / 180);
        // Translation of the brute-force answer, turned into the program's
        // shift: dX, dY = R(-angle) t.
        Extended tx = 0, ty = 0;
        for (const ControlPoint& p : points) {
            tx += p.X - (cosl(expected) * p.x - sinl(expected) * p.y);
            ty += p.Y - (sinl(expected) * p.x + cosl(expected) * p.y);
        }
        tx /= points.size();
        ty /= points.size();
        EXPECT_NEAR(double(fit.parameters.dx), double(cosl(expected) * tx + sinl(expected) * ty),
                    1e-7);
        EXPECT_NEAR(double(fit.parameters.dy), double(-sinl(expected) * tx + cosl(expected) * ty),
                    1e-7);
        // The noise shows in the residuals: the RMS is about the noise.
        EXPECT_GT(fit.summary.rms, 0.005);
        EXPECT_LT(fit.summary.rms, 0.1);
        EXPECT_GE(fit.summary.worst, 0);
        EXPECT_EQ(fit.summary.largest, fit.summary.residuals[fit.summary.worst].length);
    }
}

TEST(ControlPointFitTest, OnePairIsAPureShift) {
    const ControlPointFit fit =
        FitControlPoints({{QStringLiteral("E1"), 120.0, 45.5, 5512340.12, 7498221.87}});
    EXPECT_EQ(fit.parameters.angleDegrees, 0.0L);
    EXPECT_NEAR(double(fit.parameters.dx), 5512220.12, 1e-9);
    EXPECT_NEAR(double(fit.parameters.dy), 7498176.37, 1e-9);
    EXPECT_FALSE(fit.scalePpm);
    EXPECT_EQ(fit.summary.residuals[0].movedX, 5512340.12);
    EXPECT_EQ(fit.summary.residuals[0].movedY, 7498221.87);
    EXPECT_EQ(fit.summary.largest, 0.0);
}

TEST(ControlPointFitTest, ScaleCheckSeesFramesOfDifferentScale) {
    std::vector<ControlPoint> points = PairsMovedBy(kSite, 20.0, 100.0L, 100.0L);
    const ControlPointFit rigid = FitControlPoints(points);
    ASSERT_TRUE(rigid.scalePpm);
    EXPECT_LT(std::fabs(*rigid.scalePpm), kScaleWarningPpm);
    // The same targets stretched by 250 ppm about their centroid.
    for (ControlPoint& p : points) {
        p.X = double(rigid.targetCentroidX + (p.X - rigid.targetCentroidX) * 1.00025L);
        p.Y = double(rigid.targetCentroidY + (p.Y - rigid.targetCentroidY) * 1.00025L);
    }
    const ControlPointFit stretched = FitControlPoints(points);
    ASSERT_TRUE(stretched.scalePpm);
    EXPECT_NEAR(*stretched.scalePpm, 250.0, 1e-3);
    EXPECT_NEAR(double(stretched.parameters.angleDegrees), 20.0, 1e-9);
}

TEST(ControlPointFitTest, ResidualsGoThroughTheProgramsRule) {
    // (3, 4) shifted by (1, 1) and turned by 90 degrees lands on (-5, 4).
    std::vector<ControlPoint> points = {
        {QStringLiteral("A"), 3, 4, -5.004, 4.003},
        {QStringLiteral("B"), 10, 0, -1.0, 11.0},
        {QStringLiteral("C"), 0, 10, -11.0, 1.0, false},
    };
    const ResidualSummary summary = ControlPointResiduals(points, {1, 1, 90});
    ASSERT_EQ(summary.residuals.size(), 3u);
    EXPECT_EQ(summary.residuals[0].movedX, -5.0);
    EXPECT_EQ(summary.residuals[0].movedY, 4.0);
    EXPECT_NEAR(summary.residuals[0].vx, -0.004, 1e-12);
    EXPECT_NEAR(summary.residuals[0].vy, 0.003, 1e-12);
    EXPECT_NEAR(summary.residuals[0].length, 0.005, 1e-12);
    EXPECT_EQ(summary.residuals[1].length, 0.0);
    // A pair switched off has its residual but is not counted.
    EXPECT_NEAR(summary.residuals[2].length, 0.0, 1e-12);
    EXPECT_EQ(summary.used, 2);
    EXPECT_EQ(summary.worst, 0);
    EXPECT_NEAR(summary.largest, 0.005, 1e-12);
    EXPECT_NEAR(summary.rms, 0.005 / std::sqrt(2.0), 1e-12);

    // The rounding to 0.01 is part of the residual.
    const ResidualSummary rounded = ControlPointResiduals({{{}, 1.234, 5.678, 1.234, 5.678}}, {});
    EXPECT_NEAR(rounded.residuals[0].vx, 0.004, 1e-12);
    EXPECT_NEAR(rounded.residuals[0].vy, -0.002, 1e-12);
}

TEST(ControlPointFitTest, SwitchedOffPairsTakeNoPartInTheFit) {
    std::vector<ControlPoint> points = PairsMovedBy(kSite, 15.0, 10.0L, 20.0L);
    points[2].X += 50;  // a blunder
    points[2].enabled = false;
    const ControlPointFit fit = FitControlPoints(points);
    EXPECT_NEAR(double(fit.parameters.angleDegrees), 15.0, 1e-9);
    EXPECT_EQ(fit.summary.used, 4);
    EXPECT_NEAR(fit.summary.residuals[2].vx, 50.0, 0.01);
    EXPECT_LE(fit.summary.largest, 0.01);
}

TEST(ControlPointFitTest, DegenerateInputIsRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::vector<ControlPoint> points;
        const char* inMessage;
    };
    const Case cases[] = {
        {"no pairs", {}, "Brak"},
        {"every pair switched off", {{{}, 1, 2, 3, 4, false}}, "Brak"},
        {"two coincident sources", {{{}, 1, 2, 3, 4}, {{}, 1, 2, 5, 6}}, "tym samym miejscu"},
        {"three coincident sources",
         {{{}, 5e6, 2, 3, 4}, {{}, 5e6, 2, 3, 4}, {{}, 5e6, 2, 3, 9}},
         "tym samym miejscu"},
        {"not a number", {{{}, 1, 2, 3, 4}, {QStringLiteral("P7"), 1, nan, 3, 4}}, "2 (P7)"},
        {"infinite target", {{{}, 1, 2, inf, 4}}, "skończoną"},
        {"infinite in a switched-off pair", {{{}, 1, 2, 3, 4}, {{}, 1, 2, 3, -inf, false}}, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            FitControlPoints(c.points);
            ADD_FAILURE() << "no error";
        } catch (const ControlPointError& error) {
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.inMessage))) << error.what();
        }
    }
    // Distinct sources that share one coordinate are fine.
    EXPECT_NO_THROW(FitControlPoints({{{}, 1, 2, 3, 4}, {{}, 1, 3, 3, 5}}));
}

TEST(ControlPointFitTest, PivotRotationTurnsAboutThePivot) {
    struct Case {
        double degrees, x0, y0;
    };
    const Case cases[] = {{90, 100, 200}, {-30, 5512340.12, 7498221.87}, {180, -7, 3}, {0, 5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        const MoveParameters move = PivotRotation(c.degrees, c.x0, c.y0);
        EXPECT_EQ(move.angleDegrees, c.degrees);
        // The pivot stays where it is, and a point 10 m east of it turns about it.
        Extended X, Y;
        ExactMove(X, Y, c.x0, c.y0, c.degrees, move.dx, move.dy);
        EXPECT_NEAR(double(X), c.x0, 1e-8);
        EXPECT_NEAR(double(Y), c.y0, 1e-8);
        ExactMove(X, Y, c.x0 + 10, c.y0, c.degrees, move.dx, move.dy);
        const double rad = c.degrees * M_PI / 180;
        EXPECT_NEAR(double(X), c.x0 + 10 * std::cos(rad), 1e-8);
        EXPECT_NEAR(double(Y), c.y0 + 10 * std::sin(rad), 1e-8);
    }
    const MoveParameters quarter = PivotRotation(90, 100, 200);
    EXPECT_NEAR(double(quarter.dx), 100.0, 1e-12);  // R(-90)(100, 200) = (200, -100)
    EXPECT_NEAR(double(quarter.dy), -300.0, 1e-12);
}

TEST(ControlPointFitTest, ParametersAsEntered) {
    const MoveParameters entered = RoundedForEntry({123.45649L, -78.9004L, 1.2345678904L});
    EXPECT_EQ(double(entered.dx), 123.456);
    EXPECT_EQ(double(entered.dy), -78.9);
    EXPECT_EQ(double(entered.angleDegrees), 1.23456789);
}

}  // namespace
}  // namespace obroty
