/*
 * Checks the prompt dialog with a remembered-entry combo box in two layers: pure functions that
 * turn a screen size into a scale, count a prompt's lines and compute every size for a scale,
 * width and prompt, and then InputComboText itself, driven through ModalScript. The dialog tests
 * find the live widgets by object name through PartsOf and compare them with InputComboLayoutFor
 * for the same arguments. A layout change therefore only needs its expected table updated.
 * RememberedEntries is process-wide state: InputComboText reads it to fill the drop-down and
 * appends to it when the dialog is accepted, and the fixture empties it around each test.
 */
#include "dialogs/input_combo_text.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "modal_script.h"

namespace obroty {
namespace {

using test::ModalScript;

// Screens up to 1600 x 900 all get the floor of 100; from 1920 x 1080 on, the scale rises,
// doubling from 115 to 230 when both sides double.
TEST(DialogScaleTest, FollowsTheScreenSizeButNeverDropsBelow100) {
    struct Case {
        int width, height, scale;
    };
    const Case cases[] = {
        {800, 600, 100},   {1366, 768, 100},  {1600, 900, 100},  {1920, 1080, 115},
        {1920, 1200, 121}, {2560, 1440, 154}, {3840, 2160, 230},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DialogScaleForScreen(c.width, c.height), c.scale) << c.width << "x" << c.height;
    }
}

// Each of CR, LF and the pair CR LF ends one line, and a trailing terminator adds no empty line.
// LF followed by CR counts as two terminators, so "a\n\rb" has three lines, and an empty prompt
// has none.
TEST(PromptLineCountTest, CountsLinesEndedByCrLfOrCrLf) {
    struct Case {
        const char* prompt;
        int lines;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 1},
        {"a\n", 1},
        {"a\r", 1},
        {"\r\n", 1},
        {"a\rb", 2},
        {"a\r\nb", 2},
        {"a\r\nb\r\n", 2},
        {"a\n\rb", 3},
        {"a\n\nb", 3},
        {"1\n2\r3\r\n4\n5", 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PromptLineCount(QString::fromUtf8(c.prompt)), c.lines) << '"' << c.prompt << '"';
    }
}

// Every size of the dialog for a scale, width 400 and an empty prompt.
struct LayoutCase {
    // Field names follow the checks below: w and m are outerWidth and innerWidth, x is left, lh is
    // labelHeight, g is margin, bvh is bevelHeight, bt is buttonTop, and bw and bh are the
    // button's width and height.
    int scale, font, w, m, x, lh, entryTop, entryHeight, item, outerHeight, g, bvh, bt, bw, bh,
        okLeft, cancelLeft;
};

// The rows fit proportional rounding with halves to even. At S = 115, outerWidth is 400 x 1.15 =
// 460, and innerWidth is 460 less round(460 / 8 = 57.5) = 58, which is 402. labelHeight is
// round(14 x 1.15 x 2 = 32.2) + 2 = 34.
TEST(InputComboLayoutTest, SizesFollowTheScale) {
    const LayoutCase cases[] = {
        // The worked examples: a 1920 x 1080 screen, and the base scale.
        {115, 9, 460, 402, 28, 34, 54, 24, 15, 195, 7, 85, 112, 89, 31, 71, 301},
        {100, 8, 400, 350, 24, 30, 50, 21, 13, 170, 6, 74, 100, 77, 27, 62, 262},
        // Below the automatic range: a smaller dialog.
        {80, 6, 320, 280, 19, 24, 44, 17, 10, 136, 5, 59, 84, 62, 22, 49, 209},
        // Halves go to the even neighbour: 62.5 -> 62 and 7.5 -> 8.
        {125, 10, 500, 438, 30, 37, 57, 26, 16, 212, 8, 92, 120, 96, 34, 77, 327},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "S = " << c.scale);
        const InputComboLayout l = InputComboLayoutFor(c.scale, 400, QString());
        EXPECT_EQ(l.scale, c.scale);
        EXPECT_EQ(l.fontPoints, c.font);
        EXPECT_EQ(l.outerWidth, c.w);
        EXPECT_EQ(l.innerWidth, c.m);
        EXPECT_EQ(l.left, c.x);
        // An empty prompt still lays out two lines, although PromptLineCount gives 0 for it.
        EXPECT_EQ(l.lineCount, 2);
        EXPECT_EQ(l.labelTop, 10);
        EXPECT_EQ(l.labelHeight, c.lh);
        EXPECT_EQ(l.entryTop, c.entryTop);
        EXPECT_EQ(l.entryHeight, c.entryHeight);
        EXPECT_EQ(l.itemHeight, c.item);
        EXPECT_EQ(l.outerHeight, c.outerHeight);
        EXPECT_EQ(l.margin, c.g);
        EXPECT_EQ(l.bevelHeight, c.bvh);
        EXPECT_EQ(l.buttonTop, c.bt);
        EXPECT_EQ(l.buttonWidth, c.bw);
        EXPECT_EQ(l.buttonHeight, c.bh);
        EXPECT_EQ(l.okLeft, c.okLeft);
        EXPECT_EQ(l.cancelLeft, c.cancelLeft);
    }
}

