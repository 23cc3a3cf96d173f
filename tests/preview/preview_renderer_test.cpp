/*
 * Checks the preview renderer, the legend, the scale-bar labels and the viewport arithmetic.
 * Scenes are built either from a temporary project read through a database connection or from
 * hand-made PreviewPositions. Expectations come from sampling pixels where the viewport maps plan
 * positions. Viewports come from FitAll unless a test needs exact coordinates. The last test
 * paints without clipping onto an oversized canvas to prove that nothing spills past the picture
 * at the accepted sizes.
 */
#include "preview/preview_renderer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "preview/preview_style.h"
#include "project_fixture.h"
#include "transform/input_limits.h"
#include "transform/point_transform.h"
#include "transform/run_host.h"

using namespace obroty;
using namespace obroty::test;

namespace {

// Three emitters without symbols, nothing else.
ProjectSpec ThreeEmitters() {
    // A standard project with the EMITORY table replaced by three rows and the RYSUNKI and PUNKTY
    // tables emptied.
    ProjectSpec spec = StandardProject();
    spec.table(QStringLiteral("EMITORY")).rows = {
        {1, "A", 120.0, 310.0, Null, Null, 10.0},
        {2, "B", 410.0, 95.0, Null, Null, 10.0},
        {3, "C", 260.0, 520.0, Null, Null, 10.0},
    };
    spec.table(QStringLiteral("RYSUNKI")).rows.clear();
    spec.table(QStringLiteral("PUNKTY")).rows.clear();
    return spec;
}

// Floors the device coordinates to the pixel whose square contains the point, rather than rounding
// to the nearest pixel.
QPoint Pixel(const PreviewViewport& viewport, const PlanPosition& p) {
    const QPointF device = viewport.toDevice(p.x, p.y);
    return {int(std::floor(device.x())), int(std::floor(device.y()))};
}

TEST(PreviewRendererTest, EmittersAreDrawnInGreyWhereTheyAreAndInColourWhereTheRunPutsThem) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trzy.tavrin"));
    CreateProject(path, ThreeEmitters());
    Connection connection({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
    // dx 250, dy -40 and an angle of 30 degrees, as the transform below uses them.
    const PreviewParameters values{250, -40, 30};
    const PreviewScene scene(ReadPreviewPositions(connection, path, ScopeEverything), values);
    ASSERT_EQ(scene.before(PositionKind::Emitter).size(), 3u);

    // FitAll sizes the viewport from the scene's bounds, so the original and the moved positions
    // must both land inside 800 x 600.
    const PreviewViewport viewport = FitAll(scene.bounds(), QSize(800, 600));
    const QImage image = RenderPreviewImage(scene, viewport);
    ASSERT_EQ(image.size(), QSize(800, 600));

    // The moved positions are recomputed with PointTransform, so the picture is checked against
    // the transform itself rather than against the scene's own after list.
    const PointTransform transform(DegreesToRadians(values.angle), values.dx, values.dy);
    const QColor after = AfterColour(PositionKind::Emitter);
    for (const PlanPosition& before : scene.before(PositionKind::Emitter)) {
        PlanPosition moved;
        transform.apply(moved.x, moved.y, before.x, before.y);
        SCOPED_TRACE(testing::Message()
                     << before.x << "," << before.y << " -> " << moved.x << "," << moved.y);
        const QPoint oldPixel = Pixel(viewport, before);
        const QPoint newPixel = Pixel(viewport, moved);
        ASSERT_TRUE(image.rect().contains(oldPixel));
        ASSERT_TRUE(image.rect().contains(newPixel));
        // The exact pixel under each position must have the solid colour, so each marker must
        // cover the pixel containing its position.
        EXPECT_EQ(image.pixelColor(oldPixel).rgb(), kBeforeColour.rgb());
        EXPECT_EQ(image.pixelColor(newPixel).rgb(), after.rgb());
    }
}

TEST(PreviewRendererTest, PointsAreDotsInTheirColourAndOnlyTheMovedOnesAreDrawn) {
    PreviewPositions positions;
    positions.of(PositionKind::Point).kept = {{10, 10}, {30, 20}};
    positions.of(PositionKind::Point).total = 2;
    // With angle 0 the points only shift by 5 in each direction: (10,10) to (15,15) and (30,20) to
    // (35,25).
    const PreviewScene scene(positions, {5, 5, 0});
    const PreviewViewport viewport = FitAll(scene.bounds(), QSize(400, 300));
    const QImage image = RenderPreviewImage(scene, viewport);
    for (const PlanPosition& p : scene.before(PositionKind::Point)) {
        EXPECT_EQ(image.pixelColor(Pixel(viewport, p)).rgb(), kBeforeColour.rgb());
    }
    for (const PlanPosition& p : scene.after(PositionKind::Point)) {
        EXPECT_EQ(image.pixelColor(Pixel(viewport, p)).rgb(),
                  AfterColour(PositionKind::Point).rgb());
    }
    // Halfway between two dots there is nothing but the background.
    EXPECT_EQ(image.pixelColor(Pixel(viewport, {10, 20})).rgb(), kPreviewBackground.rgb());
}

TEST(PreviewRendererTest, TheLegendGivesTheValuesTheScopeAndTheSizeOfASample) {
    PreviewPositions positions;
    positions.scope = ScopeEmittersOnly;
    positions.of(PositionKind::Emitter).kept = {{1, 2}};
    positions.of(PositionKind::Emitter).total = 1;
    // 250 points kept out of 1000 with stride 4, so the legend must present them as a sample.
    positions.of(PositionKind::Point).kept.assign(250, {3, 4});
    positions.of(PositionKind::Point).total = 1000;
    positions.of(PositionKind::Point).stride = 4;
    PreviewScene scene(positions, {10, -5.5, 30});
    const QString legend = PreviewLegend(scene).join(QLatin1Char('\n'));
    EXPECT_TRUE(legend.contains(QStringLiteral("zakres: Tylko emitory"))) << legend.toStdString();
    EXPECT_TRUE(legend.contains(QStringLiteral("kąt = 30°"))) << legend.toStdString();
    EXPECT_TRUE(legend.contains(QStringLiteral("emitory: 1"))) << legend.toStdString();
    EXPECT_TRUE(legend.contains(QStringLiteral("Próbka"))) << legend.toStdString();
    // The total is grouped by thousands with a space.
    EXPECT_TRUE(legend.contains(QStringLiteral("250 z 1 000 punktów"))) << legend.toStdString();
    EXPECT_FALSE(legend.contains(QStringLiteral("rysunk"))) << "not moved in this scope";

    // Control points: the residuals' magnification is written.
    scene.setControlPoints({{{1, 2}, {0.01, 0}}, {{3, 4}, {0, -0.02}}});
    // The expected text uses the magnification cast to qint64, which drops any fraction.
    const double magnification = scene.residualMagnification();
    EXPECT_GE(magnification, 10);
    EXPECT_TRUE(PreviewLegend(scene).join(' ').contains(
        QStringLiteral("powiększone ×%1").arg(qint64(magnification))));
}

// Each thing the picture draws is named beside its own symbol in its colour.
TEST(PreviewRendererTest, TheLegendNamesEverySymbolInItsColour) {
    PreviewPositions positions;
    positions.scope = ScopeEverything;
    for (const PositionKind kind :
         {PositionKind::Emitter, PositionKind::EmitterSymbol, PositionKind::Drawing,
          PositionKind::Point, PositionKind::PointLabel}) {
        // Two positions of every kind, so each kind earns a legend entry.
        positions.of(kind).kept = {{1, 2}, {5, 9}};
        positions.of(kind).total = 2;
    }
    // A large total checks that the points entry groups its count.
    positions.of(PositionKind::Point).total = 1'234'567;
    PreviewScene scene(positions, {10, 0, 0});
    scene.setControlPoints({{{1, 2}, {0.01, 0}}});

    struct Expected {
        LegendSymbol symbol;
        QColor colour;
        QString text;
    };
    const Expected expected[] = {
        {LegendSymbol::Dot, kBeforeColour, QStringLiteral("przed przesunięciem")},
        {LegendSymbol::Emitter, AfterColour(PositionKind::Emitter), QStringLiteral("emitory: 2")},
        {LegendSymbol::Dot, AfterColour(PositionKind::EmitterSymbol),
         QStringLiteral("symbole emitorów: 2")},
        {LegendSymbol::Dot, AfterColour(PositionKind::Drawing),
         QStringLiteral("elementy rysunku: 2")},
        {LegendSymbol::Dot, AfterColour(PositionKind::Point), QStringLiteral("punkty: 1 234 567")},
        {LegendSymbol::Dot, AfterColour(PositionKind::PointLabel),
         QStringLiteral("napisy punktów: 2")},
        {LegendSymbol::MovementLine, AfterColour(PositionKind::Emitter),
         QStringLiteral("droga emitora")},
        {LegendSymbol::Turn, kTurnColour, QStringLiteral("ruch środka emitorów")},
        {LegendSymbol::ControlPoint, kControlColour, QStringLiteral("punkty dostosowania: 1")},
    };
    const std::vector<LegendEntry> entries = PreviewLegendEntries(scene);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.text.toStdString());
        // Entries are matched by prefix, so text after the expected words does not matter.
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const LegendEntry& l) {
            return l.text.startsWith(e.text);
        });
        ASSERT_NE(found, entries.end());
        EXPECT_EQ(found->symbol, e.symbol);
        EXPECT_EQ(found->colour, e.colour);
    }
    // No move: nothing to show of it.
    scene.setParameters({});
    // Default parameters mean no move, so no Turn entry may appear.
    for (const LegendEntry& entry : PreviewLegendEntries(scene)) {
        EXPECT_NE(entry.symbol, LegendSymbol::Turn);
    }
}

