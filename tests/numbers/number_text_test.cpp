/*
 * Tests the number text functions: the decimal separator setting and the conversions that follow
 * it, ParseNumber, the fixed-column, trimmed and general formatters, and the space, padding and
 * blank-trimming helpers. The separator is shared state read through LocalDecimalSeparator, so
 * SeparatorScope sets it for one test and puts the previous value back. The CommaLocale and
 * PointLocale fixtures hold such a scope for the whole of each TEST_F. Parse results are compared
 * by bits, and formatted text as std::string built with S(n) for runs of spaces.
 */
#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <cstdint>
#include <cstring>
#include <limits>

#include "float_bits.h"
#include "numbers/number_text.h"

namespace obroty {
namespace {

using test::BitsOf;
using test::ExtendedBits;
using test::Show;

// Runs a test with a fixed decimal separator and puts the previous one back.
class SeparatorScope {
public:
    // previous_ is read in the initializer, before the body sets the new separator, so the
    // destructor restores the value that was in force before.
    explicit SeparatorScope(QChar separator) : previous_(LocalDecimalSeparator()) {
        SetLocalDecimalSeparator(separator);
    }
    ~SeparatorScope() { SetLocalDecimalSeparator(previous_); }

private:
    QChar previous_;
};

// The member scope is built before the test body and destroyed after it, so every CommaLocale test
// runs with ',' and leaves the earlier separator behind.
class CommaLocale : public ::testing::Test {
    SeparatorScope scope_{QLatin1Char(',')};
};

class PointLocale : public ::testing::Test {
    SeparatorScope scope_{QLatin1Char('.')};
};

// n spaces, used to spell out the padding the column formatters are expected to produce.
QString S(int n) {
    return QString(n, QLatin1Char(' '));
}

TEST_F(CommaLocale, SeparatorConversions) {
    EXPECT_EQ(LocalDecimalSeparator(), QLatin1Char(','));
    EXPECT_EQ(ToLocalDecimal(QStringLiteral("1.5.2")), QStringLiteral("1,5,2"));
    EXPECT_EQ(ToDotDecimal(QStringLiteral("1,5,2")), QStringLiteral("1.5.2"));
    EXPECT_EQ(ToDotDecimal(QStringLiteral("1.5")), QStringLiteral("1.5"));
}

// With '.' set, both conversions leave commas and points untouched.
TEST_F(PointLocale, SeparatorConversionsLeaveTextAlone) {
    EXPECT_EQ(ToLocalDecimal(QStringLiteral("1.5,2")), QStringLiteral("1.5,2"));
    EXPECT_EQ(ToDotDecimal(QStringLiteral("1.5,2")), QStringLiteral("1.5,2"));
}

// The direct change to '.' lasts only until the scope destructor restores the separator at the end
// of the test.
TEST(DecimalSeparatorTest, StaysAsSetUntilSetAgain) {
    SeparatorScope scope(QLatin1Char(','));
    EXPECT_EQ(LocalDecimalSeparator(), QLatin1Char(','));
    EXPECT_EQ(LocalDecimalSeparator(), QLatin1Char(','));
    SetLocalDecimalSeparator(QLatin1Char('.'));
    EXPECT_EQ(LocalDecimalSeparator(), QLatin1Char('.'));
}

struct ParseCase {
    const char16_t* text;
    Extended expected;
};

// Bit comparison is needed for cases such as "-0", which must give -0.0 rather than 0.0.
void ExpectParses(std::initializer_list<ParseCase> cases) {
    for (const ParseCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(("[" + text + "]").toStdString());
        const Extended value = ParseNumber(text);
        EXPECT_EQ(BitsOf(value), BitsOf(c.expected)) << static_cast<double>(value);
    }
}

// Malformed text yields 0.0, the same as empty text, so a 0 result cannot tell failure from zero.
// With ',' set, both ',' and '.' are accepted as the decimal mark, but a second mark spoils the
// number, and spaces anywhere are dropped.
TEST_F(CommaLocale, ParseNumber) {
    ExpectParses({
        {u"", 0.0L},
        {u"-", 0.0L},
        {u"+", 0.0L},
        {u"1,5", 1.5L},
        {u"1.5", 1.5L},
        {u"1e3", 1000.0L},
        {u"1E3", 1000.0L},
        {u"abc", 0.0L},
        {u" 1 234,5 ", 1234.5L},
        {u"-,5", -0.5L},
        {u"5,", 5.0L},
        {u"+7", 7.0L},
        {u"1.2.3", 0.0L},
        {u"1,2,3", 0.0L},
        {u"12abc", 0.0L},
        // Only the space is removed; other blanks spoil the number.
        {u"1\t5", 0.0L},
        {u"1\u00a0234", 0.0L},
        {u"\t1", 0.0L},
        // An exponent needs at least one digit; signs only where allowed.
        {u"1e", 0.0L},
        {u"1e+", 0.0L},
        {u"1E-2", 1e-2L},
        {u"2,5e+1", 25.0L},
        {u",5e1", 5.0L},
        {u"--1", 0.0L},
        {u"1-", 0.0L},
        {u"1e2e3", 0.0L},
        {u",", 0.0L},
        {u"-0", -0.0L},
        // The digits are scaled as a whole, so decimals come out as the
        // extended value nearest the decimal.
        {u"0,1", 0.1L},
        {u"0,3", 0.3L},
        {u"123,456", 123.456L},
        {u"3,14159265358979323846", 3.14159265358979323846L},
        {u"123456789012345678", 123456789012345678.0L},
        {u"0,000000000000000000001", 1e-21L},
        {u"-12,75E-3", -0.01275L},
        // Numbers beyond every value do not become infinities.
        {u"1e5000", 0.0L},
        {u"1e-5000", 0.0L},
        {u"1e99999999999999999999", 0.0L},
    });
}

// Past 19 significant digits the digits no longer fit the significand; the
// number is still read to the nearest value (the compiler rounds each literal
// below to nearest as well), not cut after its 19th digit.
TEST_F(CommaLocale, ParseNumberReadsLongNumbersToTheNearestValue) {
    // Worked tie: 2^65 - 1 needs 65 bits; its neighbours are 2^65 - 2, whose significand 2^64 - 1
    // is odd, and 2^65, whose significand 2^63 is even, so it parses to 36893488147419103232.
    ExpectParses({
        // 2^64 - 1 fits exactly; cut after 19 digits it read ...610.
        {u"18446744073709551615", 18446744073709551615.0L},
        {u"-18446744073709551615", -18446744073709551615.0L},
        {u"18446744073709551615,4999", 18446744073709551615.0L},
        {u"18446744073709551615,5", 18446744073709551616.0L},
        // 2^65 - 1 lies halfway between 2^65 - 2 and 2^65: ties go to the even
        // significand, and any digit further on decides.
        {u"36893488147419103231", 36893488147419103232.0L},
        {u"36893488147419103230,9999999", 36893488147419103230.0L},
        {u"36893488147419103231,0000001", 36893488147419103232.0L},
        {u"3689348814741910323,0999999e1", 36893488147419103230.0L},
        // With a point, an exponent and leading zeros.
        {u"0,000000000000000000018446744073709551615", 18446744073709551615e-39L},
        {u"1844674407370955161,5e300", 18446744073709551615e299L},
        {u"0,12345678901234567890123456789", 0.12345678901234567890123456789L},
        {u"1,00000000000000000000000", 1.0L},
        {u"1 234 567 890 123 456 789 012", 1234567890123456789012.0L},
        // Still nothing beyond the range.
        {u"18446744073709551615e5000", 0.0L},
        {u"18446744073709551615e-5000", 0.0L},
    });
}

// With '.' set, a comma is not a decimal mark, so "1,5" fails and gives 0.
TEST_F(PointLocale, ParseNumberTakesOnlyThePoint) {
    ExpectParses({
        {u"1,5", 0.0L},
        {u"1.5", 1.5L},
        {u" -2.25 ", -2.25L},
    });
}

struct FormatCase {
    qint16 W;
    qint16 D;
    Extended x;
    QString expected;
};

// Takes any of the three column formatters, which share one signature; comparing std::string makes
// gtest print both texts when they differ.
void ExpectFormats(QString (*format)(qint16, qint16, Extended), const QList<FormatCase>& cases) {
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "W=" << c.W << " D=" << c.D << " x=" << static_cast<double>(c.x));
        EXPECT_EQ(format(c.W, c.D, c.x).toStdString(), c.expected.toStdString());
    }
}

