/*
 * Copies the text and drops every double quote, wherever it stands.
 */
#include "settings/strip_quotes.h"

namespace obroty {

QString StripQuotes(const QString& text) {
    QString result = text;
    result.remove(QLatin1Char('"'));
    return result;
}

}  // namespace obroty
