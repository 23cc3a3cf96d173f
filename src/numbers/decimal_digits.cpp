/*
 * Turns an extended value into decimal digits and lays them out in fixed notation. ExpandDecimal
 * lets printf round the exact binary value to 18 significant digits. RoundDigits then cuts that
 * digit string to a given count, with halves away from zero. FixedNotation asks RoundDigits for
 * exactly the digits its decimals need, then writes each power of ten from the integer part down.
 */
#include "numbers/decimal_digits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace obroty {

DecimalDigits ExpandDecimal(Extended x) {
    DecimalDigits result;
    if (x == 0.0L || !std::isfinite(x)) {
        return result;
    }
    // printf converts the exact binary value and rounds it correctly.
    char buffer[64];
    // %.17Le gives one digit before the point and 17 after it, 18 in all; the point and the
    // exponent are skipped below.
    std::snprintf(buffer, sizeof buffer, "%.17Le", x);
    const char* p = buffer;
    if (*p == '-') {
        result.negative = true;
        ++p;
    }
    // Collects every digit up to the 'e' and leaves out the point; trailing zeros stay until
    // RoundDigits drops them.
    for (; *p != '\0' && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') {
            result.digits.push_back(*p);
        }
    }
    if (*p == 'e') {
        // The text after 'e' is a signed exponent such as +01, which atoi reads as 1.
        result.exponent = std::atoi(p + 1);
    }
    return result;
}

namespace {

void DropTrailingZeros(std::string& digits) {
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
    }
}

}  // namespace

void RoundDigits(DecimalDigits& value, int count) {
    std::string& digits = value.digits;
    if (count >= static_cast<int>(digits.size())) {
        DropTrailingZeros(digits);
        return;
    }
    if (count < 0) {
        digits.clear();
        return;
    }
    // Only the first dropped digit decides, so rounding is on the decimal digits rather than the
    // binary value: "12450" with count 3 sees '5' and becomes "125".
    const bool up = digits[count] >= '5';
    digits.resize(count);
    if (up) {
        int i = count - 1;
        // The carry turns trailing nines into zeros until a lower digit takes the increment:
        // "1299" with count 3 becomes "129", then "130", then "13" once zeros are dropped.
        while (i >= 0 && digits[i] == '9') {
            digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++digits[i];
        } else {
            // All nines (or no digit at all) carried out: one more digit in front.
            digits.insert(digits.begin(), '1');
            // The new leading 1 is one power higher: "999" rounded to 2 digits ends as "1" with
            // the exponent raised by one, so 9.99 becomes 10.
            ++value.exponent;
        }
    }
    DropTrailingZeros(digits);
}

std::string NonFiniteText(Extended x) {
    if (std::isnan(x)) {
        return "NAN";
    }
    if (std::isinf(x)) {
        return x < 0 ? "-INF" : "INF";
    }
    return {};
}

std::string FixedNotation(Extended x, int decimals) {
    if (!std::isfinite(x)) {
        return NonFiniteText(x);
    }
    if (decimals < 0) {
        decimals = 0;
    }
    DecimalDigits value = ExpandDecimal(x);
    // The first digit has weight 10^exponent, so exponent + 1 + decimals digits reach the last
    // decimal: 12.5 with no decimals keeps 2 digits, and its third digit 5 rounds it to 13. A
    // count of 0 lets the first digit round up to one unit, and a negative count clears the
    // digits.
    RoundDigits(value, value.exponent + 1 + decimals);

    // The digit of weight 10^power, 0 outside the significant digits.
    const auto digitAt = [&value](int power) {
        // Digit i has weight 10^(exponent - i), so a power maps back to index exponent - power.
        const int index = value.exponent - power;
        if (index < 0 || index >= static_cast<int>(value.digits.size())) {
            return '0';
        }
        return value.digits[index];
    };
    std::string text;
    // The sign is written only while a digit survives rounding, so -0.001 with two decimals gives
    // "0.00".
    if (value.negative && !value.digits.empty()) {
        text.push_back('-');
    }
    // Writes the integer part from the highest power down to 10^0, which is at least a single 0
    // for values below one.
    for (int power = value.digits.empty() ? 0 : std::max(value.exponent, 0); power >= 0; --power) {
        text.push_back(digitAt(power));
    }
    if (decimals > 0) {
        text.push_back('.');
        for (int power = -1; power >= -decimals; --power) {
            text.push_back(digitAt(power));
        }
    }
    return text;
}

}  // namespace obroty
