// Zooming in and out across every level the viewport allows, about several
// points, on a dense plan and on a plan with one position far from the rest:
// every frame is drawn to the end (a write outside the picture's pixels would
// end the program or be reported by the address sanitizer) and the data stays
// where the viewport puts it.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <functional>
#include <vector>

#include "preview/preview_canvas.h"
#include "preview/preview_renderer.h"
#include "preview/preview_style.h"

using namespace obroty;

namespace {

constexpr QSize kPicture(600, 450);
constexpr int kLevels = 60;
constexpr double kStep = 1.5;  // 1.5^60: from any fitted scale to either limit

void AddPosition(PreviewPositions& positions, PositionKind kind, double x, double y) {
    positions.of(kind).kept.push_back({x, y});
    positions.of(kind).total += 1;
}

// A plan in national grid coordinates: a 150 x 150 grid of points 4 m apart,
// 400 emitters with their symbols and 3,000 drawing items over it.
constexpr double kOriginX = 5'500'000;
constexpr double kOriginY = 7'400'000;
constexpr double kGridStep = 4;
PreviewPositions DensePlan() {
    PreviewPositions positions;
    for (int i = 0; i < 150; ++i) {
        for (int j = 0; j < 150; ++j) {
            AddPosition(positions, PositionKind::Point, kOriginX + kGridStep * i,
                        kOriginY + kGridStep * j);
        }
    }
    for (int i = 0; i < 400; ++i) {
        const double x = kOriginX + 200 + std::fmod(i * 37.7, 200.0);
        const double y = kOriginY + 200 + std::fmod(i * 91.3, 200.0);
        AddPosition(positions, PositionKind::Emitter, x, y);
        AddPosition(positions, PositionKind::EmitterSymbol, x + 4, y + 4);
    }
    for (int i = 0; i < 3000; ++i) {
        AddPosition(positions, PositionKind::Drawing, kOriginX + 150 + std::fmod(i * 1.37, 300.0),
                    kOriginY + 150 + std::fmod(i * 2.11, 300.0));
    }
    return positions;
}

// A small site and one point typed with a few digits too many.
constexpr PlanPosition kFarPoint{3e11, -2e11};
PreviewPositions PlanWithAFarPoint() {
    PreviewPositions positions;
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 20; ++j) {
            AddPosition(positions, PositionKind::Point, kOriginX + 10 * i, kOriginY + 10 * j);
        }
    }
    AddPosition(positions, PositionKind::Point, kFarPoint.x, kFarPoint.y);
    AddPosition(positions, PositionKind::Emitter, kOriginX + 50, kOriginY + 50);
    return positions;
}

QPoint Pixel(const PreviewViewport& viewport, const PlanPosition& p) {
    const QPointF device = viewport.toDevice(p.x, p.y);
    return {int(std::floor(device.x())), int(std::floor(device.y()))};
}

// The viewport zoomed kLevels steps in about `about`, then 2 * kLevels out,
// each level handed to `frame`.
void Sweep(PreviewViewport viewport, QPointF about,
           const std::function<void(const PreviewViewport&)>& frame) {
    for (int level = 0; level < kLevels; ++level) {
        viewport = viewport.zoomedAbout(about, kStep);
        frame(viewport);
    }
    for (int level = 0; level < 2 * kLevels; ++level) {
        viewport = viewport.zoomedAbout(about, 1 / kStep);
        frame(viewport);
    }
}

struct SweepCase {
    const char* name;
    PreviewPositions (*plan)();
    // The moved position followed, and how far the nearest other thing drawn
    // is from it (metres): the check of its pixel needs them apart.
    PlanPosition (*followed)(const PreviewScene&);
    double clearance;
};

const SweepCase kCases[] = {
    {"dense", DensePlan,
     [](const PreviewScene& scene) { return scene.after(PositionKind::Point).at(0); }, kGridStep},
    {"far point", PlanWithAFarPoint,
     [](const PreviewScene& scene) { return scene.after(PositionKind::Point).back(); }, 1e9},
};

