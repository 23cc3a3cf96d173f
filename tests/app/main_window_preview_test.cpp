/*
 * Tests the main window's preview, which PodgladBtn opens on the project named in the file box.
 * The scene then follows the x, y and angle boxes and the scope buttons as they change. A second
 * test feeds control-point pairs through the PunktyBtn dialog, scripted with ModalScript, and
 * checks each pair's residual against the values in the boxes. A third checks that an unreadable,
 * missing or server project gets a message box and no preview.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <cmath>

#include "app/control_points_dialog.h"
#include "main_window_fixture.h"
#include "modal_script.h"
#include "numbers/widgets/floatedit.h"
#include "preview/widgets/preview_view.h"
#include "preview/widgets/preview_window.h"
#include "test_files.h"
#include "transform/point_transform.h"
#include "transform/run_host.h"

namespace obroty {
namespace {

using test::MainWindowTest;
using test::ModalScript;
using test::ReadFile;

class MainWindowPreviewTest : public MainWindowTest {
protected:
    // Reaches through Preview() and its view, so it may be called only after the preview has been
    // opened.
    const PreviewScene& scene() const { return window->Preview()->view()->scene(); }
};

// The file box is given the path in quotes, and projectPath must still come back as the bare path.
// The y box is left unset, so dy reads as 0.
TEST_F(MainWindowPreviewTest, ThePreviewShowsTheFileBoxProjectAndFollowsTheBoxes) {
    const QString file = project(QStringLiteral("projekt.tavrin"));
    const QByteArray bytes = ReadFile(file);
    TfrmZamiana& w = open();
    showActive();
    w.fnEd->setText(QLatin1Char('"') + file + QLatin1Char('"'));
    w.xed->setText(QStringLiteral("10"));
    w.kated->setText(QStringLiteral("30"));
    ASSERT_EQ(w.PodgladBtn->text(), QStringLiteral("Po&dgląd…"));
    w.PodgladBtn->click();

    ASSERT_NE(w.Preview(), nullptr);
    EXPECT_TRUE(w.Preview()->isVisible());
    // Opening the preview shows no box, and afterwards the project is not left attached.
    EXPECT_TRUE(boxes.asked.isEmpty());
    EXPECT_EQ(w.Preview()->projectPath(), file);
    EXPECT_EQ(scene().before(PositionKind::Emitter).size(), 3u);
    EXPECT_EQ(scene().before(PositionKind::Drawing).size(), 2u);
    EXPECT_EQ(scene().parameters(), (PreviewParameters{10, 0, 30}));
    EXPECT_FALSE(w.IBase->attached());
    // However large it would like to be, it opens within the screen.
    EXPECT_TRUE(w.screen()->availableGeometry().contains(w.Preview()->frameGeometry()));

    // New values move the picture at once, and the view shows all of it.
    w.yed->setText(QStringLiteral("-5000"));
    // The viewport is checked after a far move and again after the move back, so the view refits
    // on every change, not only when it grows.
    const PreviewView& view = *w.Preview()->view();
    EXPECT_EQ(view.viewport(), FitAll(scene().bounds(), view.size()));
    w.yed->setText(QStringLiteral("-5"));
    EXPECT_EQ(scene().parameters(), (PreviewParameters{10, -5, 30}));
    EXPECT_EQ(view.viewport(), FitAll(scene().bounds(), view.size()));
    const PlanPosition first = scene().before(PositionKind::Emitter)[0];
    PlanPosition moved;
    // The expected position uses the same transform as the scene with 30 degrees, dx 10 and dy -5,
    // so exact equality holds.
    TransformPoint(moved.x, moved.y, first.x, first.y, DegreesToRadians(30), 10, -5);
    EXPECT_EQ(scene().after(PositionKind::Emitter)[0], moved);

    // Another scope shows what that scope moves.
    w.ZakresRgItem1->click();
    EXPECT_EQ(w.Preview()->scope(), ScopeEmittersOnly);
    EXPECT_TRUE(scene().before(PositionKind::Drawing).empty());
    EXPECT_EQ(scene().before(PositionKind::Point).size(), 2u);
    EXPECT_EQ(scene().parameters(), (PreviewParameters{10, -5, 30}));

    EXPECT_EQ(ReadFile(file), bytes) << "the preview never writes";
    EXPECT_TRUE(boxes.asked.isEmpty());
}

// A and B agree exactly with one quarter turn. C's target X of -120.03 is 0.03 from the -120 that
// turn gives, so no fit removes C's residual; that is why its length is checked above 0.005.
TEST_F(MainWindowPreviewTest, AFitsControlPointsAreShownWithTheirResidualsUnderTheBoxesValues) {
    const QString file = project(QStringLiteral("projekt.tavrin"));
    TfrmZamiana& w = open();
    showActive();
    w.fnEd->setText(file);
    w.PodgladBtn->click();
    ASSERT_NE(w.Preview(), nullptr);
    EXPECT_TRUE(scene().controlPoints().empty());

    // A quarter turn with a shift of (10, 20); the third target 3 cm off.
    const std::vector<ControlPoint> pairs = {{QStringLiteral("A"), 0, 0, -20, 10},
                                             {QStringLiteral("B"), 100, 0, -20, 110},
                                             {QStringLiteral("C"), 0, 100, -120.03, 10}};
    // The dialog is given the pairs directly and accepted, so no points file is read.
    ModalScript script;
    script.Then([&](QDialog& dialog) {
        auto& d = dynamic_cast<ControlPointsDialog&>(dialog);
        d.setPairs(pairs);
        d.accept();
    });
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("PunktyBtn")), Qt::LeftButton);
    ASSERT_EQ(script.handled(), 1);

    // After acceptance the boxes hold the fitted values; the scene must show those values and not
    // the raw pairs.
    const PreviewParameters values{double(w.xed->value()), double(w.yed->value()),
                                   double(w.kated->value())};
    EXPECT_EQ(scene().parameters(), values);
    ASSERT_EQ(scene().controlPoints().size(), 3u);
    const PointTransform move(DegreesToRadians(values.angle), values.dx, values.dy);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const ControlPointMark& mark = scene().controlPoints()[i];
        PlanPosition moved;
        move.apply(moved.x, moved.y, pairs[i].x, pairs[i].y);
        EXPECT_EQ(mark.target, (PlanPosition{pairs[i].X, pairs[i].Y}));
        // A residual is the target minus the source moved by the boxes' values.
        EXPECT_EQ(mark.residual, (PlanPosition{pairs[i].X - moved.x, pairs[i].Y - moved.y}));
    }
    EXPECT_GT(
        std::hypot(scene().controlPoints()[2].residual.x, scene().controlPoints()[2].residual.y),
        0.005);
    // Other values in the boxes: the residuals are what is left under them.
    w.xed->setText(QStringLiteral("0"));
    EXPECT_EQ(scene().parameters().dx, 0);
    PlanPosition moved;
    PointTransform(DegreesToRadians(values.angle), 0, values.dy).apply(moved.x, moved.y, 0, 0);
    EXPECT_EQ(scene().controlPoints()[0].residual, (PlanPosition{-20 - moved.x, 10 - moved.y}));
}

// ShowProjectInfo shows the summary's box first; the preview's box must repeat its caption, text
// and style exactly, and no preview is created.
TEST_F(MainWindowPreviewTest, AnUnreadableProjectGivesTheSummarysBox) {
    const QString file = notADatabase(QStringLiteral("tekst.tavrin"));
    TfrmZamiana& w = open();
    w.fnEd->setText(file);
    w.ShowProjectInfo(file);
    ASSERT_EQ(boxes.asked.size(), 1);
    const BoxRequest summaryBox = boxes.asked[0];

    w.PodgladBtn->click();
    ASSERT_EQ(boxes.asked.size(), 2);
    EXPECT_EQ(boxes.asked[1].caption, summaryBox.caption);
    EXPECT_EQ(boxes.asked[1].text, summaryBox.text);
    EXPECT_EQ(boxes.asked[1].style, summaryBox.style);
    EXPECT_EQ(w.Preview(), nullptr);

    // No file at all: the run's message.
    w.fnEd->setText(path(QStringLiteral("brak.tavrin")));
    w.PodgladBtn->click();
    ASSERT_EQ(boxes.asked.size(), 3);
    EXPECT_EQ(boxes.asked[2].caption, QStringLiteral("Błąd"));
    EXPECT_TRUE(boxes.asked[2].text.startsWith(QStringLiteral("Nie znaleziono pliku: ")));

    // A server's project is not looked for on this disk: with no server at
    // the address, the box names the server, as the summary's does.
    const QString onServer = QStringLiteral("127.0.0.1/1:") + file;
    w.fnEd->setText(onServer);
    w.PodgladBtn->click();
    ASSERT_EQ(boxes.asked.size(), 4);
    EXPECT_EQ(boxes.asked[3].caption, summaryBox.caption);
    EXPECT_TRUE(boxes.asked[3].text.startsWith(onServer)) << boxes.asked[3].text.toStdString();
    EXPECT_TRUE(boxes.asked[3].text.contains(QStringLiteral("127.0.0.1/1 jest nieosiągalny")))
        << boxes.asked[3].text.toStdString();
    EXPECT_EQ(w.Preview(), nullptr);
}

}  // namespace
}  // namespace obroty
