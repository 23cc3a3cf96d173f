#include "numbers/decimal_separator.h"

#include <QLocale>

#include <optional>

namespace obroty {
namespace {

std::optional<QChar>& Separator() {
    static std::optional<QChar> separator;
    return separator;
}

}  // namespace

QChar LocalDecimalSeparator() {
    std::optional<QChar>& separator = Separator();
    if (!separator) {
        const QString point = QLocale::system().decimalPoint();
        // A locale with an empty decimal point falls back to a point; otherwise only the first
        // character of its decimal point is kept.
        separator = point.isEmpty() ? QLatin1Char('.') : point.front();
    }
    return *separator;
}

void SetLocalDecimalSeparator(QChar separator) {
    Separator() = separator;
}

QString ToLocalDecimal(const QString& text) {
    const QChar separator = LocalDecimalSeparator();
    if (separator == QLatin1Char('.')) {
        return text;
    }
    QString result = text;
    // Every point in the text is replaced, not just the first.
    result.replace(QLatin1Char('.'), separator);
    return result;
}

QString ToDotDecimal(const QString& text) {
    const QChar separator = LocalDecimalSeparator();
    if (separator == QLatin1Char('.')) {
        return text;
    }
    QString result = text;
    result.replace(separator, QLatin1Char('.'));
    return result;
}

}  // namespace obroty