// In the column layout the integer digits end at column W and the decimal slots follow the
// separator, with unused trailing decimals turned into spaces. Example: 12.5 with W 12 and D 3
// gives ten spaces, "12,5", then two spaces where the decimals "00" would stand. With D 0 no
// separator or slots follow; -0.25 prints as "0" with no sign.
TEST_F(CommaLocale, FormatNumber) {
    ExpectFormats(FormatNumber, {
                                    {12, 3, 12.5L, S(10) + "12,5" + S(2)},
                                    {12, 3, 100.0L, S(9) + "100" + S(4)},
                                    {12, 3, 0.0005L, S(11) + "0,0005" + S(1)},
                                    {12, 3, -3.75L, S(10) + "-3,75" + S(1)},
                                    {12, 3, 1e-9L, "1E-9"},
                                    {12, 3, 1.5e-9L, "1,5E-9"},
                                    {12, 3, 0.0L, S(11) + "0" + S(4)},
                                    {12, 3, 2.0001L, S(11) + "2" + S(4)},
                                    // Halves away from zero, also where the binary value is exact.
                                    {12, 0, 2.5L, S(11) + "3"},
                                    {12, 0, -7.25L, S(10) + "-7"},
                                    {12, 0, -0.25L, S(11) + "0"},
                                    {12, 2, 12.125L, S(10) + "12,13"},
                                    {12, 2, -12.125L, S(9) + "-12,13"},
                                    // 1.005 is stored just below the half.
                                    {12, 2, 1.005, S(11) + "1" + S(3)},
                                    // The double nearest 10^-8 still gets the column layout.
                                    {5, 3, 1e-8, S(4) + "0" + S(8)},
                                    // The general format outside the column widths.
                                    {40, 3, 12.5L, "12,5"},
                                    {-2, 3, 12.5L, "12,5"},
                                    // Decimals over 100 count as 3; width -1 always uses 3.
                                    {12, 150, 12.5L, S(10) + "12,5" + S(2)},
                                    {-1, 7, 0.12345L, "0,123"},
                                    // A text wider than its column is not cut.
                                    {2, 3, 123456.0L, "123456" + S(4)},
                                    {2, 2, 1234.567L, "1234,57"},
                                    // Decimals chosen from the magnitude.
                                    {12, -1, 3.14159L, S(11) + "3,142"},
                                    {12, -1, 1234.5L, S(8) + "1235"},
                                });
}

