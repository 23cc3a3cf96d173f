/*
 * Checks a text against one fixed pattern of a plain number. On a match it hands the text back
 * with every comma turned into a point.
 */
#include "numbers/plain_number.h"

#include <QRegularExpression>

namespace obroty {

std::optional<QString> PlainNumberWithPoint(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral(R"(^[+-]?(\d+([.,]\d*)?|[.,]\d+)([eE][+-]?\d+)?$)"));
    if (!number.match(text).hasMatch()) {
        return std::nullopt;
    }
    QString dotted = text;
    dotted.replace(QLatin1Char(','), QLatin1Char('.'));
    return dotted;
}

}  // namespace obroty
