/*
 * Pairs are replaced before lone CRs, since replacing CRs first would turn each CR LF into two
 * LFs.
 */
#include "settings/line_breaks.h"

namespace obroty {

QString WithLineFeeds(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace obroty