TEST(InputComboLayoutTest, LabelGrowsWithThePromptsLines) {
    // The quotient 14 x S / 100 is multiplied by N before rounding.
    const InputComboLayout five = InputComboLayoutFor(115, 400, QStringLiteral("1\n2\n3\n4\n5"));
    EXPECT_EQ(five.lineCount, 5);
    // 1610 / 100 x 5 is 80.5 in extended precision, and the half goes to even.
    EXPECT_EQ(five.labelHeight, 82);
    // Everything below the label moves down by the label's growth. entryTop stays at labelHeight +
    // 20, and bevel and outer height keep their empty-prompt offsets of 51 and 161 at this scale.
    EXPECT_EQ(five.entryTop, 102);
    EXPECT_EQ(five.bevelHeight, 51 + 82);
    EXPECT_EQ(five.outerHeight, 82 + 161);
    const InputComboLayout one = InputComboLayoutFor(115, 400, QStringLiteral("jedna linia"));
    // A one-line prompt is raised to the same two lines as an empty one.
    EXPECT_EQ(one.lineCount, 2);
    EXPECT_EQ(one.labelHeight, 34);
}

// 1024 x 768 lies in the range held at 100, so a passed-in 80 must not be raised to that floor.
TEST(InputComboLayoutTest, ScaleBelow100IsSmallerThanAnyAutomaticOne) {
    const int automatic = DialogScaleForScreen(1024, 768);
    const InputComboLayout small = InputComboLayoutFor(80, 400, QString());
    const InputComboLayout base = InputComboLayoutFor(automatic, 400, QString());
    EXPECT_LT(small.outerWidth, base.outerWidth);
    EXPECT_LT(small.outerHeight, base.outerHeight);
}

// Parts of the dialog, found by their names.
struct Parts {
    QComboBox* entry;
    QLabel* label;
    QFrame* bevel;
    QPushButton* ok;
    QPushButton* cancel;
};

// A missing child is reported as a failure, and its pointer is left null in the result.
Parts PartsOf(QDialog& dialog) {
    Parts parts{dialog.findChild<QComboBox*>(QStringLiteral("Edit")),
                dialog.findChild<QLabel*>(QStringLiteral("Label")),
                dialog.findChild<QFrame*>(QStringLiteral("Bevel")),
                dialog.findChild<QPushButton*>(QStringLiteral("OKBtn")),
                dialog.findChild<QPushButton*>(QStringLiteral("CancelBtn"))};
    EXPECT_TRUE(parts.entry && parts.label && parts.bevel && parts.ok && parts.cancel);
    return parts;
}

QStringList ItemsOf(const QComboBox& box) {
    QStringList items;
    for (int i = 0; i < box.count(); ++i) {
        items.append(box.itemText(i));
    }
    return items;
}

// RememberedEntries outlives each dialog, so without these clears one test's accepted texts would
// show up as items in the next.
class InputComboTextTest : public testing::Test {
protected:
    void SetUp() override { RememberedEntries.clear(); }
    void TearDown() override { RememberedEntries.clear(); }
};

