/*
 * Drives a TVEdit number box through Qt's test tools and checks several behaviours: how it filters
 * typed, pasted, dropped and composed text; how it reads and writes values; how it colours its
 * font against limits and an owner callback; and how it greys itself. Each test gets a fresh
 * fixture that sets the process-wide decimal separator to a comma and shows a window holding one
 * focused edit. Teardown deletes that window and then restores the earlier separator. Text comes
 * in through simulated key events, the clipboard, drop events or input-method events, so every way
 * in meets the same checks. Values are compared exactly against long double literals.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QWidget>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "numbers/diagnostic_hook.h"
#include "numbers/number_text.h"
#include "numbers/widgets/floatedit.h"

namespace obroty {
namespace {

// Reads one colour from the application-wide palette, so expectations follow the style of the test
// run rather than fixed RGB values.
QColor PaletteColor(QPalette::ColorGroup group, QPalette::ColorRole role) {
    return QApplication::palette().color(group, role);
}

// The font colour an edit shows when no limit is broken and no owner callback chooses another;
// tests compare fontColor() against it.
QColor WindowText() {
    return PaletteColor(QPalette::Active, QPalette::Text);
}

// A shown window holding one edit box, in a locale whose separator is a comma.
class FloatEditTest : public ::testing::Test {
protected:
    // The old separator is captured in the initializer list, before the comma is set, so the
    // destructor can put it back for later tests.
    FloatEditTest() : previousSeparator_(LocalDecimalSeparator()) {
        SetLocalDecimalSeparator(QLatin1Char(','));
        window_ = std::make_unique<QWidget>();
        // The window becomes the edit's Qt parent, so the raw pointer is valid only until window_
        // is reset.
        edit = new TVEdit(window_.get());
        // Shown and focused so key clicks reach the edit and it counts as a placed, visible
        // control for font colouring.
        window_->show();
        edit->setFocus();
    }
    ~FloatEditTest() override {
        // Deleting the window first destroys the edit while the comma is still in force; only then
        // is the global separator restored, so it does not leak into later tests.
        window_.reset();
        SetLocalDecimalSeparator(previousSeparator_);
    }

    void Type(const QString& keys) { QTest::keyClicks(edit, keys); }
    // A character with no key of its own on a plain keyboard.
    void TypeCharacter(QChar ch) {
        // Key_unknown with explicit text makes the event carry only the character, so the edit
        // must judge it by its text, not by a key code.
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    void Retype(const QString& keys) {
        // Ctrl+A selects the whole text, so the keys typed next replace it instead of being
        // appended.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        Type(keys);
    }

    // Owned by window_ through Qt parenting; never delete it directly.
    TVEdit* edit = nullptr;

private:
    QChar previousSeparator_;
    // Parent of the edit; resetting it in the destructor deletes the edit as well.
    std::unique_ptr<QWidget> window_;
};

TEST_F(FloatEditTest, StartsWithTheConstructorDefaults) {
    // Defaults are 6 decimals, no padding, zero shown, no greying, no limit checks and no extra
    // characters; an empty text reads as 0.
    EXPECT_EQ(edit->Decimals(), 6);
    EXPECT_EQ(edit->BeforeSep(), 0);
    EXPECT_TRUE(edit->DisplayZero());
    EXPECT_FALSE(edit->Grayed());
    EXPECT_FALSE(edit->TestMinimum());
    EXPECT_FALSE(edit->TestMaximum());
    EXPECT_FALSE(edit->PositiveNumber());
    EXPECT_TRUE(edit->AcceptableChars().isEmpty());
    // Both colours start from the palette, not from fixed colours.
    EXPECT_EQ(edit->GrayColor(), PaletteColor(QPalette::Inactive, QPalette::Window));
    EXPECT_EQ(edit->backgroundColor(), PaletteColor(QPalette::Active, QPalette::Base));
    EXPECT_EQ(edit->value(), 0.0L);
}

TEST_F(FloatEditTest, TypingKeepsOnlyTheCharactersOfANumber) {
    // Worked example: from '1 2,5a+-Ee#9' the space, 'a' and '#' are dropped, leaving '12,5+-Ee9'.
    // The filter keeps number characters one by one and does not check that they form a valid
    // number.
    Type(QStringLiteral("1 2,5a+-Ee#9"));
    EXPECT_EQ(edit->text(), QStringLiteral("12,5+-Ee9"));
    // Characters beyond the plain keyboard are dropped too.
    for (const QChar ch : QString::fromUtf16(u"ą€\u00a0")) {
        TypeCharacter(ch);
    }
    EXPECT_EQ(edit->text(), QStringLiteral("12,5+-Ee9"));
}

// The decimal key of the keyboard at hand writes the locale's separator, so
// the number reads as typed (before, "-5.67" became -567 here and "1,5" 15 in
// a point locale).
TEST_F(FloatEditTest, TheOtherSeparatorKeyTypesTheLocalesSeparator) {
    // In the comma locale the '.' key yields ',', so '-5.67' is stored as '-5,67' and reads back
    // as -5.67.
    Type(QStringLiteral("-5.67"));
    EXPECT_EQ(edit->text(), QStringLiteral("-5,67"));
    EXPECT_EQ(edit->value(), -5.67L);
    Retype(QStringLiteral("2"));
    // The keypad decimal key is mapped the same way as the main '.' key.
    QTest::keyClick(edit, Qt::Key_Period, Qt::KeypadModifier);
    Type(QStringLiteral("5"));
    EXPECT_EQ(edit->text(), QStringLiteral("2,5"));

    // The edit already exists when the separator changes, yet ',' now becomes '.', so the mapping
    // follows the separator in force at each key press.
    SetLocalDecimalSeparator(QLatin1Char('.'));
    Retype(QStringLiteral("1,5"));
    EXPECT_EQ(edit->text(), QStringLiteral("1.5"));
    EXPECT_EQ(edit->value(), 1.5L);
}

TEST_F(FloatEditTest, EditingKeysKeepWorking) {
    Type(QStringLiteral("123"));
    // Backspace, Home, Delete, End and Left carry no number characters but must still pass the
    // filter; after Left, the typed '7' lands before the '2'.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), QStringLiteral("2"));
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Left);
    Type(QStringLiteral("7"));
    EXPECT_EQ(edit->text(), QStringLiteral("72"));
    // Ctrl+A selects everything, so typing replaces it.
    Retype(QStringLiteral("5"));
    EXPECT_EQ(edit->text(), QStringLiteral("5"));
    // Copy and paste go through the shortcuts.
    Retype(QStringLiteral("42"));
    // The second Ctrl+A selects '42' for Ctrl+C; End then clears the selection, so the paste
    // appends and gives '4242'.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("4242"));
}

// Text that arrives other than by keys goes through the same filter: pasted
// with either paste key, pasted from the context menu, dropped, or committed
// by an input method (compose and dead keys).
TEST_F(FloatEditTest, PastedDroppedAndComposedTextGoesThroughTheKeyFilter) {
    // Each entry names one way of inserting text and performs it; every case below runs through
    // every way with the same expectations.
    const std::vector<std::pair<QString, std::function<void(const QString&)>>> ways = {
        {"Ctrl+V",
         [this](const QString& text) {
             QApplication::clipboard()->setText(text);
             QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
         }},
        {"Shift+Insert",
         [this](const QString& text) {
             QApplication::clipboard()->setText(text);
             QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
         }},
        {"context menu",
         [this](const QString& text) {
             QApplication::clipboard()->setText(text);
             // A context menu opened for a mouse reason at (2,2) shows the edit's standard
             // QLineEdit menu as the active popup.
             QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(2, 2),
                                         edit->mapToGlobal(QPoint(2, 2)));
             QApplication::sendEvent(edit, &menuEvent);
             auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
             ASSERT_NE(menu, nullptr);
             QAction* paste = nullptr;
             for (QAction* action : menu->actions()) {
                 // The action is found through the translated QLineEdit label, so the lookup works
                 // in any Qt translation; startsWith tolerates text appended after the label, such
                 // as a shortcut.
                 if (action->text().startsWith(
                         QCoreApplication::translate("QLineEdit", "&Paste"))) {
                     paste = action;
                 }
             }
             ASSERT_NE(paste, nullptr);
             paste->trigger();
             // Closing the popup keeps it from catching events in the next iteration.
             menu->close();
         }},
        {"drop",
         [this](const QString& text) {
             QMimeData data;
             data.setText(text);
             // The drop point is near the right end of the box, so dropped text lands after
             // whatever text is already there.
             QDropEvent drop(QPointF(edit->width() - 2, 2), Qt::CopyAction, &data, Qt::LeftButton,
                             Qt::NoModifier);
             // Straight to the box: without a drag in progress the application
             // would not deliver a drop.
             static_cast<QObject*>(edit)->event(&drop);
         }},
        {"input method",
         [this](const QString& text) {
             // A commit string with no preedit stands for finished composed text.
             QInputMethodEvent compose;
             compose.setCommitString(text);
             QApplication::sendEvent(edit, &compose);
         }},
    };
    // text is what is inserted, inserted is what the box must then hold, and value is what value()
    // must read.
    struct Case {
        const char16_t* text;
        const char16_t* inserted;
        Extended value;
    };
    // Worked example: ' 1 234,5\n' loses its spaces and newline and reads as 1234.5; '-5.67' gets
    // the locale comma; 'abc' leaves an empty box that reads 0.
    const Case cases[] = {
        {u"12,5abc", u"12,5", 12.5L},
        {u"-5.67", u"-5,67", -5.67L},
        {u" 1 234,5\n", u"1234,5", 1234.5L},
        {u"ą€\u00a0\t7e2", u"7e2", 700.0L},
        {u"abc", u"", 0.0L},
    };
    for (const auto& [way, insert] : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(way.toStdString() + " " + QString::fromUtf16(c.text).toStdString());
            // Clearing first gives each case an empty box with no selection.
            edit->clear();
            insert(QString::fromUtf16(c.text));
            EXPECT_EQ(edit->text(), QString::fromUtf16(c.inserted));
            EXPECT_EQ(edit->value(), c.value);
        }
        // Nothing of a number over a selection leaves the selection alone.
        SCOPED_TRACE(way.toStdString());
        // 'xyz' filters to nothing, and an empty insertion must not delete the selected '42'.
        edit->setText(QStringLiteral("42"));
        edit->selectAll();
        insert(QStringLiteral("xyz"));
        EXPECT_EQ(edit->text(), QStringLiteral("42"));
        // A number replaces it (a drop goes where it falls, here the end).
        edit->selectAll();
        insert(QStringLiteral("3.5"));
        // A paste or an input method replaces the selection with '3,5'; a drop lands at its drop
        // point near the end instead, giving '423,5'.
        EXPECT_EQ(edit->text(), way == "drop" ? QStringLiteral("423,5") : QStringLiteral("3,5"));
    }
}

// A pasted or dropped text gives its one number, with the words and units
// around it left out; a text with no number or with several is refused with a
// warning and the box keeps what it had, instead of the digits being joined.
TEST_F(FloatEditTest, PasteTakesTheOneNumberOfATextOrIsRefused) {
    // Here the test expects the box either to take exactly the one number found in the text or to
    // refuse the text outright.
    struct Case {
        const char16_t* pasted;
        const char16_t* inserted;  // nullptr: refused
    };
    // Worked examples: 'dX = 12,5 m' yields '12,5' without the label and unit; the U+2212 minus
    // becomes '-'; 'Y: 5 349 266,085 m' is one grouped number. 'Punkt 3: 12,5' holds both 3 and
    // 12,5 and is refused, and '12345 678' is refused rather than joined.
    const Case cases[] = {
        {u"dX = 12,5 m", u"12,5"},
        {u"dX=-12.5m", u"-12,5"},
        {u"\u2212"
         u"3,25",
         u"-3,25"},
        {u"Y: 5 349 266,085 m", u"5349266,085"},
        {u"kąt 1,5e-3°", u"1,5e-3"},
        {u",5", u",5"},
        {u"-1,235475915", u"-1,235475915"},
        {u"Punkt 3: 12,5", nullptr},
        {u"12 13", nullptr},
        {u"1.2.3", nullptr},
        {u"X 5349266.085 Y 5600000.1", nullptr},
        {u"12345 678", nullptr},
        {u"brak", nullptr},
        {u"-", nullptr},
        {u"\u0663\u0664", nullptr},  // digits of another script are no number here
    };
    // Only Ctrl+V and a drop are checked here; both are expected to apply the same one-number
    // extraction.
    const std::vector<std::pair<const char*, std::function<void(const QString&)>>> ways = {
        {"Ctrl+V",
         [this](const QString& text) {
             QApplication::clipboard()->setText(text);
             QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
         }},
        {"drop",
         [this](const QString& text) {
             QMimeData data;
             data.setText(text);
             QDropEvent drop(QPointF(edit->width() - 2, 2), Qt::CopyAction, &data, Qt::LeftButton,
                             Qt::NoModifier);
             static_cast<QObject*>(edit)->event(&drop);
         }},
    };
    // The spy records each pasteRefused emission together with its argument, the refused text.
    QSignalSpy refused(edit, &TVEdit::pasteRefused);
    for (const auto& [way, insert] : ways) {
        for (const Case& c : cases) {
            const QString pasted = QString::fromUtf16(c.pasted);
            SCOPED_TRACE(std::string(way) + " " + pasted.toStdString());
            // Each case starts from a selected '7', an empty spy and no tooltip, so a warning left
            // by an earlier case cannot satisfy the next one.
            edit->setText(QStringLiteral("7"));
            edit->selectAll();
            refused.clear();
            QToolTip::hideText();
            insert(pasted);
            if (c.inserted != nullptr) {
                // A drop lands where it falls (the end), a paste replaces the
                // selection.
                const QString number = QString::fromUtf16(c.inserted);
                EXPECT_EQ(edit->text(), way == std::string("drop") ? "7" + number : number);
                EXPECT_EQ(refused.count(), 0);
            } else {
                EXPECT_EQ(edit->text(), QStringLiteral("7"));
                ASSERT_EQ(refused.count(), 1);
                // The signal carries the whole pasted text as given, not a filtered form of it.
                EXPECT_EQ(refused.first().first().toString(), pasted);
                // The warning appears as a tooltip; only a fixed phrase of it is matched, and the
                // full text is printed on failure.
                EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("nie jest jedną liczbą")))
                    << QToolTip::text().toStdString();
            }
        }
    }
    // Blanks paste nothing, without a warning.
    edit->setText(QStringLiteral("7"));
    // The spy is cleared so that only this whitespace paste is counted.
    refused.clear();
    QApplication::clipboard()->setText(QStringLiteral(" \n"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("7"));
    EXPECT_EQ(refused.count(), 0);
}

TEST_F(FloatEditTest, AcceptableCharsCanBeTypedAndAreIgnoredWhenReading) {
    // '%' and '#' become typeable in addition to number characters; 'x' still is not.
    edit->setAcceptableChars(QStringLiteral("%#"));
    Type(QStringLiteral("12%"));
    EXPECT_EQ(edit->text(), QStringLiteral("12%"));
    // value() skips the extra characters when reading, so '12%' reads as 12.
    EXPECT_EQ(edit->value(), 12.0L);
    // AddedChars reports which of the acceptable characters are present in the text: '%' after the
    // first typing, '%#' after the second.
    EXPECT_EQ(edit->AddedChars(), QStringLiteral("%"));
    Type(QStringLiteral("x#"));
    EXPECT_EQ(edit->text(), QStringLiteral("12%#"));
    EXPECT_EQ(edit->AddedChars(), QStringLiteral("%#"));
    // Also beyond Latin-1.
    edit->setAcceptableChars(QString::fromUtf16(u"€"));
    TypeCharacter(QChar(u'€'));
    EXPECT_EQ(edit->text(), QString::fromUtf16(u"12%#€"));
    // With an empty set AddedChars is empty, even though '%#€' remain in the text.
    edit->setAcceptableChars(QString());
    EXPECT_EQ(edit->AddedChars(), QString());
}

TEST_F(FloatEditTest, ValueIsReadFromTheText) {
    struct Case {
        const char16_t* text;
        Extended value;
    };
    // setText bypasses the key filter, so spaces and letters reach value(): spaces are skipped,
    // and text that is not a number reads 0, e.g. '1 000,5' is 1000.5 and ' -2,25 ' is -2.25.
    const Case cases[] = {
        {u"1,5", 1.5L},
        {u"", 0.0L},
        {u"1e3", 1000.0L},
        {u"abc", 0.0L},
        {u"1 000,5", 1000.5L},
        {u" -2,25 ", -2.25L},
        // Every digit counts, also past the 19th.
        {u"18446744073709551615", 18446744073709551615.0L},
    };
    for (const Case& c : cases) {
        edit->setText(QString::fromUtf16(c.text));
        EXPECT_EQ(edit->value(), c.value) << edit->text().toStdString();
    }
}

TEST_F(FloatEditTest, IntValueRoundsHalvesToEven) {
    // Worked examples: 2,5 and -2,5 go to the even 2 and -2, and 3,5 to 4; 7,49 gives 7; 1e20 is
    // clamped to 2147483647, the largest qint32; non-numeric text gives 0.
    const std::pair<const char*, qint32> cases[] = {
        {"2,5", 2}, {"3,5", 4}, {"-2,5", -2}, {"7,49", 7}, {"1e20", 2147483647}, {"x", 0},
    };
    for (const auto& [text, expected] : cases) {
        edit->setText(QString::fromLatin1(text));
        EXPECT_EQ(edit->IntValue(), expected) << text;
    }
}

TEST_F(FloatEditTest, WritingAValueLaysItOut) {
    // before is the width the integer part is padded to with leading spaces (negative for none),
    // and decimals the most digits written after the separator (negative for all).
    struct Case {
        qint8 before;
        qint8 decimals;
        double value;
        const char* text;
    };
    // Worked examples: 12.5 with before 5 gives three spaces and then '12,5', since '12' fills two
    // places; trailing zeros are dropped, so 0.1 with 6 decimals is '0,1'; 2.5 with no decimals is
    // written '3', unlike IntValue, which gives 2 for '2,5'.
    const Case cases[] = {
        {0, 3, 1.23456, "1,235"},
        {5, 3, 12.5, "   12,5"},
        {4, 3, 0.0, "   0"},
        {0, 3, 0.0, "0"},
        {0, -1, 1234.5678, "1234,5678"},
        {-1, 3, -3.75, "-3,75"},
        {12, 0, 2.5, "           3"},
        {0, 6, 0.1, "0,1"},
    };
    for (const Case& c : cases) {
        edit->setBeforeSep(c.before);
        edit->setDecimals(c.decimals);
        edit->WriteValue(c.value);
        EXPECT_EQ(edit->text().toStdString(), c.text) << c.value;
    }
}

TEST_F(FloatEditTest, WrittenValueReadsBackAsShown) {
    // The box keeps no hidden precision: after 1.23456 is written with 3 decimals, value() reads
    // the shown 1.235.
    edit->setDecimals(3);
    edit->WriteValue(1.23456L);
    EXPECT_EQ(edit->text(), QStringLiteral("1,235"));
    EXPECT_EQ(edit->value(), 1.235L);
}

TEST_F(FloatEditTest, ZeroCanBeLeftOut) {
    edit->setBeforeSep(4);
    // With zero hidden the text is empty, padding included; the padding applies only to a shown
    // number.
    edit->setDisplayZero(false);
    edit->WriteValue(0);
    EXPECT_EQ(edit->text(), QString());
    edit->WriteValue(2);
    EXPECT_EQ(edit->text(), QStringLiteral("   2"));
}

TEST_F(FloatEditTest, MinimumTurnsTheFontRed) {
    // The minimum is enforced only while TestMinimum is on.
    edit->setTestMinimum(true);
    edit->setMinimum(0);
    // setText recolours as well, not only typing.
    edit->setText(QStringLiteral("-1"));
    EXPECT_EQ(edit->fontColor(), QColor(Qt::red));
    Retype(QStringLiteral("5"));
    EXPECT_EQ(edit->fontColor(), WindowText());
    // New limits take effect at the next change of the text.
    edit->setMinimum(10);
    EXPECT_EQ(edit->fontColor(), WindowText());
    // Typing '0' after '5' makes '50', above the new minimum of 10; Backspace brings back '5',
    // which is below it.
    Type(QStringLiteral("0"));
    EXPECT_EQ(edit->fontColor(), WindowText());  // 50
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->fontColor(), QColor(Qt::red));  // 5
}

TEST_F(FloatEditTest, MaximumAndPositiveNumber) {
    // PositiveNumber alone, with no minimum test, marks negatives red; zero is allowed.
    edit->setPositiveNumber(true);
    edit->setText(QStringLiteral("-0,5"));
    EXPECT_EQ(edit->fontColor(), QColor(Qt::red));
    edit->setText(QStringLiteral("0"));
    EXPECT_EQ(edit->fontColor(), WindowText());
    edit->setPositiveNumber(false);
    edit->setTestMaximum(true);
    edit->setMaximum(100);
    // After setText('0'), typing appends: '099' reads 99, within 100, and '0999' reads 999, above
    // it.
    Type(QStringLiteral("99"));
    EXPECT_EQ(edit->fontColor(), WindowText());  // 099
    Type(QStringLiteral("9"));
    EXPECT_EQ(edit->fontColor(), QColor(Qt::red));  // 0999
    // The sign limit is off again: negative values are fine now.
    Retype(QStringLiteral("-5"));
    EXPECT_EQ(edit->fontColor(), WindowText());
}

TEST_F(FloatEditTest, OwnerChoosesTheFontColourUnlessOutOfRange) {
    std::vector<double> asked;
    // The callback gets the edit, the parsed value as a double and the colour to change; leaving
    // the colour untouched keeps the window text colour.
    edit->setOnGetFontColor([&asked](TVEdit*, double value, QColor& color) {
        asked.push_back(value);
        if (value > 100) {
            color = Qt::blue;
        }
    });
    edit->setText(QStringLiteral("150,5"));
    EXPECT_EQ(edit->fontColor(), QColor(Qt::blue));
    edit->setText(QStringLiteral("50"));
    EXPECT_EQ(edit->fontColor(), WindowText());
    // The callback is asked once per text change, with the value already parsed.
    EXPECT_EQ(asked, (std::vector<double>{150.5, 50}));

    edit->setTestMaximum(true);
    edit->setMaximum(1000);
    // A broken limit wins: the font is red and the callback is not asked, so asked still holds two
    // entries.
    edit->setText(QStringLiteral("2000"));
    EXPECT_EQ(edit->fontColor(), QColor(Qt::red));
    EXPECT_EQ(asked.size(), 2u);
    edit->setText(QStringLiteral("200"));
    // Back in range, the callback decides the colour again.
    EXPECT_EQ(edit->fontColor(), QColor(Qt::blue));
    EXPECT_EQ(asked.back(), 200);
}

TEST_F(FloatEditTest, OnlyAPlacedAndNotHiddenControlIsColoured) {
    // An edit with no parent is not coloured, even below its minimum.
    TVEdit loose;
    loose.setTestMinimum(true);
    loose.setText(QStringLiteral("-1"));
    EXPECT_EQ(loose.fontColor(), WindowText());

    // A window that is not on the screen yet still colours its boxes.
    QWidget form;
    auto* placed = new TVEdit(&form);
    placed->setTestMinimum(true);
    placed->setText(QStringLiteral("-1"));
    EXPECT_EQ(placed->fontColor(), QColor(Qt::red));

    auto* hidden = new TVEdit(&form);
    // A child hidden on purpose is skipped, although its form would colour a visible sibling.
    hidden->hide();
    hidden->setTestMinimum(true);
    hidden->setText(QStringLiteral("-1"));
    EXPECT_EQ(hidden->fontColor(), WindowText());
}

TEST_F(FloatEditTest, OwnerIsToldOfEveryChange) {
    QSignalSpy spy(edit, &TVEdit::changed);
    Type(QStringLiteral("12"));
    edit->WriteValue(3.5L);
    // Three signals: one for each of the two typed characters and one for WriteValue.
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(FloatEditTest, ErrorsWhileChangingStopInTheControl) {
    // Nothing escapes into Qt's signal delivery; only a developer is shown the
    // error, through the diagnostic hook, and only under a debugger.
    QStringList diagnostics;
    // The hook collects diagnostic text instead of showing a box, and the callback throws on every
    // colour request.
    SetDiagnosticBoxHook([&](const QString&, const QString& text) { diagnostics.append(text); });
    edit->setOnGetFontColor(
        [](TVEdit*, double, QColor&) { throw std::runtime_error("zły kolor"); });
    EXPECT_NO_THROW(Type(QStringLiteral("7")));
    EXPECT_NO_THROW(edit->WriteValue(8));
    // The hook is removed before the assertions, so a failing ASSERT cannot leave it installed for
    // later tests.
    SetDiagnosticBoxHook(nullptr);
    // The text change itself completes despite the exception.
    EXPECT_EQ(edit->text(), QStringLiteral("8"));
    // Whether a diagnostic appears depends on a debugger being attached, so both outcomes are
    // checked.
    if (UnderDebugger()) {
        ASSERT_FALSE(diagnostics.isEmpty());
        EXPECT_TRUE(diagnostics.front().contains(QStringLiteral("zły kolor")));
    } else {
        EXPECT_TRUE(diagnostics.isEmpty());
    }
}

TEST_F(FloatEditTest, Greying) {
    // Black set as the grey colour reads back as the palette's button colour, which the greyed
    // background then uses.
    edit->setGrayColor(Qt::black);
    edit->setGrayed(true);
    const QColor buttonFace = PaletteColor(QPalette::Active, QPalette::Button);
    EXPECT_TRUE(edit->Grayed());
    EXPECT_EQ(edit->GrayColor(), buttonFace);
    EXPECT_EQ(edit->backgroundColor(), buttonFace);
    edit->setGrayed(false);
    // Ungreying gives a white background.
    EXPECT_EQ(edit->backgroundColor(), QColor(Qt::white));

    // Any other grey colour is used as given.
    edit->setGrayColor(QColor(10, 20, 30));
    edit->setGrayed(true);
    EXPECT_EQ(edit->backgroundColor(), QColor(10, 20, 30));
}

TEST_F(FloatEditTest, GrayedAndDisabledFollowsTheEnabledState) {
    // One call both disables and greys the box; clearing it re-enables the box and restores the
    // white background.
    edit->setGrayedAndDisabled(true);
    EXPECT_TRUE(edit->GrayedAndDisabled());
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_TRUE(edit->Grayed());
    edit->setGrayedAndDisabled(false);
    EXPECT_FALSE(edit->GrayedAndDisabled());
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(edit->backgroundColor(), QColor(Qt::white));
    // GrayedAndDisabled is read from the enabled state, so a plain setEnabled(false) also reports
    // it.
    edit->setEnabled(false);
    EXPECT_TRUE(edit->GrayedAndDisabled());
}

}  // namespace
}  // namespace obroty