// An image that could not be made (out of memory) has no pixels to write
// into: drawing into it is refused with a reason instead.
TEST(PreviewRendererTest, PositionsAreNeverWrittenIntoAnImageWithoutPixels) {
    PreviewPositions positions;
    positions.of(PositionKind::Point).kept = {{10, 10}};
    positions.of(PositionKind::Point).total = 1;
    const PreviewScene scene(positions, {});
    const PreviewViewport viewport = FitAll(scene.bounds(), QSize(300, 200));
    QImage none;
    EXPECT_THROW(RenderPositions(none, scene, viewport), std::runtime_error);
    // An 8-bit greyscale image has pixels but is refused too, so a valid size alone is not enough
    // for RenderPositions.
    QImage eightBit(viewport.size, QImage::Format_Grayscale8);
    EXPECT_THROW(RenderPositions(eightBit, scene, viewport), std::runtime_error);
}

TEST(PreviewRendererTest, ScaleBarLabelsGroupEveryThousand) {
    // Worked example: 2'000'000 becomes '2 000 000 m'; numbers under a thousand, such as 500, get
    // no separator.
    const std::pair<double, const char*> cases[] = {
        {2'000'000, "2 000 000 m"},
        {1000, "1 000 m"},
        {20'000, "20 000 m"},
        {500, "500 m"},
        {1, "1 m"},
        {5e10, "50 000 000 000 m"},
    };
    for (const auto& [metres, label] : cases) {
        EXPECT_EQ(ScaleBarLabel(metres), QString::fromUtf8(label));
    }
    // The minus sign stays before the first group, and short numbers are left unchanged.
    EXPECT_EQ(GroupedThousands(-1'234'567), QStringLiteral("-1 234 567"));
    EXPECT_EQ(GroupedThousands(-123), QStringLiteral("-123"));
    EXPECT_EQ(GroupedThousands(0), QStringLiteral("0"));
}

// Many emitters: an even sample of their movement lines, at most about a
// hundred, is drawn; the others are not.
TEST(PreviewRendererTest, MovementLinesAreThinnedToAnEvenSampleWhenDense) {
    // Worked example: the stride is the smallest step that keeps at most 100 lines; 101 lines need
    // 2, 250 need 3 (84 lines drawn) and 1'000'000 need 10'000.
    EXPECT_EQ(MovementLineStride(0), 1);
    EXPECT_EQ(MovementLineStride(100), 1);
    EXPECT_EQ(MovementLineStride(101), 2);
    EXPECT_EQ(MovementLineStride(250), 3);
    EXPECT_EQ(MovementLineStride(1'000'000), 10'000);

    // 250 emitters in a column 10 m apart, each shifted 100 m to the right.
    PreviewPositions positions;
    for (int i = 0; i < 250; ++i) {
        positions.of(PositionKind::Emitter).kept.push_back({0, 10.0 * i});
    }
    positions.of(PositionKind::Emitter).total = 250;
    const PreviewScene scene(positions, {100, 0, 0});
    // Built by hand rather than with FitAll: x 50 is midway along the 100 m shift, and y 1245 is
    // midway along the column from 0 to 2490 m.
    PreviewViewport viewport;
    viewport.size = QSize(400, 2800);
    viewport.centerX = 50;
    viewport.centerY = 1245;
    viewport.scale = 1;
    QImage image(viewport.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    RenderPositions(image, scene, viewport);
    // How strongly pink the line is halfway along (its dashes looked for
    // over a few pixels and the rows either side).
    const auto pinkness = [&](int i) {
        // Sampling starts 30 m along each line and scans 40 pixels to the right and one row either
        // side, so gaps between dashes cannot hide a drawn line.
        const QPointF from = viewport.toDevice(30, 10.0 * i);
        int most = 0;
        for (int dx = 0; dx < 40; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                const QColor c = image.pixelColor(int(from.x()) + dx, int(from.y()) + dy);
                // On the white background red and green are both 255, so red minus green measures
                // how pink a pixel is.
                most = std::max(most, c.red() - c.green());
            }
        }
        return most;
    };
    for (int i = 0; i < 250; ++i) {
        SCOPED_TRACE(i);
        // With a stride of 3, only every third emitter from the first has its line drawn.
        if (i % 3 == 0) {
            EXPECT_GT(pinkness(i), 40);
        } else {
            EXPECT_EQ(pinkness(i), 0);
        }
    }
}

TEST(PreviewRendererTest, ResidualVectorsAreDrawnMagnifiedFromTheirTargets) {
    PreviewPositions positions;
    positions.of(PositionKind::Emitter).kept = {{0, 0}, {100, 100}};
    positions.of(PositionKind::Emitter).total = 2;
    PreviewScene scene(positions, {});
    scene.setControlPoints({{{50, 20}, {0.1, 0}}});
    // The picture is 100 m across: the largest residual is drawn a twentieth
    // of that long, 5 m, by a round factor.
    ASSERT_EQ(scene.residualMagnification(), 50.0);
    const PreviewViewport viewport = FitAll(scene.bounds(), QSize(600, 500));
    const QImage image = RenderPreviewImage(scene, viewport);
    // The vector runs 0.1 m x 50 = 5 m to the right of the target.
    const QPointF start = viewport.toDevice(50, 20);
    const QPointF end = viewport.toDevice(55, 20);
    ASSERT_GT(end.x() - start.x(), 10) << "long enough to look at";
    // Half way along, the line (drawn smooth, so blended at its edges) is
    // mostly the control points' colour; just above and below it is not.
    const int x = int((start.x() + end.x()) / 2);
    const auto magenta = [&](int y) {
        const QColor c = image.pixelColor(x, y);
        // The thresholds allow for antialiasing: the line's core is strongly red and blue with
        // little green.
        return c.red() > 150 && c.blue() > 150 && c.green() < 110;
    };
    const int y = int(start.y());
    EXPECT_TRUE(magenta(y) || magenta(y - 1) || magenta(y + 1));
    // Four pixels from the centre row nothing magenta remains, so the vector is a thin horizontal
    // line.
    EXPECT_FALSE(magenta(y - 4) || magenta(y + 4));
}

TEST(PreviewViewportTest, ZoomKeepsThePointUnderTheCursorAndPanFollowsTheDrag) {
    PlanBounds bounds;
    // Large plan coordinates test the fitting and zoom arithmetic far from the origin.
    bounds.add(5'500'000, 7'400'000);
    bounds.add(5'500'900, 7'400'400);
    const PreviewViewport fitted = FitAll(bounds, QSize(1000, 700));
    // Everything fits.
    for (const auto& [x, y] : {std::pair{bounds.minX, bounds.minY}, {bounds.maxX, bounds.maxY}}) {
        const QPointF d = fitted.toDevice(x, y);
        EXPECT_TRUE(QRectF(0, 0, 1000, 700).contains(d)) << d.x() << "," << d.y();
    }
    const QPointF cursor(123, 456);
    const PlanPosition under = fitted.toPlan(cursor);
    for (const double factor : {1.25, 0.2, 40.0}) {
        const PreviewViewport zoomed = fitted.zoomedAbout(cursor, factor);
        // Zooming multiplies the scale by the factor, both in and out, while the plan point under
        // the cursor stays put.
        EXPECT_NEAR(zoomed.scale, fitted.scale * factor, 1e-12);
        const QPointF again = zoomed.toDevice(under.x, under.y);
        EXPECT_NEAR(again.x(), cursor.x(), 1e-6);
        EXPECT_NEAR(again.y(), cursor.y(), 1e-6);
    }
    // Panning by (30, -20) device pixels moves every plan point by the same number of pixels on
    // screen.
    const PreviewViewport moved = fitted.panned({30, -20});
    const QPointF after = moved.toDevice(under.x, under.y);
    EXPECT_NEAR(after.x(), cursor.x() + 30, 1e-6);
    EXPECT_NEAR(after.y(), cursor.y() - 20, 1e-6);
}

}  // namespace

namespace {

// At the smallest and the most lopsided sizes the command line accepts, every
// position, symbol, label, movement line, the legend and the scale bar fall
// inside the picture: drawn unclipped onto a larger canvas, nothing reaches its
// border. (The axes and a turn's radii run from the origin, wherever it lies,
// and are cut at the edge like any line; they are left out here.)
TEST(PreviewRendererTest, EverythingStaysInsideThePictureAtEveryAcceptedSize) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trzy.tavrin"));
    CreateProject(path, ThreeEmitters());
    Connection connection({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
    const PreviewScene scene(ReadPreviewPositions(connection, path, ScopeEverything),
                             PreviewParameters{250, -40, 0});
    // The smallest, the tallest and the widest accepted sizes, plus an ordinary one.
    const QSize sizes[] = {{kPictureMinWidth, kPictureMinHeight},
                           {kPictureMinWidth, kPictureMaxSide},
                           {kPictureMaxSide, kPictureMinHeight},
                           {1600, 1000}};
    constexpr int kBorder = 40;
    // An unusual colour fills the canvas, so any pixel painted outside the picture differs from
    // it.
    const QColor outside(1, 2, 3);
    for (const QSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const PreviewViewport viewport = FitAll(scene.bounds(), size);
        QImage canvas(size + QSize(2 * kBorder, 2 * kBorder), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(outside);
        {
            QPainter painter(&canvas);
            // The picture is painted offset by the border and without clipping, so anything that
            // overflows lands on the border and is counted.
            painter.translate(kBorder, kBorder);
            PaintPositions(painter, scene, viewport);
            PaintOverlay(painter, scene, viewport);
        }
        int strayPixels = 0;
        QRect strayArea;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                const bool inside = x >= kBorder && y >= kBorder && x < kBorder + size.width() &&
                                    y < kBorder + size.height();
                if (!inside && canvas.pixelColor(x, y) != outside) {
                    ++strayPixels;
                    // strayArea grows to the bounding box of every stray pixel, in picture
                    // coordinates, for the failure message.
                    strayArea |= QRect(x - kBorder, y - kBorder, 1, 1);
                }
            }
        }
        EXPECT_EQ(strayPixels, 0) << "at " << strayArea.x() << "," << strayArea.y() << " "
                                  << strayArea.width() << "x" << strayArea.height();
        // Apart from the pixels, each emitter's before and after position must itself map inside
        // the picture.
        for (const auto* positions :
             {&scene.before(PositionKind::Emitter), &scene.after(PositionKind::Emitter)}) {
            for (const PlanPosition& p : *positions) {
                EXPECT_TRUE(
                    QRectF(QPointF(0, 0), QSizeF(size)).contains(viewport.toDevice(p.x, p.y)));
            }
        }
    }
}

}  // namespace