TEST_F(InputComboTextTest, BuildsTheDialogFromTheLayout) {
    // Mixed CR LF, CR and LF endings give five lines, and the label must show each of them as a
    // plain LF.
    const QString prompt = QStringLiteral("Pierwsza\r\ndruga\rtrzecia\nczwarta\npiąta");
    const InputComboLayout layout = InputComboLayoutFor(80, 400, prompt);
    ASSERT_EQ(layout.lineCount, 5);
    // The preset history must appear as the drop-down's items in order, while the entry shows the
    // text passed in.
    RememberedEntries = {QStringLiteral("stary"), QStringLiteral("starszy")};
    ModalScript script;
    script.Then([&](QDialog& dialog) {
        const Parts p = PartsOf(dialog);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tytuł"));
        EXPECT_EQ(dialog.frameGeometry().size(), QSize(layout.outerWidth, layout.outerHeight));
        EXPECT_EQ(dialog.font().pointSize(), layout.fontPoints);
        EXPECT_EQ(dialog.font().family(), QStringLiteral("Tahoma"));
        EXPECT_EQ(p.label->text(), QStringLiteral("Pierwsza\ndruga\ntrzecia\nczwarta\npiąta"));
        EXPECT_TRUE(p.label->wordWrap());
        EXPECT_EQ(p.label->geometry(),
                  QRect(layout.left, 10, layout.innerWidth, layout.labelHeight));
        EXPECT_EQ(p.entry->geometry(),
                  QRect(layout.left, layout.entryTop, layout.innerWidth, layout.entryHeight));
        EXPECT_TRUE(p.entry->isEditable());
        EXPECT_EQ(p.entry->currentText(), QStringLiteral("początek"));
        EXPECT_EQ(ItemsOf(*p.entry), RememberedEntries);
        // Aligned to the top of the client area, margins left, top and right.
        EXPECT_EQ(p.bevel->geometry(),
                  QRect(layout.margin, layout.margin, dialog.width() - 2 * layout.margin,
                        layout.bevelHeight));
        EXPECT_EQ(p.ok->geometry(),
                  QRect(layout.okLeft, layout.buttonTop, layout.buttonWidth, layout.buttonHeight));
        EXPECT_EQ(p.cancel->geometry(), QRect(layout.cancelLeft, layout.buttonTop,
                                              layout.buttonWidth, layout.buttonHeight));
        EXPECT_EQ(p.ok->text(), QStringLiteral("OK"));
        EXPECT_EQ(p.cancel->text(), QStringLiteral("&Anuluj"));
        EXPECT_TRUE(p.ok->isDefault());
        // The entry box has the focus; Tab goes OK, Cancel, entry box.
        EXPECT_TRUE(p.entry->hasFocus());
        // Focus is moved to OK first, so the Tab order is checked from a known start.
        p.ok->setFocus();
        QTest::keyClick(p.ok, Qt::Key_Tab);
        EXPECT_TRUE(p.cancel->hasFocus());
        QTest::keyClick(p.cancel, Qt::Key_Tab);
        EXPECT_TRUE(p.entry->hasFocus());
        p.cancel->click();
    });
    QString text = QStringLiteral("początek");
    EXPECT_FALSE(InputComboText(QStringLiteral("Tytuł"), prompt, text, 400, 80));
    EXPECT_EQ(script.handled(), 1);
}

// Passing 100 makes the dialog use DialogScale() for the current screen, so its size and font
// match the layout for that scale rather than for 100.
TEST_F(InputComboTextTest, Scale100SelectsTheAutomaticScale) {
    const int automatic = DialogScale();
    const InputComboLayout layout = InputComboLayoutFor(automatic, 400, QString());
    ModalScript script;
    script.Then([&](QDialog& dialog) {
        EXPECT_EQ(dialog.frameGeometry().size(), QSize(layout.outerWidth, layout.outerHeight));
        EXPECT_EQ(dialog.font().pointSize(), layout.fontPoints);
        dialog.reject();
    });
    QString text;
    InputComboText(QStringLiteral("Podaj"), QString(), text, 400, 100);
}

// The ways of leaving the dialog after typing "nowy", and what each returns.
TEST_F(InputComboTextTest, OnlyOkAcceptsAndRemembersTheEntry) {
    struct Case {
        const char* how;
        std::function<void(QDialog&, const Parts&)> leave;
        bool accepted;
    };
    const Case cases[] = {
        {"OK button", [](QDialog&, const Parts& p) { p.ok->click(); }, true},
        {"Enter in the entry box",
         [](QDialog&, const Parts& p) { QTest::keyClick(p.entry->lineEdit(), Qt::Key_Return); },
         true},
        {"Cancel button", [](QDialog&, const Parts& p) { p.cancel->click(); }, false},
        {"Esc",
         [](QDialog&, const Parts& p) { QTest::keyClick(p.entry->lineEdit(), Qt::Key_Escape); },
         false},
        {"close box", [](QDialog& d, const Parts&) { d.close(); }, false},
    };
    // History is reset to one entry for each case, so the expected list shows whether that case
    // appended.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        RememberedEntries = {QStringLiteral("pierwszy")};
        ModalScript script;
        script.Then([&](QDialog& dialog) {
            const Parts p = PartsOf(dialog);
            // Clearing first makes the typed letters replace the preset text instead of being
            // added to it.
            p.entry->lineEdit()->clear();
            QTest::keyClicks(p.entry->lineEdit(), QStringLiteral("nowy"));
            c.leave(dialog, p);
        });
        QString text = QStringLiteral("stary");
        const bool result = InputComboText(QStringLiteral("Podaj"), QString(), text, 400, 80);
        EXPECT_EQ(result, c.accepted);
        // Only acceptance writes the text back and appends it to the end of the history; every
        // other exit leaves both as they were.
        if (c.accepted) {
            EXPECT_EQ(text, QStringLiteral("nowy"));
            EXPECT_EQ(RememberedEntries, QStringList({"pierwszy", "nowy"}));
        } else {
            EXPECT_EQ(text, QStringLiteral("stary"));
            EXPECT_EQ(RememberedEntries, QStringList({"pierwszy"}));
        }
    }
}

