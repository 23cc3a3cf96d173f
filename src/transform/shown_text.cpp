/*
 * Replaces control characters in project text with U+FFFD, using one loop whose flag decides
 * whether CR and LF are kept.
 */
#include "transform/shown_text.h"

namespace obroty {
namespace {

QString Replaced(const QString& text, bool keepLineBreaks) {
    QString shown = text;
    for (QChar& ch : shown) {
        const bool lineBreak = ch == QLatin1Char('\n') || ch == QLatin1Char('\r');
        // A tab is a control character too, so it is replaced in both modes.
        if (ch.category() == QChar::Other_Control && !(keepLineBreaks && lineBreak)) {
            ch = QChar::ReplacementCharacter;
        }
    }
    return shown;
}

}  // namespace

QString ShownSafely(const QString& text) {
    return Replaced(text, true);
}

QString ShownOnOneLine(const QString& text) {
    return Replaced(text, false);
}

}  // namespace obroty