// The same layout with the point as separator.
TEST_F(PointLocale, FormatNumberWritesAPoint) {
    ExpectFormats(FormatNumber, {
                                    {12, 3, 12.5L, S(10) + "12.5" + S(2)},
                                    {12, 3, 1.5e-9L, "1.5E-9"},
                                });
}

// FormatNumberDot writes a point even while the local separator is a comma.
TEST_F(CommaLocale, FormatNumberDotWritesAPoint) {
    ExpectFormats(FormatNumberDot, {
                                       {12, 3, 12.5L, S(10) + "12.5" + S(2)},
                                       {12, 3, 1.5e-9L, "1.5E-9"},
                                       {12, 3, -3.75L, S(10) + "-3.75" + S(1)},
                                   });
}

// The trimmed form drops all padding, and rounding can carry into the integer part: 999.9999 with
// 3 decimals gives "1000".
TEST_F(CommaLocale, FormatNumberTrim) {
    ExpectFormats(FormatNumberTrim, {
                                        {12, 3, 12.5L, "12,5"},
                                        {12, 3, 100.0L, "100"},
                                        {12, 3, 0.0005L, "0,0005"},
                                        {12, 3, -3.75L, "-3,75"},
                                        {12, 3, 0.0001234L, "0,000123"},
                                        {12, 3, 1.23456L, "1,235"},
                                        {12, 3, 2.0001L, "2"},
                                        {12, 3, 999.9999L, "1000"},
                                        {12, 3, 0.0L, "0"},
                                    });
}

