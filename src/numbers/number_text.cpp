#include "numbers/number_text.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <locale.h>
#include <stdlib.h>

#include "numbers/decimal_digits.h"
#include "numbers/decimal_rounding.h"
#include "numbers/diagnostic_hook.h"
#include "settings/system_code_page.h"

namespace obroty {
namespace {

// Up to these digits the accumulated number is exact: 10^19 - 1 still fits an
// extended value's 64-bit significand.
constexpr int kMaxAccumulatedDigits = 19;
// Far beyond the extended range in both directions; keeps the exponent sums
// from overflowing.
constexpr long kExponentLimit = 100000;

bool IsBlank(QChar ch) {
    return ch.unicode() <= 32;
}

bool IsDigit(QChar ch) {
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

QString RightAligned(const QString& text, int width) {
    return Spaces(width - text.size()) + text;
}

// Replaces trailing zeros of the decimals by spaces, at most `decimals` of
// them, and the point with them once every decimal is blank; the text keeps
// its length.
void BlankTrailingZeros(QString& text, int decimals) {
    int blanked = 0;
    for (int i = text.size() - 1; i >= 0 && blanked < decimals && text[i] == QLatin1Char('0');
         --i) {
        text[i] = QLatin1Char(' ');
        ++blanked;
        if (i > 0 && text[i - 1] == QLatin1Char('.')) {
            text[i - 1] = QLatin1Char(' ');
        }
    }
}

// The extended value nearest to a decimal number written with a point; 0 for
// a number beyond the extended range.
Extended NearestExtended(const QString& number) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const Extended value = strtold_l(number.toLatin1().constData(), nullptr, cLocale);
    return std::isfinite(value) ? value : 0.0L;
}

QString FailureText(qint16 W, qint16 D, Extended x) {
    return QStringLiteral("liczba ") + FormatGeneral(x) + QStringLiteral(" p =") +
           QString::number(W) + QStringLiteral(" z=") + QString::number(D);
}

}  // namespace

Extended ParseNumber(const QString& text) {
    QString t = text;
    t.remove(QLatin1Char(' '));
    t = ToDotDecimal(t);

    const qsizetype length = t.size();
    qsizetype i = 0;
    bool negative = false;
    if (i < length && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }

    Extended mantissa = 0.0L;
    int significant = 0;
    bool digitsBeyondSignificand = false;
    long scale = 0;  // power of ten the accumulated digits are to be scaled by
    bool anyDigit = false;
    const auto accumulate = [&](int digit, bool fraction) {
        anyDigit = true;
        if (significant < kMaxAccumulatedDigits) {
            mantissa = mantissa * 10.0L + static_cast<Extended>(digit);
            if (mantissa != 0.0L) {
                ++significant;
            }
            if (fraction) {
                --scale;
            }
        } else {
            digitsBeyondSignificand = true;
            if (!fraction && scale < kExponentLimit) {
                ++scale;
            }
        }
    };
    for (; i < length && IsDigit(t[i]); ++i) {
        accumulate(t[i].unicode() - '0', false);
    }
    if (i < length && t[i] == QLatin1Char('.')) {
        for (++i; i < length && IsDigit(t[i]); ++i) {
            accumulate(t[i].unicode() - '0', true);
        }
    }
    long exponent = 0;
    if (i < length && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        bool negativeExponent = false;
        if (i < length && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
            negativeExponent = t[i] == QLatin1Char('-');
            ++i;
        }
        if (i >= length || !IsDigit(t[i])) {
            return 0.0L;
        }
        for (; i < length && IsDigit(t[i]); ++i) {
            if (exponent < kExponentLimit) {
                exponent = exponent * 10 + (t[i].unicode() - '0');
            }
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }
    if (i != length || !anyDigit) {
        return 0.0L;
    }
    if (digitsBeyondSignificand) {
        // The digits no longer fit the significand: the system's reader rounds
        // the whole decimal number to the nearest value. The text has the form
        // checked above, which it reads the same way.
        return NearestExtended(t);
    }
    if (mantissa != 0.0L) {
        const long power = std::clamp(scale + exponent, -kExponentLimit, kExponentLimit);
        mantissa = power >= 0 ? mantissa * PowerOfTen(static_cast<qint32>(power))
                              : mantissa / PowerOfTen(static_cast<qint32>(-power));
        // A number too large for any value is no number either; passing an
        // infinity on would end up in coordinates.
        if (!std::isfinite(mantissa)) {
            return 0.0L;
        }
    }
    return negative ? -mantissa : mantissa;
}

QString FormatNumberDot(qint16 W, qint16 D, Extended x) {
    if (D == -1) {
        D = DecimalPlacesFor(3, x);
    }
    const QString tail = D > 0 ? Spaces(D + 1) : QString();
    if (x == 0.0L) {
        return Spaces(W - 1) + QLatin1Char('0') + tail;
    }
    if (!std::isfinite(x)) {
        return RightAligned(QString::fromStdString(NonFiniteText(x)), W) + tail;
    }
    if (fabsl(x) < 1e-8L) {
        QString text = FormatGeneral(x);
        const qsizetype separator = text.indexOf(LocalDecimalSeparator());
        if (separator >= 0) {
            text[separator] = QLatin1Char('.');
        }
        return text;
    }
    if (x == truncl(x)) {
        return RightAligned(QString::fromStdString(FixedNotation(x, 0)), W) + tail;
    }

    int width = W + D + (D > 0 ? 1 : 0);
    int decimals = D;
    // Decimals that show the leading two or three significant digits.
    const int wanted = 2 - static_cast<int>(nearbyintl(log10l(fabsl(x))));
    if (wanted > D) {
        decimals = wanted < width - 2 ? wanted : width - 2;
    }
    if (D == 0) {
        decimals = 0;
    }
    if (decimals > D) {
        width += decimals - D;
    }
    QString text = RightAligned(QString::fromStdString(FixedNotation(x, decimals)), width);
    BlankTrailingZeros(text, decimals);
    return text;
}

QString FormatNumber(qint16 W, qint16 D, Extended x) {
    if (D > 100) {
        D = 3;
    }
    if (W < -1 || W >= 40) {
        return FormatGeneral(x);
    }
    try {
        const QString text = W == -1 ? FormatNumberDot(-1, 3, x) : FormatNumberDot(W, D, x);
        return ToLocalDecimal(text);
    } catch (const std::exception&) {
        // Only a developer gets to see that a number could not be laid out.
        ShowDiagnosticBox(QStringLiteral("błąd"), ThroughSystem8Bit(FailureText(W, D, x)));
        return QString();
    }
}

QString FormatNumberTrim(qint16 W, qint16 D, Extended x) {
    return TrimBlanks(FormatNumber(W, D, x));
}

QString Spaces(int n) {
    return RepeatChar(n, QLatin1Char(' '));
}

QString RepeatChar(int n, QChar ch) {
    return n > 0 ? QString(n, ch) : QString();
}

QString PadOrCut(const QString& text, int n) {
    if (text.size() < n) {
        return text + Spaces(n - text.size());
    }
    return n > 0 ? text.left(n) : QString();
}

QString TrimLeadingBlanks(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && IsBlank(text[start])) {
        ++start;
    }
    return text.mid(start);
}

QString TrimTrailingBlanks(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && IsBlank(text[end - 1])) {
        --end;
    }
    return text.left(end);
}

QString TrimBlanks(const QString& text) {
    return TrimTrailingBlanks(TrimLeadingBlanks(text));
}

}  // namespace obroty
