#include "preview/widgets/preview_view.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

#include "preview/preview_style.h"
#include "preview/widgets/preview_window.h"

using namespace obroty;

namespace {

PreviewPositions SomePositions() {
    PreviewPositions positions;
    positions.of(PositionKind::Emitter).kept = {{100, 200}, {400, 260}, {250, 500}};
    positions.of(PositionKind::Emitter).total = 3;
    for (int i = 0; i < 50; ++i) {
        positions.of(PositionKind::Point).kept.push_back({100.0 + 6 * i, 150.0 + 4 * i});
    }
    positions.of(PositionKind::Point).total = 50;
    return positions;
}

void ExpectNear(QPointF actual, QPointF expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6);
}

class PreviewViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(600, 400);
        view.setScene(PreviewScene(SomePositions(), {50, -20, 15}));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    PreviewView view;
};

TEST_F(PreviewViewTest, TheWheelZoomsAboutTheCursor) {
    ASSERT_EQ(view.viewport(), FitAll(view.scene().bounds(), QSize(600, 400)));
    const QPointF cursor(150, 120);
    const PlanPosition under = view.viewport().toPlan(cursor);
    const double scale = view.viewport().scale;
    QWheelEvent wheel(cursor, view.mapToGlobal(cursor), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    EXPECT_NEAR(view.viewport().scale, scale * 1.25 * 1.25, 1e-9);
    ExpectNear(view.viewport().toDevice(under.x, under.y), cursor);
    // Turning back zooms out about the same point.
    QWheelEvent back(cursor, view.mapToGlobal(cursor), QPoint(), QPoint(0, -240), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &back);
    EXPECT_NEAR(view.viewport().scale, scale, 1e-9);
    ExpectNear(view.viewport().toDevice(under.x, under.y), cursor);
}

TEST_F(PreviewViewTest, DraggingPansAndFitAllComesBackOnTheKeyAndTheButton) {
    const QPoint from(200, 200);
    const QPoint to(260, 170);
    const PlanPosition grabbed = view.viewport().toPlan(from);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&view, QPoint(230, 185));
    QTest::mouseMove(&view, to);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
    ExpectNear(view.viewport().toDevice(grabbed.x, grabbed.y), QPointF(to));

    const PreviewViewport fitted = FitAll(view.scene().bounds(), view.size());
    ASSERT_FALSE(view.viewport() == fitted);
    QTest::keyClick(&view, Qt::Key_F);
    EXPECT_EQ(view.viewport(), fitted);

    PreviewWindow window;
    window.showPositions(QStringLiteral("/x/projekt.tavrin"), SomePositions(), {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.view()->zoomAbout(QPointF(10, 10), 3);
    window.fitButton()->click();
    EXPECT_EQ(window.view()->viewport(),
              FitAll(window.view()->scene().bounds(), window.view()->size()));
}

TEST_F(PreviewViewTest, AMovedViewIsRenderedSharpAgainOnceItRests) {
    EXPECT_TRUE(view.sharp());
    const PlanPosition moved = view.scene().after(PositionKind::Emitter).at(0);
    view.zoomAbout(view.viewport().toDevice(moved.x, moved.y), 2);
    EXPECT_FALSE(view.sharp());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.sharp(); }, 5000));
    const QImage frame = view.grab().toImage();
    const QPointF device = view.viewport().toDevice(moved.x, moved.y);
    EXPECT_EQ(frame.pixelColor(QPoint(int(device.x()), int(device.y()))).rgb(),
              AfterColour(PositionKind::Emitter).rgb());
}

TEST_F(PreviewViewTest, NewValuesMoveTheAfterStateAndKeepTheView) {
    view.zoomAbout(QPointF(300, 200), 1.5);
    const PreviewViewport kept = view.viewport();
    view.setParameters({0, 0, 90});
    EXPECT_EQ(view.viewport(), kept);
    const PlanPosition before = view.scene().before(PositionKind::Emitter).at(0);
    const PlanPosition after = view.scene().after(PositionKind::Emitter).at(0);
    EXPECT_EQ(after.x, -before.y);
    EXPECT_EQ(after.y, before.x);
}

TEST_F(PreviewViewTest, NewValuesFitTheWholePictureAgainUntilTheUserZooms) {
    // Untouched, the view follows the values: a large shift is all in view.
    view.setParameters({5000, -3000, 0});
    EXPECT_TRUE(view.fitted());
    EXPECT_EQ(view.viewport(), FitAll(view.scene().bounds(), view.size()));
    // So do control points far off.
    view.setControlPoints({{{-8000, 9000}, {0.1, 0.1}}});
    EXPECT_EQ(view.viewport(), FitAll(view.scene().bounds(), view.size()));

    // Panned by the user: kept through new values and a scene read again.
    view.panBy({40, 10});
    const PreviewViewport panned = view.viewport();
    view.setParameters({0, 0, 45});
    EXPECT_EQ(view.viewport(), panned);
    view.setScene(PreviewScene(SomePositions(), {1, 2, 3}), PreviewView::SceneView::KeepZoomed);
    EXPECT_EQ(view.viewport(), panned);
    // Fitted again, it follows again; a new project is always fitted.
    view.fitAll();
    view.setParameters({-700, 0, 0});
    EXPECT_EQ(view.viewport(), FitAll(view.scene().bounds(), view.size()));
    view.zoomAbout({100, 100}, 2);
    view.setScene(PreviewScene(SomePositions(), {}));
    EXPECT_EQ(view.viewport(), FitAll(view.scene().bounds(), view.size()));
}