// An empty entry that is accepted still returns true and is remembered as an empty string, not
// skipped.
TEST_F(InputComboTextTest, OkWithAnEmptyEntryRemembersAnEmptyText) {
    ModalScript script;
    script.Then([](QDialog& dialog) {
        const Parts p = PartsOf(dialog);
        p.entry->lineEdit()->clear();
        p.ok->click();
    });
    QString text = QStringLiteral("coś");
    EXPECT_TRUE(InputComboText(QStringLiteral("Podaj"), QString(), text, 400, 80));
    EXPECT_EQ(text, QString());
    EXPECT_EQ(RememberedEntries, QStringList({QString()}));
}

// Three scripted answers serve three calls. The first two accept "abc" and "ABC" unchanged, and
// the third records the offered items and picks item 1, "ABC". Texts that differ only in case are
// kept apart, and a repeat is appended again rather than merged.
TEST_F(InputComboTextTest, TheSameTextAcceptedTwiceIsOfferedTwiceOldestFirst) {
    ModalScript script;
    const auto acceptAsItIs = [](QDialog& dialog) { PartsOf(dialog).ok->click(); };
    QStringList offeredThirdTime;
    script.Then(acceptAsItIs).Then(acceptAsItIs).Then([&](QDialog& dialog) {
        const Parts p = PartsOf(dialog);
        offeredThirdTime = ItemsOf(*p.entry);
        p.entry->setCurrentIndex(1);  // pick the second entry from the drop-down
        p.ok->click();
    });
    for (const char* given : {"abc", "ABC", "x"}) {
        QString text = QString::fromLatin1(given);
        EXPECT_TRUE(InputComboText(QStringLiteral("Podaj"), QString(), text, 400, 80));
    }
    EXPECT_EQ(offeredThirdTime, QStringList({"abc", "ABC"}));
    EXPECT_EQ(RememberedEntries, QStringList({"abc", "ABC", "ABC"}));
}

// Title, prompt and entry are each cut to 255 characters when shown. The caller's text is cut even
// when the dialog is cancelled, and only OK adds to the history.
TEST_F(InputComboTextTest, LongTextsAreCutTo255CharactersEitherWay) {
    const QString longText = QString(300, QLatin1Char('z'));
    for (const bool pressOk : {true, false}) {
        SCOPED_TRACE(pressOk ? "OK" : "Cancel");
        RememberedEntries.clear();
        ModalScript script;
        script.Then([&](QDialog& dialog) {
            const Parts p = PartsOf(dialog);
            EXPECT_EQ(dialog.windowTitle(), QString(255, QLatin1Char('c')));
            EXPECT_EQ(p.label->text(), QString(255, QLatin1Char('p')));
            EXPECT_EQ(p.entry->currentText(), longText.left(255));
            (pressOk ? p.ok : p.cancel)->click();
        });
        QString text = longText;
        EXPECT_EQ(InputComboText(QString(300, QLatin1Char('c')), QString(300, QLatin1Char('p')),
                                 text, 400, 80),
                  pressOk);
        EXPECT_EQ(text, longText.left(255));
        EXPECT_EQ(RememberedEntries.size(), pressOk ? 1 : 0);
    }
}

TEST_F(InputComboTextTest, TheCutNeverSplitsACharacterOutsideTheBasicPlane) {
    // 254 letters and a clef (two UTF-16 units) are 255 characters: kept whole.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
    ModalScript script;
    script.Then([](QDialog& dialog) { PartsOf(dialog).cancel->click(); });
    // The two extra letters make 257 characters in 258 UTF-16 units. A cut at 255 units would end
    // inside the clef; the cut at 255 characters keeps 256 units.
    QString text = QString(254, QLatin1Char('a')) + clef + QStringLiteral("bc");
    InputComboText(QStringLiteral("Podaj"), QString(), text, 400, 80);
    EXPECT_EQ(text, QString(254, QLatin1Char('a')) + clef);
}

}  // namespace
}  // namespace obroty
