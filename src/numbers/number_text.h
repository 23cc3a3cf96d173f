#pragma once

#include <QChar>
#include <QString>
#include <QtGlobal>

#include "numbers/decimal_separator.h"
#include "numbers/extended.h"
#include "numbers/general_format.h"

namespace obroty {

// Conversion between numbers and the texts of the numeric edit control. Texts
// shown carry LocalDecimalSeparator; texts read accept it or a point. A blank
// is any character with a code from 0 to 32.

// Reads a number typed by the user: spaces (code 32 only) are removed, the
// local separator or a point marks the decimals, an exponent E/e may follow.
// Text that is not such a number, or does not give a finite value, reads as 0.
// Never fails.
Extended ParseNumber(const QString& text);

// x laid out in a column with a point: integer part right-aligned in W
// characters, then D decimal places with trailing zeros blanked. Small values
// get more decimals so that their leading digits show; below 10^-8 the general
// format is used. D = -1 chooses the decimals from the magnitude of x.
QString FormatNumberDot(qint16 W, qint16 D, Extended x);

// FormatNumberDot with LocalDecimalSeparator. W = -1 always uses 3 decimals;
// W < -1 or W >= 40 gives the general format; D > 100 counts as 3. A failure
// gives an empty text (and a diagnostic box under a debugger).
QString FormatNumber(qint16 W, qint16 D, Extended x);

// FormatNumber without blanks at either end.
QString FormatNumberTrim(qint16 W, qint16 D, Extended x);

// n spaces; empty when n <= 0.
QString Spaces(int n);

// n copies of ch; empty when n <= 0.
QString RepeatChar(int n, QChar ch);

// text padded with spaces at its end to n characters, or its first n
// characters.
QString PadOrCut(const QString& text, int n);

// text without blanks at its start, its end, or both.
QString TrimLeadingBlanks(const QString& text);
QString TrimTrailingBlanks(const QString& text);
QString TrimBlanks(const QString& text);

}  // namespace obroty
