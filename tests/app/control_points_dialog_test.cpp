#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "app/control_points_button.h"
#include "app/control_points_dialog.h"
#include "main_window_fixture.h"
#include "modal_script.h"
#include "numbers/decimal_separator.h"
#include "numbers/widgets/floatedit.h"

namespace obroty {
namespace {

using test::MainWindowTest;
using test::ModalScript;

// Types text into a cell as a user does: open the cell's editor, type, Tab.
void TypeInto(QTableWidget& table, int row, int column, const QString& text) {
    const QModelIndex index = table.model()->index(row, column);
    // Tab out of the previous cell has opened this one already.
    if (table.indexWidget(index) == nullptr) {
        table.setCurrentCell(row, column);
        table.editItem(table.item(row, column));
    }
    auto* editor = qobject_cast<QLineEdit*>(table.indexWidget(index));
    ASSERT_NE(editor, nullptr) << "no editor at " << row << ", " << column;
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Tab);
}

void TypePair(QTableWidget& table, int row, const QStringList& cells) {
    for (int column = 0; column < cells.size(); ++column) {
        TypeInto(table, row, column, cells[column]);
    }
}

// Three pairs of a quarter turn with a shift of (10, 20), the third 3 cm off;
// decimal points and commas mixed as people type them.
const QList<QStringList> kThreePairs = {
    {"A", "0", "0", "-20", "10"},
    {"B", "100", "0", "-20", "110,0"},
    {"C", "0", "100", "-120.03", "10"},
};
const std::vector<ControlPoint> kThreePairsAsNumbers = {
    {QStringLiteral("A"), 0, 0, -20, 10},
    {QStringLiteral("B"), 100, 0, -20, 110},
    {QStringLiteral("C"), 0, 100, -120.03, 10},
};

TEST_F(MainWindowTest, ThreeTypedPairsFillTheBoxesAndShowTheirResiduals) {
    TfrmZamiana& w = open();
    showActive();
    auto* button = w.findChild<ControlPointsButton*>(QStringLiteral("PunktyBtn"));
    ASSERT_NE(button, nullptr);
    int entered = 0;
    QObject::connect(button, &ControlPointsButton::valuesEntered, [&entered] { ++entered; });
    EXPECT_EQ(button->text(), QStringLiteral("Z punktów…"));
    w.Obrocbtn->setEnabled(false);

    const MoveParameters expected =
        RoundedForEntry(FitControlPoints(kThreePairsAsNumbers).parameters);
    const ResidualSummary expectedResiduals = ControlPointResiduals(kThreePairsAsNumbers, expected);
    ModalScript script;
    script.Then([&](QDialog& dialog) {
        auto& d = dynamic_cast<ControlPointsDialog&>(dialog);
        QPushButton* ok = d.Przyciski->button(QDialogButtonBox::Ok);
        EXPECT_FALSE(ok->isEnabled()) << "nothing to fit yet";
        for (int row = 0; row < kThreePairs.size(); ++row) {
            TypePair(*d.Tabela, row, kThreePairs[row]);
        }
        EXPECT_EQ(d.Tabela->rowCount(), 4) << "an empty row waits at the end";
        ASSERT_TRUE(d.fittedEntry());
        EXPECT_TRUE(ok->isEnabled());
        // Residuals per row, the worst row marked, RMS and the scale check.
        for (int row = 0; row < 3; ++row) {
            const ControlPointResidual& r = expectedResiduals.residuals[row];
            EXPECT_EQ(d.Tabela->item(row, ControlPointsDialog::ColVx)->text(),
                      ToLocalDecimal(QString::number(r.vx, 'f', 3)));
            EXPECT_EQ(d.Tabela->item(row, ControlPointsDialog::ColVy)->text(),
                      ToLocalDecimal(QString::number(r.vy, 'f', 3)));
            EXPECT_EQ(d.Tabela->item(row, ControlPointsDialog::ColV)->text(),
                      ToLocalDecimal(QString::number(r.length, 'f', 3)));
        }
        EXPECT_GT(expectedResiduals.largest, 0.005);
        const int worst = expectedResiduals.worst;
        EXPECT_EQ(d.Tabela->item(worst, ControlPointsDialog::ColName)->background().color(),
                  ControlPointsDialog::WorstRowColor());
        EXPECT_NE(
            d.Tabela->item((worst + 1) % 3, ControlPointsDialog::ColName)->background().color(),
            ControlPointsDialog::WorstRowColor());
        EXPECT_TRUE(d.RmsLbl->text().contains(QStringLiteral("(wiersz %1)").arg(worst + 1)))
            << d.RmsLbl->text().toStdString();
        EXPECT_TRUE(d.WynikLbl->text().contains(EntryText(expected.angleDegrees, 9)))
            << d.WynikLbl->text().toStdString();
        EXPECT_TRUE(d.SkalaLbl->text().contains(QStringLiteral("ppm")));

        // Switching the worst row off takes it out of the fit: two exact
        // pairs remain.
        d.Tabela->item(worst, ControlPointsDialog::ColName)->setCheckState(Qt::Unchecked);
        EXPECT_EQ(d.residuals().used, 2);
        EXPECT_EQ(d.residuals().largest, 0.0);
        d.Tabela->item(worst, ControlPointsDialog::ColName)->setCheckState(Qt::Checked);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(script.handled(), 1);

    EXPECT_EQ(w.xed->text(), EntryText(expected.dx, 3));
    EXPECT_EQ(w.yed->text(), EntryText(expected.dy, 3));
    EXPECT_EQ(w.kated->text(), EntryText(expected.angleDegrees, 9));
    EXPECT_NEAR(double(w.kated->value()), 90.0, 0.05);
    EXPECT_EQ(double(w.xed->value()), double(expected.dx));
    EXPECT_EQ(double(w.kated->value()), double(expected.angleDegrees));
    EXPECT_TRUE(w.Obrocbtn->isEnabled());
    // What a picture of the fit would draw.
    EXPECT_EQ(entered, 1);
    ASSERT_TRUE(button->lastFit());
    ASSERT_EQ(button->lastFit()->points.size(), 3u);
    EXPECT_EQ(button->lastFit()->points[2].X, -120.03);
    EXPECT_EQ(RoundedForEntry(button->lastFit()->parameters).dx, expected.dx);
}

TEST_F(MainWindowTest, ThePivotTabGivesTheShiftOfATurnAboutThePoint) {
    TfrmZamiana& w = open();
    showActive();
    ModalScript script;
    script.Then([&](QDialog& dialog) {
        auto& d = dynamic_cast<ControlPointsDialog&>(dialog);
        d.Zakladki->setCurrentIndex(1);
        for (const auto& [edit, text] :
             {std::pair{d.KatEd, "90"}, std::pair{d.X0Ed, "100"}, std::pair{d.Y0Ed, "200"}}) {
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromLatin1(text));
        }
        EXPECT_TRUE(d.ObrotLbl->text().contains(QStringLiteral("dX = 100 m")))
            << d.ObrotLbl->text().toStdString();
        EXPECT_TRUE(d.ObrotLbl->text().contains(QStringLiteral("dY = -300 m")));
        QTest::mouseClick(d.Przyciski->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("PunktyBtn")), Qt::LeftButton);
    EXPECT_EQ(w.xed->text(), QStringLiteral("100"));
    EXPECT_EQ(w.yed->text(), QStringLiteral("-300"));
    EXPECT_EQ(w.kated->text(), QStringLiteral("90"));
    EXPECT_FALSE(w.findChild<ControlPointsButton*>(QStringLiteral("PunktyBtn"))->lastFit());
}

TEST_F(MainWindowTest, CancelLeavesTheBoxesAlone) {
    TfrmZamiana& w = open();
    w.xed->setText(QStringLiteral("7"));
    ModalScript script;
    script.Then([&](QDialog& dialog) {
        auto& d = dynamic_cast<ControlPointsDialog&>(dialog);
        d.setPairs(kThreePairsAsNumbers);
        d.reject();
    });
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("PunktyBtn")), Qt::LeftButton);
    EXPECT_EQ(w.xed->text(), QStringLiteral("7"));
}

TEST_F(MainWindowTest, SourcePositionsComeFromTheProjectsEmitters) {
    const QString file = project(QStringLiteral("emitory.tavrin"));
    TfrmZamiana& w = open({file});
    ModalScript script;
    script
        .Then([&](QDialog& dialog) {
            auto& d = dynamic_cast<ControlPointsDialog&>(dialog);
            ASSERT_TRUE(d.ZProjektuBtn->isEnabled());
            d.Tabela->setCurrentCell(0, ControlPointsDialog::ColX);
            QTest::mouseClick(d.ZProjektuBtn, Qt::LeftButton);  // the chooser follows
            EXPECT_EQ(d.Tabela->item(0, ControlPointsDialog::ColName)->text(),
                      QStringLiteral("Wentylator ściany"));
            EXPECT_EQ(d.pairs().size(), 0u) << "the target is still to be typed";
            EXPECT_EQ(d.Tabela->item(0, ControlPointsDialog::ColX)->text().replace(',', '.'),
                      QStringLiteral("-150.25"));
            EXPECT_EQ(d.Tabela->item(0, ControlPointsDialog::ColY)->text(), QStringLiteral("0"));
            EXPECT_FALSE(w.IBase->attached()) << "the project is left free";
            d.reject();
        })
        .Then([](QDialog& chooser) {
            auto* list = chooser.findChild<QListWidget*>(QStringLiteral("Lista"));
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->count(), 3);
            EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("Komin kotłowni")));
            list->setCurrentRow(1);
            chooser.accept();
        });
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("PunktyBtn")), Qt::LeftButton);
    EXPECT_EQ(script.handled(), 2);
    EXPECT_TRUE(boxes.asked.isEmpty());
}