// The window opens beside the main window where the screen has room, and
// within the screen's available part where it has not.
TEST(PreviewWindowTest, OpensBesideTheMainWindowAndWithinTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget main;
    main.setGeometry(available.x() + 10, available.y() + 20, 250, 300);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    PreviewWindow beside;
    beside.showPositions(QStringLiteral("/x/projekt.tavrin"), SomePositions(), {});
    beside.placeBeside(main);
    beside.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beside));
    EXPECT_TRUE(available.contains(beside.frameGeometry()))
        << available.width() << "x" << available.height();
    EXPECT_GT(beside.frameGeometry().left(), main.frameGeometry().right());
    EXPECT_EQ(beside.frameGeometry().top(), main.frameGeometry().top());

    // No room beside a main window almost as wide as the screen: over it,
    // still within the screen, and no larger than it.
    main.setGeometry(available.x() + 40, available.y(), available.width() - 80, 200);
    PreviewWindow over;
    over.showPositions(QStringLiteral("/x/projekt.tavrin"), SomePositions(), {});
    over.placeBeside(main);
    over.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&over));
    EXPECT_TRUE(available.contains(over.frameGeometry()));
    // The picture's controls are on screen: the button and the whole view.
    for (QWidget* part :
         {static_cast<QWidget*>(over.fitButton()), static_cast<QWidget*>(over.view())}) {
        const QRect onScreen(part->mapToGlobal(QPoint(0, 0)), part->size());
        EXPECT_TRUE(available.contains(onScreen)) << part->objectName().toStdString();
    }
}

// Positions scattered over a plan in national grid coordinates, dense enough
// that at any zoom some dots lie just beyond every edge of the picture.
PreviewPositions ScatteredPositions() {
    PreviewPositions positions;
    quint32 state = 12345;
    const auto next = [&state] {  // metres in [0, 400)
        state = state * 1664525u + 1013904223u;
        return (state >> 8) * (400.0 / (1 << 24));
    };
    for (const auto& [kind, count] :
         {std::pair{PositionKind::Point, 15000}, std::pair{PositionKind::Drawing, 5000},
          std::pair{PositionKind::Emitter, 300}}) {
        for (int i = 0; i < count; ++i) {
            const double x = 5'500'000 + next();
            positions.of(kind).kept.push_back({x, 7'400'000 + next()});
        }
        positions.of(kind).total = count;
    }
    return positions;
}

void Wheel(QWidget& widget, QPointF at, int notches) {
    QWheelEvent wheel(at, widget.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&widget, &wheel);
}

TEST(PreviewViewZoomTest, TheWheelAnywhereAtAnyDepthNeverBreaksAFrame) {
    PreviewView view;
    view.resize(640, 480);
    view.setScene(PreviewScene(ScatteredPositions(), {120, -40, 1}));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto frameDrawn = [&](const char* when) {
        const QImage frame = view.grab().toImage();
        ASSERT_EQ(frame.size(), view.size()) << when;
        EXPECT_EQ(view.failure(), QString()) << when;
        // The painting reached the end: the scale bar, drawn last but the
        // legend, is there.
        const int y = view.height() - 22;
        const QRgb black = QColor(Qt::black).rgb();
        EXPECT_TRUE(frame.pixel(25, y) == black || frame.pixel(25, y - 1) == black)
            << when << ", scale " << view.viewport().scale;
    };
    // The layer of positions is rendered anew once the picture rests.
    const auto rest = [&] { ASSERT_TRUE(QTest::qWaitFor([&] { return view.sharp(); }, 5000)); };
    // Where the scattered positions are, before and after the move, on screen.
    const auto onScreen = [&](PositionKind kind, int index, bool after) {
        const PlanPosition p =
            after ? view.scene().after(kind).at(index) : view.scene().before(kind).at(index);
        return view.viewport().toDevice(p.x, p.y);
    };
    // Five notches at one spot, one at another, as a user goes in.
    const QPointF spot = onScreen(PositionKind::Point, 0, true) + QPointF(3, -2);
    for (int i = 0; i < 5; ++i) {
        Wheel(view, spot, 1);
        frameDrawn("first spot");
        rest();
    }
    Wheel(view, onScreen(PositionKind::Drawing, 7, true), 1);
    frameDrawn("second spot");
    rest();
    // Then all the way in and out at a few places, resting now and then.
    view.fitAll();
    for (const QPointF at : {onScreen(PositionKind::Point, 1, true),
                             onScreen(PositionKind::Emitter, 2, false) + QPointF(-4, 6),
                             onScreen(PositionKind::Drawing, 3, true) + QPointF(9, 1)}) {
        for (int i = 0; i < 60; ++i) {
            Wheel(view, at, 2);
            frameDrawn("in");
            if (i % 8 == 7) {
                rest();
            }
        }
        for (int i = 0; i < 120; ++i) {
            Wheel(view, at, -2);
            frameDrawn("out");
            if (i % 8 == 7) {
                rest();
            }
        }
        view.fitAll();
    }
}

}  // namespace
