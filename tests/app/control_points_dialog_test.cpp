/*
 * Tests of the control-points dialog, both as the main window opens it and on a dialog of its own.
 * Window tests click the button named PunktyBtn; the dialog runs modally, and ModalScript hands
 * each dialog shown, in order, to the next queued handler, which must close it before the click
 * returns. Cells are filled through real keystrokes by TypeInto and TypePair, and FileChoices
 * replaces the dialog's file chooser with a queue of answers for as long as it lives. The cases
 * cover the fitted values reaching the window's boxes, residual display, emitters read from a
 * project, refusal to save over the project, keeping state across openings, the save question on
 * closing, file dialog folders, undo, pasting and bad input.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <deque>
#include <optional>

#include "app/control_points_button.h"
#include "app/control_points_dialog.h"
#include "main_window_fixture.h"
#include "modal_script.h"
#include "numbers/decimal_separator.h"
#include "numbers/widgets/floatedit.h"
#include "test_files.h"

namespace obroty {
namespace {

using test::MainWindowTest;
using test::ModalScript;

// Types text into a cell as a user does: open the cell's editor, type, Tab.
void TypeInto(QTableWidget& table, int row, int column, const QString& text) {
    // The index comes from the model so that indexWidget can report an editor already open on this
    // exact cell.
    const QModelIndex index = table.model()->index(row, column);
    // Tab out of the previous cell has opened this one already.
    if (table.indexWidget(index) == nullptr) {
        // Making the cell current before editing means the Tab at the end moves on from this cell,
        // so the next call for the following column finds its editor already open.
        table.setCurrentCell(row, column);
        table.editItem(table.item(row, column));
    }
    auto* editor = qobject_cast<QLineEdit*>(table.indexWidget(index));
    // An ASSERT inside a void helper returns only from the helper; the test is marked failed, but
    // the caller goes on.
    ASSERT_NE(editor, nullptr) << "no editor at " << row << ", " << column;
    // Selecting first makes the typed text replace what the cell held, e.g. "A1" over "A", instead
    // of being appended to it.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    // The Tab commits the editor's text to the item; without it the dialog would not see the
    // change while the cell stays in edit.
    QTest::keyClick(editor, Qt::Key_Tab);
}

// Fills the row's columns from the first in order, so the entries must be given in the table's
// column order; a row of kThreePairs gives five.
void TypePair(QTableWidget& table, int row, const QStringList& cells) {
    for (int column = 0; column < cells.size(); ++column) {
        TypeInto(table, row, column, cells[column]);
    }
}

// Answers the control-points dialog's file dialogs from a queue (nothing
// chosen when it runs dry) and records what each was asked.
class FileChoices {
public:
    // SetFileChooser returns the chooser it replaces; it is kept so the destructor can put it back
    // for later tests.
    FileChoices() {
        previous_ = ControlPointsDialog::SetFileChooser(
            [this](const ControlPointsDialog::FileRequest& request) -> std::optional<QString> {
                // Each request is recorded before it is answered, so a test can also count the
                // dialogs that got nothing.
                asked.push_back(request);
                // An empty queue answers as a user who closes the dialog without choosing.
                if (answers.empty()) {
                    return std::nullopt;
                }
                // Answers are used front first, one per dialog: with {points, nullopt}, the first
                // dialog gets points and the second gets nothing.
                std::optional<QString> answer = answers.front();
                answers.pop_front();
                return answer;
            });
    }
    // Restores the earlier chooser. Copying is disabled because the installed chooser captures
    // this one object's address.
    ~FileChoices() { ControlPointsDialog::SetFileChooser(std::move(previous_)); }
    FileChoices(const FileChoices&) = delete;
    FileChoices& operator=(const FileChoices&) = delete;

    // Every request in the order the dialog made it.
    std::vector<ControlPointsDialog::FileRequest> asked;
    // Queued answers; a nullopt entry stands for no file chosen.
    std::deque<std::optional<QString>> answers;

private:
    ControlPointsDialog::FileChooser previous_;
};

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
    // Each window test takes its window from the fixture's open().
    TfrmZamiana& w = open();
    showActive();
    auto* button = w.findChild<ControlPointsButton*>(QStringLiteral("PunktyBtn"));
    ASSERT_NE(button, nullptr);
    int entered = 0;
    // Counts valuesEntered; a single OK must emit it exactly once.
    QObject::connect(button, &ControlPointsButton::valuesEntered, [&entered] { ++entered; });
    EXPECT_EQ(button->text(), QStringLiteral("Z punktów…"));
    // Disabled first, so the later check that it is enabled shows that accepting the dialog
    // enabled it.
    w.Obrocbtn->setEnabled(false);

    // Expected values come from the same fit and rounding functions, so this test checks the
    // dialog's wiring and display rather than the fit's arithmetic.
    const MoveParameters expected =
        RoundedForEntry(FitControlPoints(kThreePairsAsNumbers).parameters);
    const ResidualSummary expectedResiduals = ControlPointResiduals(kThreePairsAsNumbers, expected);
    ModalScript script;
    // The handler runs while the click below waits in the dialog's modal loop; the OK click at its
    // end closes the dialog and lets that click return.
    script.Then([&](QDialog& dialog) {
        auto& d = dynamic_cast<ControlPointsDialog&>(dialog);
        QPushButton* ok = d.Przyciski->button(QDialogButtonBox::Ok);
        // OK stays disabled until the table gives a fit.
        EXPECT_FALSE(ok->isEnabled()) << "nothing to fit yet";
        for (int row = 0; row < kThreePairs.size(); ++row) {
            TypePair(*d.Tabela, row, kThreePairs[row]);
        }
        // Four rows after three typed pairs: a fresh empty row follows the last filled one.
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
        // The third pair is 3 cm off, so the largest residual is above 5 mm and there is a worst
        // row to mark.
        EXPECT_GT(expectedResiduals.largest, 0.005);
        const int worst = expectedResiduals.worst;
        // Only the worst row's name cell carries WorstRowColor; the row after it, wrapping round
        // at three, must not.
        EXPECT_EQ(d.Tabela->item(worst, ControlPointsDialog::ColName)->background().color(),
                  ControlPointsDialog::WorstRowColor());
        EXPECT_NE(
            d.Tabela->item((worst + 1) % 3, ControlPointsDialog::ColName)->background().color(),
            ControlPointsDialog::WorstRowColor());
        // The RMS label names the worst row counting from one, e.g. index 2 shows "(wiersz 3)".
        EXPECT_TRUE(d.RmsLbl->text().contains(QStringLiteral("(wiersz %1)").arg(worst + 1)))
            << d.RmsLbl->text().toStdString();
        // The angle is shown with nine decimals, as the window's box will get it.
        EXPECT_TRUE(d.WynikLbl->text().contains(EntryText(expected.angleDegrees, 9)))
            << d.WynikLbl->text().toStdString();
        EXPECT_TRUE(d.SkalaLbl->text().contains(QStringLiteral("ppm")));

        // Switching the worst row off takes it out of the fit: two exact
        // pairs remain.
        d.Tabela->item(worst, ControlPointsDialog::ColName)->setCheckState(Qt::Unchecked);
        // Two pairs determine shift and angle exactly, so with only two used the largest residual
        // is exactly zero.
        EXPECT_EQ(d.residuals().used, 2);
        EXPECT_EQ(d.residuals().largest, 0.0);
        // Switched back on before OK, so the boxes receive the three-pair fit that expected holds.
        d.Tabela->item(worst, ControlPointsDialog::ColName)->setCheckState(Qt::Checked);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    // One dialog must have come and been handled by the single scripted handler.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(script.handled(), 1);

    // Shifts go into the boxes with three decimals, the angle with nine.
    EXPECT_EQ(w.xed->text(), EntryText(expected.dx, 3));
    EXPECT_EQ(w.yed->text(), EntryText(expected.dy, 3));
    EXPECT_EQ(w.kated->text(), EntryText(expected.angleDegrees, 9));
    // A quarter turn, within 0.05 degrees once the 3 cm error is spread over the fit.
    EXPECT_NEAR(double(w.kated->value()), 90.0, 0.05);
    EXPECT_EQ(double(w.xed->value()), double(expected.dx));
    EXPECT_EQ(double(w.kated->value()), double(expected.angleDegrees));
    // Accepting a fit enables the action button again.
    EXPECT_TRUE(w.Obrocbtn->isEnabled());
    // What a picture of the fit would draw.
    EXPECT_EQ(entered, 1);
    // lastFit keeps every point, the one 3 cm off included, with the parameters before rounding.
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
        // Index 1 is the pivot tab: an angle and a pivot point give the shift directly, with no
        // fit.
        d.Zakladki->setCurrentIndex(1);
        for (const auto& [edit, text] :
             {std::pair{d.KatEd, "90"}, std::pair{d.X0Ed, "100"}, std::pair{d.Y0Ed, "200"}}) {
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromLatin1(text));
        }
        // The label's shift is passed to the window's boxes unchanged, as the checks after the
        // click show.
        EXPECT_TRUE(d.ObrotLbl->text().contains(QStringLiteral("dX = 100 m")))
            << d.ObrotLbl->text().toStdString();
        EXPECT_TRUE(d.ObrotLbl->text().contains(QStringLiteral("dY = -300 m")));
        QTest::mouseClick(d.Przyciski->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("PunktyBtn")), Qt::LeftButton);
    EXPECT_EQ(w.xed->text(), QStringLiteral("100"));
    EXPECT_EQ(w.yed->text(), QStringLiteral("-300"));
    EXPECT_EQ(w.kated->text(), QStringLiteral("90"));
    // A result from the pivot tab leaves no fit behind.
    EXPECT_FALSE(w.findChild<ControlPointsButton*>(QStringLiteral("PunktyBtn"))->lastFit());
}

TEST_F(MainWindowTest, CancelLeavesTheBoxesAlone) {
    TfrmZamiana& w = open();
    w.xed->setText(QStringLiteral("7"));
    ModalScript script;
    script.Then([&](QDialog& dialog) {
        auto& d = dynamic_cast<ControlPointsDialog&>(dialog);
        // Pairs that would give a fit are set, yet rejecting must leave the box's 7 untouched.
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
            // The button is enabled because the window has a project file.
            ASSERT_TRUE(d.ZProjektuBtn->isEnabled());
            TypePair(*d.Tabela, 0, kThreePairs[0]);
            // With the first row current, the emitter still gets a row of its
            // own, named after it.
            d.Tabela->setCurrentCell(0, ControlPointsDialog::ColX);
            // This click opens a second modal dialog, handled by the script's next step; the
            // checks below run after that step has picked row 1 and accepted.
            QTest::mouseClick(d.ZProjektuBtn, Qt::LeftButton);  // the chooser follows
            // Rows are A, the emitter, then the empty row.
            ASSERT_EQ(d.Tabela->rowCount(), 3) << "a new row, and the empty one after it";
            EXPECT_EQ(d.Tabela->item(0, ControlPointsDialog::ColName)->text(), QStringLiteral("A"));
            EXPECT_EQ(d.Tabela->item(0, ControlPointsDialog::ColX)->text(), QStringLiteral("0"));
            EXPECT_EQ(d.Tabela->item(1, ControlPointsDialog::ColName)->text(),
                      QStringLiteral("Wentylator ściany"));
            // pairs() counts only complete rows, and the emitter row has its source coordinates
            // only.
            EXPECT_EQ(d.pairs().size(), 1u) << "the target is still to be typed";
            // Comparing with '.' lets the check hold under either decimal separator.
            EXPECT_EQ(d.Tabela->item(1, ControlPointsDialog::ColX)->text().replace(',', '.'),
                      QStringLiteral("-150.25"));
            EXPECT_EQ(d.Tabela->item(1, ControlPointsDialog::ColY)->text(), QStringLiteral("0"));
            // The cursor moves to the emitter row's target X, ready for typing the target.
            EXPECT_EQ(d.Tabela->currentRow(), 1);
            EXPECT_EQ(d.Tabela->currentColumn(), ControlPointsDialog::ColTargetX);
            EXPECT_FALSE(w.IBase->attached()) << "the project is left free";
            d.reject();
        })
        .Then([](QDialog& chooser) {
            auto* list = chooser.findChild<QListWidget*>(QStringLiteral("Lista"));
            ASSERT_NE(list, nullptr);
            // The project has three emitters, listed in the chooser.
            ASSERT_EQ(list->count(), 3);
            EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("Komin kotłowni")));
            list->setCurrentRow(1);
            chooser.accept();
        });
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("PunktyBtn")), Qt::LeftButton);
    EXPECT_EQ(script.handled(), 2);
    // Reading the emitters shows no box.
    EXPECT_TRUE(boxes.asked.isEmpty());
}

// "Zapisz…" never replaces the window's project, whatever name leads to it.
TEST_F(MainWindowTest, SavedPointsNeverReplaceTheProject) {
    const QString file = project(QStringLiteral("emitory.tavrin"));
    const QString link = QFileInfo(file).path() + QStringLiteral("/punkty.txt");
    // The link sits beside the project and leads to it, so the refusal must follow links, not
    // compare names.
    ASSERT_TRUE(QFile::link(file, link));
    QFile projectFile(file);
    ASSERT_TRUE(projectFile.open(QIODevice::ReadOnly));
    // The project's bytes are read first so that any write to it shows at the end.
    const QByteArray before = projectFile.readAll();
    projectFile.close();
    TfrmZamiana& w = open({file});
    ModalScript script;
    script.Then([&](QDialog& dialog) {
        auto& d = dynamic_cast<ControlPointsDialog&>(dialog);
        d.setPairs(kThreePairsAsNumbers);
        // Both the link and the file itself are refused.
        EXPECT_FALSE(d.saveFile(link));
        EXPECT_FALSE(d.saveFile(file));
        d.reject();
    });
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("PunktyBtn")), Qt::LeftButton);
    EXPECT_EQ(script.handled(), 1);
    const QList<BoxRequest> shown = boxesOfKind(BoxRequest::Kind::Message);
    // One message per refusal.
    ASSERT_EQ(shown.size(), 2) << boxes.asked.size();
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("plik projektu")))
        << shown[0].text.toStdString();
    ASSERT_TRUE(projectFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(projectFile.readAll(), before);
    // The link is still a link: saving did not replace it with a file.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// A server's project is read from its server: with none at the address, the
// box names the server instead of a missing file.
TEST_F(MainWindowTest, SourcePositionsOfAServersProjectComeFromTheServer) {
    const QString file = project(QStringLiteral("emitory.tavrin"));
    TfrmZamiana& w = open();
    // A server prefix at which the test expects nothing to answer.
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
    // The box names the emitter read and, below, the unreachable server instead of a missing file.
    EXPECT_EQ(shown[0].caption, QStringLiteral("Błąd podczas odczytu emitorów"));
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("127.0.0.1/1 jest nieosiągalny")))
        << shown[0].text.toStdString();
    // A failed read leaves the connection detached.
    EXPECT_FALSE(w.IBase->attached());
}

// The dialog is the same one at every opening while the window lives: the
// pairs, the rows switched off and the pivot tab are there again whether it
// was left with Esc, "Anuluj" or OK.
TEST_F(MainWindowTest, PairsRowStatesAndThePivotSurviveClosingAndReopening) {
    TfrmZamiana& w = open();
    showActive();
    auto* button = w.findChild<ControlPointsButton*>(QStringLiteral("PunktyBtn"));
    // ASSERT inside this lambda returns only from the lambda; the handler calling it goes on.
    const auto expectKept = [](ControlPointsDialog& d) {
        const std::vector<ControlPoint> pairs = d.pairs();
        ASSERT_EQ(pairs.size(), 3u);
        EXPECT_EQ(pairs[1].name, QStringLiteral("B"));
        EXPECT_EQ(pairs[2].X, -120.03);
        EXPECT_FALSE(pairs[1].enabled);
        EXPECT_TRUE(pairs[0].enabled);
        EXPECT_EQ(d.KatEd->text(), QStringLiteral("30"));
        EXPECT_EQ(d.X0Ed->text(), QStringLiteral("5"));
    };
    ModalScript script;
    script
        .Then([&](QDialog& dialog) {
            auto& d = dynamic_cast<ControlPointsDialog&>(dialog);
            for (int row = 0; row < kThreePairs.size(); ++row) {
                TypePair(*d.Tabela, row, kThreePairs[row]);
            }
            // Row 1, pair B, is switched off; expectKept checks it stays off.
            d.Tabela->item(1, ControlPointsDialog::ColName)->setCheckState(Qt::Unchecked);
            d.Zakladki->setCurrentIndex(1);
            for (const auto& [edit, text] : {std::pair{d.KatEd, "30"}, std::pair{d.X0Ed, "5"}}) {
                edit->selectAll();
                QTest::keyClicks(edit, QString::fromLatin1(text));
            }
            // Back on the pairs tab before Esc; the final check expects the pairs' fit from the
            // later OK.
            d.Zakladki->setCurrentIndex(0);
            QTest::keyClick(&d, Qt::Key_Escape);
        })
        .Then([&](QDialog& dialog) {
            auto& d = dynamic_cast<ControlPointsDialog&>(dialog);
            expectKept(d);
            QTest::mouseClick(d.Przyciski->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        })
        .Then([&](QDialog& dialog) {
            auto& d = dynamic_cast<ControlPointsDialog&>(dialog);
            expectKept(d);
            QTest::mouseClick(d.Przyciski->button(QDialogButtonBox::Ok), Qt::LeftButton);
        })
        .Then([&](QDialog& dialog) {
            auto& d = dynamic_cast<ControlPointsDialog&>(dialog);
            expectKept(d);
            d.reject();
        });
    // Four clicks, one for each scripted step in turn.
    for (int opening = 0; opening < 4; ++opening) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(script.handled(), 4);
    // The fit of the two pairs left on went into the boxes.
    EXPECT_NEAR(double(w.kated->value()), 90.0, 1e-6);
}

// Closing the window offers to save pairs that were typed or pasted; pairs
// loaded from a file and not changed since are not asked about. Choosing to
// save and then not picking a file keeps the window open.
TEST_F(MainWindowTest, ClosingOffersToSaveTypedPairsOnly) {
    const QString points = path(QStringLiteral("punkty.txt"));
    // Two pairs loaded from a file; the first case leaves them unchanged and so must not be asked
    // about.
    test::WriteFile(points, "A 0 0 -20 10\nB 100 0 -20 110\n");
    const QString saved = path(QStringLiteral("zapisane.txt"));
    struct Case {
        const char* what;
        std::function<void(ControlPointsDialog&)> fill;
        // Result codes for the boxes, answered in order.
        std::vector<int> answers;  // to the boxes, in order
        bool chooseFile;           // in the save dialog, if it opens
        bool asked;
        bool closed;
        bool endSignal = false;  // closed by SIGTERM or the like
    };
    // Six cases; those that leave endSignal out close the window normally.
    const Case cases[] = {
        {"loaded",
         [&](ControlPointsDialog& d) { ASSERT_TRUE(d.loadFile(points)); },
         {},
         false,
         false,
         true},
        {"loaded, then a cell changed",
         [&](ControlPointsDialog& d) {
             ASSERT_TRUE(d.loadFile(points));
             TypeInto(*d.Tabela, 0, ControlPointsDialog::ColName, QStringLiteral("A1"));
         },
         {BoxResultNo},
         false,
         true,
         true},
        {"pasted, not saved",
         [&](ControlPointsDialog& d) { d.pasteText(QStringLiteral("A 0 0 -20 10\n")); },
         {BoxResultNo},
         false,
         true,
         true},
        {"typed, saved on closing",
         [&](ControlPointsDialog& d) { TypePair(*d.Tabela, 0, kThreePairs[0]); },
         {BoxResultYes},
         true,
         true,
         true},
        {"typed, the window closed by an end signal",
         [&](ControlPointsDialog& d) { TypePair(*d.Tabela, 0, kThreePairs[0]); },
         {},
         false,
         false,
         true,
         true},
        {"typed, no file chosen",
         [&](ControlPointsDialog& d) { TypePair(*d.Tabela, 0, kThreePairs[0]); },
         {BoxResultYes},
         false,
         true,
         false},
    };
    // Each case gets a fresh window, a cleared box record and its own answers, so no case sees
    // another's state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(saved);
        boxes.asked.clear();
        boxes.answers.assign(c.answers.begin(), c.answers.end());
        TfrmZamiana& w = open();
        showActive();
        FileChoices files;
        // One file answer: the save target when a file is to be chosen, otherwise nothing, as a
        // cancelled save dialog.
        files.answers.push_back(c.chooseFile ? std::optional(saved) : std::nullopt);
        ModalScript script;
        // The dialog is only filled and rejected; the question comes when the window is closed
        // below.
        script.Then([&](QDialog& dialog) {
            c.fill(dynamic_cast<ControlPointsDialog&>(dialog));
            dialog.reject();
        });
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("PunktyBtn")), Qt::LeftButton);
        // An end signal closes without the question: the typed case answers nothing and is still
        // closed.
        if (c.endSignal) {
            w.EndProgram();
        } else {
            w.close();
        }
        // The save dialog opens only after a Yes; && keeps front() from being called on the empty
        // answers of cases never asked.
        const bool saveAsked = c.asked && c.answers.front() == BoxResultYes;
        ASSERT_EQ(files.asked.size(), saveAsked ? 1u : 0u);
        if (saveAsked) {
            EXPECT_TRUE(files.asked[0].save);
        }
        const QList<BoxRequest> questions = boxesOfKind(BoxRequest::Kind::Question);
        ASSERT_EQ(questions.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_TRUE(questions[0].text.contains(QStringLiteral("Zapisać punkty do pliku?")))
                << questions[0].text.toStdString();
        }
        // "typed, no file chosen" answers Yes, gets no file and so must leave the window visible.
        EXPECT_EQ(!w.isVisible(), c.closed);
        // The file exists only in the case where one was chosen.
        EXPECT_EQ(QFileInfo::exists(saved), c.chooseFile);
        // The fixture's close() tidies up before the next case opens its window.
        close();
    }
}

// The file dialogs open in the folder of the project in the file box, and
// after a file has been chosen in the folder last used.
TEST_F(MainWindowTest, PointFileDialogsOpenInTheProjectsFolderThenTheLastOneUsed) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("projekty")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("pomiary")));
    const QString projectFile = project(QStringLiteral("projekty/zakład.tavrin"));
    const QString points = path(QStringLiteral("pomiary/punkty.txt"));
    test::WriteFile(points, "A 0 0 -20 10\nB 100 0 -20 110\n");
    TfrmZamiana& w = open({projectFile});
    showActive();
    // The working folder differs from the project's, so a passing check shows the folder comes
    // from the project path.
    ASSERT_NE(QDir::currentPath(), path(QStringLiteral("projekty")));
    FileChoices files;
    // The open dialog gets the points file, the save dialog then gets nothing.
    files.answers = {points, std::nullopt};
    ModalScript script;
    script.Then([&](QDialog& dialog) {
        auto& d = dynamic_cast<ControlPointsDialog&>(dialog);
        QTest::mouseClick(d.WczytajBtn, Qt::LeftButton);
        EXPECT_EQ(d.pairs().size(), 2u);
        QTest::mouseClick(d.ZapiszBtn, Qt::LeftButton);
        d.reject();
    });
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("PunktyBtn")), Qt::LeftButton);
    EXPECT_EQ(script.handled(), 1);
    ASSERT_EQ(files.asked.size(), 2u);
    EXPECT_FALSE(files.asked[0].save);
    // First dialog: the project's folder; after a file was chosen in pomiary, the save dialog
    // starts there.
    EXPECT_EQ(files.asked[0].folder, path(QStringLiteral("projekty")));
    EXPECT_TRUE(files.asked[1].save);
    EXPECT_EQ(files.asked[1].folder, path(QStringLiteral("pomiary")));

    // A server's project, or none, gives no folder of its own.
    ControlPointsDialog d;
    // A server path, no project and a project file that does not exist all give an empty folder.
    for (const QString& project : {QStringLiteral("127.0.0.1:") + projectFile, QString(),
                                   path(QStringLiteral("brak.tavrin"))}) {
        d.setProjectSource([project] { return project; });
        EXPECT_EQ(d.fileDialogFolder(), QString()) << project.toStdString();
    }
    // An existing local project gives its own folder.
    d.setProjectSource([&projectFile] { return projectFile; });
    EXPECT_EQ(d.fileDialogFolder(), path(QStringLiteral("projekty")));
}

TEST(ControlPointsDialogTest, CtrlZTakesBackTheTableChangesOneByOne) {
    // Records boxes so the end can show undo never raised one.
    test::BoxRecorder boxes;
    ControlPointsDialog d;
    d.show();
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    // Focus on the table so the Ctrl+Z reaches the table's shortcut.
    const auto undo = [&d] {
        d.Tabela->setFocus();
        QTest::keyClick(d.Tabela, Qt::Key_Z, Qt::ControlModifier);
    };
    TypePair(*d.Tabela, 0, kThreePairs[0]);
    // The paste goes in below A's row, giving three pairs.
    d.Tabela->setCurrentCell(1, ControlPointsDialog::ColName);
    d.pasteText(QStringLiteral("B 100 0 -20 110\nC 0 100 -120,03 10\n"));
    ASSERT_EQ(d.pairs().size(), 3u);
    d.Tabela->item(2, ControlPointsDialog::ColName)->setCheckState(Qt::Unchecked);
    // Row 0 is current, so the remove button takes A and B becomes first.
    d.Tabela->setCurrentCell(0, ControlPointsDialog::ColX);
    QTest::mouseClick(d.UsunBtn, Qt::LeftButton);
    ASSERT_EQ(d.pairs().size(), 2u);
    EXPECT_EQ(d.pairs()[0].name, QStringLiteral("B"));

    // Each undo takes back one change, newest first: removal, switched-off row, paste, last typed
    // cell.
    undo();  // the removal
    ASSERT_EQ(d.pairs().size(), 3u);
    EXPECT_EQ(d.pairs()[0].name, QStringLiteral("A"));
    EXPECT_FALSE(d.pairs()[2].enabled);
    undo();  // the row switched off
    EXPECT_TRUE(d.pairs()[2].enabled);
    undo();  // the paste
    ASSERT_EQ(d.pairs().size(), 1u);
    // Undoing the paste leaves A and the empty row after it.
    EXPECT_EQ(d.Tabela->rowCount(), 2);
    undo();  // the last typed cell: the pair is incomplete again
    EXPECT_EQ(d.pairs().size(), 0u);
    // Only the last typed cell, target Y, was undone; target X keeps its typed value.
    EXPECT_EQ(d.Tabela->item(0, ControlPointsDialog::ColTargetX)->text(), QStringLiteral("-20"));
    // Ten undos are more than enough to take back every typed cell; undo() then returns false.
    for (int i = 0; i < 10; ++i) {
        d.undo();
    }
    EXPECT_TRUE(d.Tabela->item(0, ControlPointsDialog::ColName)->text().isEmpty());
    EXPECT_FALSE(d.undo());
    EXPECT_TRUE(boxes.asked.isEmpty());
}

// Residuals that round to nothing are shown as 0,000, the worst row is
// marked only when its residual is larger than every other one shown, and
// every column is wide enough for what it holds.
TEST(ControlPointsDialogTest, ResidualTableShowsPlainZerosHonestMarksAndWholeCells) {
    struct Case {
        const char* what;
        std::vector<double> lengths;
        std::vector<bool> on;
        int worst;  // as the fit finds it
        int marked;
    };
    // "equal to the millimetre" shows 0.0101 and 0.0099 both as 0,010, so nothing is marked though
    // the fit found row 0; a switched-off larger pair is ignored, so row 1 is marked.
    const Case cases[] = {
        {"every residual zero", {0, 0, 0}, {true, true, true}, 0, -1},
        {"all equal", {0.01, 0.01, 0.01}, {true, true, true}, 0, -1},
        {"equal to the millimetre", {0.0101, 0.0099, 0.002}, {true, true, true}, 0, -1},
        {"one larger", {0.01, 0.03, 0.01}, {true, true, true}, 1, 1},
        {"a larger pair switched off", {0.5, 0.03, 0.01}, {false, true, true}, 1, 1},
        {"one pair", {0.03}, {true}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ControlPoint> points;
        ResidualSummary summary;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            // The last field marks the pair as switched on or off.
            points.push_back({QString(), 0, 0, 0, 0, bool(c.on[i])});
            summary.residuals.push_back({0, 0, c.lengths[i], 0, c.lengths[i]});
            summary.used += c.on[i] ? 1 : 0;
        }
        summary.worst = c.worst;
        // MarkedWorst gives a row index only when the mark is warranted.
        const auto marked = ControlPointsDialog::MarkedWorst(points, summary);
        EXPECT_EQ(marked ? int(*marked) : -1, c.marked);
    }

    ControlPointsDialog d;
    d.show();
    // Exact pairs far from the origin with a long name: every residual is
    // (a rounding's) zero, and none is marked.
    const QString longName = QStringLiteral("E1 Komin kotłowni wschodniej, narożnik");
    // Exact pairs with large target coordinates and a long name test that whole values fit in the
    // columns.
    d.setPairs({{longName, 120.07, 45.51, 5512340.13, 7498221.87},
                {QStringLiteral("E2"), 310.25, 60.75, 5512530.31, 7498237.11},
                {QStringLiteral("E3"), 295.1, 410.4, 5512515.16, 7498586.76}});
    ASSERT_TRUE(d.fit());
    // Lets pending events run before column widths are read.
    QApplication::processEvents();
    for (int row = 0; row < 3; ++row) {
        EXPECT_NE(d.Tabela->item(row, ControlPointsDialog::ColName)->background().color(),
                  ControlPointsDialog::WorstRowColor());
        for (int column = 0; column < ControlPointsDialog::ColumnCount; ++column) {
            const QTableWidgetItem* item = d.Tabela->item(row, column);
            SCOPED_TRACE(item->text().toStdString());
            // Residual columns start at ColVx; a rounding's zero shows as a plain 0,000 or 0.000,
            // never "-0".
            if (column >= ControlPointsDialog::ColVx) {
                EXPECT_EQ(item->text(), ToLocalDecimal(QStringLiteral("0.000")));
            }
            // The name cell also holds a check box, so its indicator width counts toward what that
            // column needs.
            const int box = column == ControlPointsDialog::ColName
                                ? d.Tabela->style()->pixelMetric(QStyle::PM_IndicatorWidth)
                                : 0;
            const int needed = QFontMetrics(item->font()).horizontalAdvance(item->text()) + box;
            // Each column must hold its text, the box where there is one, and 6 px more.
            EXPECT_GE(d.Tabela->columnWidth(column), needed + 6) << "column " << column;
        }
    }
}

TEST(ControlPointsDialogTest, PastedSpreadsheetRowsAndFiles) {
    ControlPointsDialog d;
    // The header line is not taken as a pair, and comma decimals are read, leaving two pairs.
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
    // A switched-off row is still saved: the loaded file gives both pairs back.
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
    // The letter O makes the cell no number; the row drops out of pairs() and the label names row
    // 2 and the cell's text.
    d.Tabela->item(1, ControlPointsDialog::ColTargetX)->setText(QStringLiteral("-2O"));
    EXPECT_EQ(d.pairs().size(), 2u);
    EXPECT_TRUE(d.RmsLbl->text().contains(QStringLiteral("wiersz 2: „-2O” nie jest liczbą")))
        << d.RmsLbl->text().toStdString();
    // A line of three numbers is not a pair; the box names its line, Wiersz 1.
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
    // 110.001 gives 10 ppm, below the warning.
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