// "Zapisz…" never replaces the window's project, whatever name leads to it.
TEST_F(MainWindowTest, SavedPointsNeverReplaceTheProject) {
    const QString file = project(QStringLiteral("emitory.tavrin"));
    const QString link = QFileInfo(file).path() + QStringLiteral("/punkty.txt");
    ASSERT_TRUE(QFile::link(file, link));
    QFile projectFile(file);
    ASSERT_TRUE(projectFile.open(QIODevice::ReadOnly));
    const QByteArray before = projectFile.readAll();
    projectFile.close();
    TfrmZamiana& w = open({file});
    ModalScript script;
    script.Then([&](QDialog& dialog) {
        auto& d = dynamic_cast<ControlPointsDialog&>(dialog);
        d.setPairs(kThreePairsAsNumbers);
        EXPECT_FALSE(d.saveFile(link));
        EXPECT_FALSE(d.saveFile(file));
        d.reject();
    });
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("PunktyBtn")), Qt::LeftButton);
    EXPECT_EQ(script.handled(), 1);
    const QList<BoxRequest> shown = boxesOfKind(BoxRequest::Kind::Message);
    ASSERT_EQ(shown.size(), 2) << boxes.asked.size();
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("plik projektu")))
        << shown[0].text.toStdString();
    ASSERT_TRUE(projectFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(projectFile.readAll(), before);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// A server's project is read from its server: with none at the address, the
// box names the server instead of a missing file.
TEST_F(MainWindowTest, SourcePositionsOfAServersProjectComeFromTheServer) {
    const QString file = project(QStringLiteral("emitory.tavrin"));
    TfrmZamiana& w = open();
    w.fnEd->setText(QStringLiteral("127.0.0.1/1:") + file);
    ModalScript script;
    script.Then([&](QDialog& dialog) {
        auto& d = dynamic_cast<ControlPointsDialog&>(dialog);
        QTest::mouseClick(d.ZProjektuBtn, Qt::LeftButton);
        d.reject();
    });
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("PunktyBtn")), Qt::LeftButton);
    EXPECT_EQ(script.handled(), 1);
    const QList<BoxRequest> shown = boxesOfKind(BoxRequest::Kind::Message);
    ASSERT_EQ(shown.size(), 1) << boxes.asked.size();
    EXPECT_EQ(shown[0].caption, QStringLiteral("Błąd podczas odczytu emitorów"));
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("127.0.0.1/1 jest nieosiągalny")))
        << shown[0].text.toStdString();
    EXPECT_FALSE(w.IBase->attached());
}

