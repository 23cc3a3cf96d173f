/*
 * Writes an extended value with 15 significant digits, rounded from its 18-digit expansion. It
 * uses fixed notation while the exponent of the first digit is between -4 and 14, and scientific
 * notation otherwise. Both forms use the local separator.
 */
#include "numbers/general_format.h"

#include <cmath>

#include "numbers/decimal_digits.h"
#include "numbers/decimal_separator.h"

namespace obroty {
namespace {

constexpr int kSignificantDigits = 15;

}  // namespace

QString FormatGeneral(Extended x) {
    if (!std::isfinite(x)) {
        return QString::fromStdString(NonFiniteText(x));
    }
    if (x == 0.0L) {
        return QStringLiteral("0");
    }
    // Like the fixed notation, the 15 digits are taken from the 18-digit
    // expansion with halves rounded away from zero.
    DecimalDigits value = ExpandDecimal(x);
    RoundDigits(value, kSignificantDigits);
    const std::string& digits = value.digits;
    const int count = static_cast<int>(digits.size());
    const QChar separator = LocalDecimalSeparator();

    QString text;
    if (value.negative) {
        text += QLatin1Char('-');
    }
    // An exponent of -4 is the range from 0.0001, and an exponent of 14 stays below 10^15.
    if (value.exponent >= -4 && value.exponent < kSignificantDigits) {
        if (value.exponent < 0) {
            text += QLatin1Char('0');
            text += separator;
            // An exponent of -3, as in 0.00123, needs two zeros after the separator before the
            // digits.
            text += QString(-value.exponent - 1, QLatin1Char('0'));
            text += QString::fromStdString(digits);
            return text;
        }
        const int integerDigits = value.exponent + 1;
        for (int i = 0; i < integerDigits; ++i) {
            // Digits can run out before the separator: 1200 has digits "12" with exponent 3, and
            // the missing places are written as zeros.
            text += QLatin1Char(i < count ? digits[i] : '0');
        }
        if (count > integerDigits) {
            text += separator;
            text += QString::fromStdString(digits.substr(integerDigits));
        }
        return text;
    }
    // Digits "15" with exponent 20 give 1,5E20 under a comma, and QString::number writes the
    // exponent without a plus sign.
    text += QLatin1Char(digits[0]);
    if (count > 1) {
        text += separator;
        text += QString::fromStdString(digits.substr(1));
    }
    text += QLatin1Char('E');
    text += QString::number(value.exponent);
    return text;
}

}  // namespace obroty
