#pragma once

#include <QChar>
#include <QString>

namespace obroty {

// The decimal separator of the user's locale, read from the system locale the
// first time it is asked for and then kept for the whole run: changing the
// regional settings while the program runs does not change it.
QChar LocalDecimalSeparator();

// Fixes the separator instead of reading it from the system (tests use it to
// run under a comma or a point locale).
void SetLocalDecimalSeparator(QChar separator);

// text with every point replaced by LocalDecimalSeparator.
QString ToLocalDecimal(const QString& text);

// text with every LocalDecimalSeparator replaced by a point.
QString ToDotDecimal(const QString& text);

}  // namespace obroty