TEST(ControlPointsDialogTest, PastedSpreadsheetRowsAndFiles) {
    ControlPointsDialog d;
    d.pasteText(
        QStringLiteral("nazwa\tx\ty\tX\tY\n"
                       "E1\t120,00\t45,50\t5512340,12\t7498221,87\n"
                       "E2\t310,25\t60,75\t5512530,37\t7498237,12\n"));
    std::vector<ControlPoint> pairs = d.pairs();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].name, QStringLiteral("E2"));
    EXPECT_EQ(pairs[1].X, 5512530.37);
    ASSERT_TRUE(d.fit());

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("punkty.txt"));
    d.Tabela->item(0, ControlPointsDialog::ColName)->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(d.saveFile(file));
    ControlPointsDialog other;
    ASSERT_TRUE(other.loadFile(file));
    ASSERT_EQ(other.pairs().size(), 2u);
    EXPECT_EQ(other.pairs()[0].x, 120.0);
    EXPECT_EQ(other.pairs()[1].Y, 7498237.12);
}

TEST(ControlPointsDialogTest, BadCellsAndBadPastesAreShownNotGuessed) {
    test::BoxRecorder boxes;
    ControlPointsDialog d;
    d.setPairs(kThreePairsAsNumbers);
    d.Tabela->item(1, ControlPointsDialog::ColTargetX)->setText(QStringLiteral("-2O"));
    EXPECT_EQ(d.pairs().size(), 2u);
    EXPECT_TRUE(d.RmsLbl->text().contains(QStringLiteral("wiersz 2: „-2O” nie jest liczbą")))
        << d.RmsLbl->text().toStdString();
    d.pasteText(QStringLiteral("1 2 3\n"));
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_TRUE(boxes.asked[0].text.contains(QStringLiteral("Wiersz 1")));
    // Targets 1 part in 1000 further apart than the sources: the scale check warns.
    d.setPairs({{{}, 0, 0, 10, 10}, {{}, 100, 0, 110.1, 10}, {{}, 0, 100, 10, 110.1}});
    ASSERT_TRUE(d.fit());
    EXPECT_TRUE(d.SkalaLbl->text().contains(QStringLiteral("1000,0 ppm")) ||
                d.SkalaLbl->text().contains(QStringLiteral("1000.0 ppm")))
        << d.SkalaLbl->text().toStdString();
    EXPECT_TRUE(d.SkalaLbl->text().contains(QStringLiteral("sprawdź punkty")));
    d.setPairs({{{}, 0, 0, 10, 10}, {{}, 100, 0, 110.001, 10}, {{}, 0, 100, 10, 110.001}});
    EXPECT_FALSE(d.SkalaLbl->text().contains(QStringLiteral("sprawdź punkty")))
        << d.SkalaLbl->text().toStdString();
    // Two rows at one place cannot give an angle.
    d.setPairs({{{}, 1, 2, 3, 4}, {{}, 1, 2, 5, 6}});
    EXPECT_FALSE(d.fit());
    EXPECT_TRUE(d.WynikLbl->text().contains(QStringLiteral("tym samym miejscu")));
    EXPECT_FALSE(d.Przyciski->button(QDialogButtonBox::Ok)->isEnabled());
}

}  // namespace
}  // namespace obroty