TEST(PreviewZoomTest, EveryLevelInAndOutIsDrawnWithTheDataWhereTheViewportPutsIt) {
    const PreviewParameters values{120, -40, 1};
    for (const SweepCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const PreviewScene scene(c.plan(), values);
        const PreviewViewport fitted = FitAll(scene.bounds(), kPicture);
        const PlanPosition followed = c.followed(scene);
        const QColor pointColour = AfterColour(PositionKind::Point);

        // Centred on the followed position: it stays at the picture's centre
        // at every level and is drawn in its colour whenever it stands apart.
        PreviewViewport onIt = fitted;
        onIt.centerX = followed.x;
        onIt.centerY = followed.y;
        const QPointF centre(kPicture.width() / 2.0, kPicture.height() / 2.0);
        int checked = 0;
        Sweep(onIt, centre, [&](const PreviewViewport& viewport) {
            const QImage image = RenderPreviewImage(scene, viewport);
            ASSERT_EQ(image.size(), kPicture) << "scale " << viewport.scale;
            if (viewport.scale * c.clearance > 12) {
                ++checked;
                EXPECT_EQ(image.pixelColor(Pixel(viewport, followed)).rgb(), pointColour.rgb())
                    << "scale " << viewport.scale;
                // Beside it (a third of the way to the nearest other) lies nothing.
                const double aside = std::min(c.clearance / 3, 40 / viewport.scale);
                EXPECT_EQ(
                    image.pixelColor(Pixel(viewport, {followed.x + aside, followed.y + aside}))
                        .rgb(),
                    kPreviewBackground.rgb())
                    << "scale " << viewport.scale;
            }
        });
        EXPECT_GT(checked, 20) << "the sweep reaches close views";

        // About other positions of both states and points near the edges, as
        // the wheel is turned there: dots keep crossing every edge.
        const auto& after = scene.after(PositionKind::Point);
        const auto& before = scene.before(PositionKind::Point);
        const auto device = [&](const PlanPosition& p, QPointF nudge) {
            return fitted.toDevice(p.x, p.y) + nudge;
        };
        for (const QPointF about :
             {device(after.at(after.size() / 2), {1.5, -2}), device(after.at(5), {-3, 0.5}),
              device(before.at(before.size() / 3), {0, 4}), QPointF(597, 225)}) {
            Sweep(fitted, about, [&](const PreviewViewport& viewport) {
                const QImage image = RenderPreviewImage(scene, viewport);
                ASSERT_EQ(image.size(), kPicture)
                    << "about " << about.x() << "," << about.y() << " scale " << viewport.scale;
            });
        }
    }
}

// The window's path: frames between two sharp renderings scale the last
// layer, however far the viewport has gone from it since.
TEST(PreviewZoomTest, FramesScalingAnOldLayerAreDrawnAtEveryLevel) {
    for (const SweepCase& c : kCases) {
        SCOPED_TRACE(c.name);
        PreviewCanvas canvas;
        canvas.setScene(PreviewScene(c.plan(), {120, -40, 1}));
        canvas.fitAll(kPicture);
        QImage frame(kPicture, QImage::Format_ARGB32_Premultiplied);
        const PreviewScene& scene = canvas.scene();
        const auto device = [&](const PlanPosition& p) {
            return canvas.viewport().toDevice(p.x, p.y);
        };
        int level = 0;
        for (const QPointF about :
             {device(scene.after(PositionKind::Point).at(3)),
              device(scene.before(PositionKind::Emitter).at(0)), QPointF(1, 449)}) {
            canvas.fitAll(kPicture);
            Sweep(canvas.viewport(), about, [&](const PreviewViewport& viewport) {
                canvas.setViewport(viewport);
                // Sharp now and then, as when the wheel pauses.
                if (++level % 7 == 0) {
                    canvas.refreshLayer();
                }
                frame.fill(Qt::black);
                QPainter painter(&frame);
                canvas.paint(painter);
                painter.end();
                // The background is painted under everything.
                EXPECT_NE(frame.pixelColor(kPicture.width() - 3, kPicture.height() / 2).rgb(),
                          QColor(Qt::black).rgb());
            });
        }
    }
}

}  // namespace
