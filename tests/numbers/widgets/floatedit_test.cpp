#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>
#include <stdexcept>
#include <vector>

#include "numbers/debugger.h"
#include "numbers/number_text.h"
#include "numbers/widgets/floatedit.h"

namespace obroty {
namespace {

QColor PaletteColor(QPalette::ColorGroup group, QPalette::ColorRole role) {
    return QApplication::palette().color(group, role);
}

QColor WindowText() {
    return PaletteColor(QPalette::Active, QPalette::Text);
}

// A shown window holding one edit box, in a locale whose separator is a comma.
class FloatEditTest : public ::testing::Test {
protected:
    FloatEditTest() : previousSeparator_(LocalDecimalSeparator()) {
        SetLocalDecimalSeparator(QLatin1Char(','));
        window_ = std::make_unique<QWidget>();
        edit = new TVEdit(window_.get());
        window_->show();
        edit->setFocus();
    }
    ~FloatEditTest() override {
        window_.reset();
        SetLocalDecimalSeparator(previousSeparator_);
    }

    void Type(const QString& keys) { QTest::keyClicks(edit, keys); }
    // A character with no key of its own on a plain keyboard.
    void TypeCharacter(QChar ch) {
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    void Retype(const QString& keys) {
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        Type(keys);
    }

    TVEdit* edit = nullptr;

private:
    QChar previousSeparator_;
    std::unique_ptr<QWidget> window_;
};

TEST_F(FloatEditTest, StartsWithTheConstructorDefaults) {
    EXPECT_EQ(edit->Decimals(), 6);
    EXPECT_EQ(edit->BeforeSep(), 0);
    EXPECT_TRUE(edit->DisplayZero());
    EXPECT_FALSE(edit->Grayed());
    EXPECT_FALSE(edit->TestMinimum());
    EXPECT_FALSE(edit->TestMaximum());
    EXPECT_FALSE(edit->PositiveNumber());
    EXPECT_TRUE(edit->AcceptableChars().isEmpty());
    EXPECT_EQ(edit->GrayColor(), PaletteColor(QPalette::Inactive, QPalette::Window));
    EXPECT_EQ(edit->backgroundColor(), PaletteColor(QPalette::Active, QPalette::Base));
    EXPECT_EQ(edit->value(), 0.0L);
}

TEST_F(FloatEditTest, TypingKeepsOnlyTheCharactersOfANumber) {
    Type(QStringLiteral("1. 2,5a+-Ee#9"));
    EXPECT_EQ(edit->text(), QStringLiteral("12,5+-Ee9"));
    // Characters beyond the plain keyboard are dropped too.
    for (const QChar ch : QString::fromUtf16(u"ą€\u00a0")) {
        TypeCharacter(ch);
    }
    EXPECT_EQ(edit->text(), QStringLiteral("12,5+-Ee9"));
}

TEST_F(FloatEditTest, EditingKeysKeepWorking) {
    Type(QStringLiteral("123"));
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
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("4242"));
}

TEST_F(FloatEditTest, PastedTextIsNotFiltered) {
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
    EXPECT_EQ(edit->value(), 0.0L);
}

TEST_F(FloatEditTest, InAPointLocaleThePointIsTypedAndTheCommaDropped) {
    SetLocalDecimalSeparator(QLatin1Char('.'));
    Type(QStringLiteral("1,5.2"));
    EXPECT_EQ(edit->text(), QStringLiteral("15.2"));
    EXPECT_EQ(edit->value(), 15.2L);
}

TEST_F(FloatEditTest, AcceptableCharsCanBeTypedAndAreIgnoredWhenReading) {
    edit->setAcceptableChars(QStringLiteral("%#"));
    Type(QStringLiteral("12%"));
    EXPECT_EQ(edit->text(), QStringLiteral("12%"));
    EXPECT_EQ(edit->value(), 12.0L);
    EXPECT_EQ(edit->AddedChars(), QStringLiteral("%"));
    Type(QStringLiteral("x#"));
    EXPECT_EQ(edit->text(), QStringLiteral("12%#"));
    EXPECT_EQ(edit->AddedChars(), QStringLiteral("%#"));
    // Also beyond Latin-1.
    edit->setAcceptableChars(QString::fromUtf16(u"€"));
    TypeCharacter(QChar(u'€'));
    EXPECT_EQ(edit->text(), QString::fromUtf16(u"12%#€"));
    edit->setAcceptableChars(QString());
    EXPECT_EQ(edit->AddedChars(), QString());
}

TEST_F(FloatEditTest, ValueIsReadFromTheText) {
    struct Case {
        const char16_t* text;
        Extended value;
    };
    const Case cases[] = {
        {u"1,5", 1.5L}, {u"", 0.0L},           {u"1e3", 1000.0L},
        {u"abc", 0.0L}, {u"1 000,5", 1000.5L}, {u" -2,25 ", -2.25L},
    };
    for (const Case& c : cases) {
        edit->setText(QString::fromUtf16(c.text));
        EXPECT_EQ(edit->value(), c.value) << edit->text().toStdString();
    }
}

TEST_F(FloatEditTest, IntValueRoundsHalvesToEven) {
    const std::pair<const char*, qint32> cases[] = {
        {"2,5", 2}, {"3,5", 4}, {"-2,5", -2}, {"7,49", 7}, {"1e20", 2147483647}, {"x", 0},
    };
    for (const auto& [text, expected] : cases) {
        edit->setText(QString::fromLatin1(text));
        EXPECT_EQ(edit->IntValue(), expected) << text;
    }
}

TEST_F(FloatEditTest, WritingAValueLaysItOut) {
    struct Case {
        qint8 before;
        qint8 decimals;
        double value;
        const char* text;
    };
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
    edit->setDecimals(3);
    edit->WriteValue(1.23456L);
    EXPECT_EQ(edit->text(), QStringLiteral("1,235"));
    EXPECT_EQ(edit->value(), 1.235L);
}

TEST_F(FloatEditTest, ZeroCanBeLeftOut) {
    edit->setBeforeSep(4);
    edit->setDisplayZero(false);
    edit->WriteValue(0);
    EXPECT_EQ(edit->text(), QString());
    edit->WriteValue(2);
    EXPECT_EQ(edit->text(), QStringLiteral("   2"));
}

TEST_F(FloatEditTest, MinimumTurnsTheFontRed) {
    edit->setTestMinimum(true);
    edit->setMinimum(0);
    edit->setText(QStringLiteral("-1"));
    EXPECT_EQ(edit->fontColor(), QColor(Qt::red));
    Retype(QStringLiteral("5"));
    EXPECT_EQ(edit->fontColor(), WindowText());
    // New limits take effect at the next change of the text.
    edit->setMinimum(10);
    EXPECT_EQ(edit->fontColor(), WindowText());
    Type(QStringLiteral("0"));
    EXPECT_EQ(edit->fontColor(), WindowText());  // 50
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->fontColor(), QColor(Qt::red));  // 5
}

TEST_F(FloatEditTest, MaximumAndPositiveNumber) {
    edit->setPositiveNumber(true);
    edit->setText(QStringLiteral("-0,5"));
    EXPECT_EQ(edit->fontColor(), QColor(Qt::red));
    edit->setText(QStringLiteral("0"));
    EXPECT_EQ(edit->fontColor(), WindowText());
    edit->setPositiveNumber(false);
    edit->setTestMaximum(true);
    edit->setMaximum(100);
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
    EXPECT_EQ(asked, (std::vector<double>{150.5, 50}));

    edit->setTestMaximum(true);
    edit->setMaximum(1000);
    edit->setText(QStringLiteral("2000"));
    EXPECT_EQ(edit->fontColor(), QColor(Qt::red));
    EXPECT_EQ(asked.size(), 2u);
    edit->setText(QStringLiteral("200"));
    EXPECT_EQ(edit->fontColor(), QColor(Qt::blue));
    EXPECT_EQ(asked.back(), 200);
}

TEST_F(FloatEditTest, OnlyAPlacedAndNotHiddenControlIsColoured) {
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
    hidden->hide();
    hidden->setTestMinimum(true);
    hidden->setText(QStringLiteral("-1"));
    EXPECT_EQ(hidden->fontColor(), WindowText());
}

TEST_F(FloatEditTest, OwnerIsToldOfEveryChange) {
    QSignalSpy spy(edit, &TVEdit::changed);
    Type(QStringLiteral("12"));
    edit->WriteValue(3.5L);
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(FloatEditTest, ErrorsWhileChangingStopInTheControl) {
    // Nothing escapes into Qt's signal delivery; only a developer is shown the
    // error, through the diagnostic hook, and only under a debugger.
    QStringList diagnostics;
    SetDiagnosticBoxHook([&](const QString&, const QString& text) { diagnostics.append(text); });
    edit->setOnGetFontColor(
        [](TVEdit*, double, QColor&) { throw std::runtime_error("zły kolor"); });
    EXPECT_NO_THROW(Type(QStringLiteral("7")));
    EXPECT_NO_THROW(edit->WriteValue(8));
    SetDiagnosticBoxHook(nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("8"));
    if (UnderDebugger()) {
        ASSERT_FALSE(diagnostics.isEmpty());
        EXPECT_TRUE(diagnostics.front().contains(QStringLiteral("zły kolor")));
    } else {
        EXPECT_TRUE(diagnostics.isEmpty());
    }
}

TEST_F(FloatEditTest, Greying) {
    edit->setGrayColor(Qt::black);
    edit->setGrayed(true);
    const QColor buttonFace = PaletteColor(QPalette::Active, QPalette::Button);
    EXPECT_TRUE(edit->Grayed());
    EXPECT_EQ(edit->GrayColor(), buttonFace);
    EXPECT_EQ(edit->backgroundColor(), buttonFace);
    edit->setGrayed(false);
    EXPECT_EQ(edit->backgroundColor(), QColor(Qt::white));

    edit->setGrayColor(QColor(10, 20, 30));
    edit->setGrayed(true);
    EXPECT_EQ(edit->backgroundColor(), QColor(10, 20, 30));
}

TEST_F(FloatEditTest, GrayedAndDisabledFollowsTheEnabledState) {
    edit->setGrayedAndDisabled(true);
    EXPECT_TRUE(edit->GrayedAndDisabled());
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_TRUE(edit->Grayed());
    edit->setGrayedAndDisabled(false);
    EXPECT_FALSE(edit->GrayedAndDisabled());
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(edit->backgroundColor(), QColor(Qt::white));
    edit->setEnabled(false);
    EXPECT_TRUE(edit->GrayedAndDisabled());
}

}  // namespace
}  // namespace obroty