// At most 15 significant digits. Plain notation covers magnitudes from 0.0001 to just below 1E15;
// beyond that comes E-notation with no plus sign and no leading zeros in the exponent. The
// notation follows the rounded value: 9999999999999999 rounds to 1E16, and 0.000099999999999999999
// rounds to 0.0001, which stays plain. Negative zero prints as "0", and non-finite values as INF,
// -INF and NAN.
TEST_F(CommaLocale, FormatGeneral) {
    struct Case {
        Extended x;
        const char* expected;
    };
    const Case cases[] = {
        {12.5L, "12,5"},
        {1e-9L, "1E-9"},
        {1.5e-9L, "1,5E-9"},
        {0.0L, "0"},
        {-0.0L, "0"},
        {1234.5678, "1234,5678"},
        {-2.5L, "-2,5"},
        {0.1, "0,1"},
        {1.0L / 3.0L, "0,333333333333333"},
        {2.0L / 3.0L, "0,666666666666667"},
        {0.0001L, "0,0001"},
        {0.00001L, "1E-5"},
        {0.000099999999999999999L, "0,0001"},
        {999999999999999.0L, "999999999999999"},
        {1e15L, "1E15"},
        {9999999999999999.0L, "1E16"},
        {123456789012345678.0L, "1,23456789012346E17"},
        // The fifteenth digit rounds its half away from zero.
        {1234567890123445.0L, "1,23456789012345E15"},
        {-1234567890123445.0L, "-1,23456789012345E15"},
        {1e100L, "1E100"},
        {-1.25e-300L, "-1,25E-300"},
        {std::numeric_limits<Extended>::infinity(), "INF"},
        {-std::numeric_limits<Extended>::infinity(), "-INF"},
        {std::numeric_limits<Extended>::quiet_NaN(), "NAN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatGeneral(c.x).toStdString(), c.expected);
    }
}

// With '.' set, plain and E-notation text both carry a point.
TEST_F(PointLocale, FormatGeneralWritesAPoint) {
    EXPECT_EQ(FormatGeneral(12.5L), QStringLiteral("12.5"));
    EXPECT_EQ(FormatGeneral(1.5e-9L), QStringLiteral("1.5E-9"));
}

// A count of zero or below gives an empty string; PadOrCut pads with spaces or truncates to
// exactly the given length.
TEST(TextHelpersTest, SpacesRepeatAndPad) {
    EXPECT_EQ(Spaces(3), QStringLiteral("   "));
    EXPECT_EQ(Spaces(0), QString());
    EXPECT_EQ(Spaces(-2), QString());
    EXPECT_EQ(RepeatChar(3, QLatin1Char('x')), QStringLiteral("xxx"));
    EXPECT_EQ(RepeatChar(-1, QLatin1Char('x')), QString());
    EXPECT_EQ(PadOrCut(QStringLiteral("abc"), 5), QStringLiteral("abc  "));
    EXPECT_EQ(PadOrCut(QStringLiteral("abcdef"), 3), QStringLiteral("abc"));
    EXPECT_EQ(PadOrCut(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    EXPECT_EQ(PadOrCut(QStringLiteral("abc"), 0), QString());
    EXPECT_EQ(PadOrCut(QStringLiteral("abc"), -1), QString());
}

// Every code up to U+0020, control characters and NUL included, is trimmed, each end on its own,
// while U+00A0 is kept. ParseNumber, by contrast, removes only the space and fails on a tab.
TEST(TextHelpersTest, BlanksAreTheCodesUpToSpace) {
    const QString text = QString::fromUtf16(u"\t \u0001 1,5 \r\n\u0000");
    EXPECT_EQ(TrimBlanks(text), QStringLiteral("1,5"));
    EXPECT_EQ(TrimLeadingBlanks(text), QString::fromUtf16(u"1,5 \r\n\u0000"));
    EXPECT_EQ(TrimTrailingBlanks(text), QString::fromUtf16(u"\t \u0001 1,5"));
    // A no-break space is not a blank.
    const QString nbsp = QString::fromUtf16(u"\u00a01\u00a0");
    EXPECT_EQ(TrimBlanks(nbsp), nbsp);
}

}  // namespace
}  // namespace obroty
