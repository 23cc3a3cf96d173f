#pragma once

#include <QString>

namespace obroty {

// Texts from a project as they may reach a terminal, a box or a list: every
// control character replaced by U+FFFD, so that a name cannot clear a screen,
// ring a bell or move the cursor. ShownSafely keeps the line breaks (CR, LF)
// of a text shown on several lines; ShownOnOneLine replaces them too.
QString ShownSafely(const QString& text);
QString ShownOnOneLine(const QString& text);

}  // namespace obroty
