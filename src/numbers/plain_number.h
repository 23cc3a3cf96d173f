#pragma once

#include <QString>

#include <optional>

namespace obroty {

// A number as people write it in files and on command lines, not in the
// program's boxes: optional sign, digits with a decimal point or a decimal
// comma, optional exponent; nothing else, no blanks. Gives the text with a
// decimal point (ready for a C-locale conversion), or nothing when it is not
// such a number.
std::optional<QString> PlainNumberWithPoint(const QString& text);

}  // namespace obroty
