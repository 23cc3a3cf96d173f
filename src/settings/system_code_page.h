#pragma once

#include <QByteArray>
#include <QString>

namespace obroty {

// The system's 8-bit code page: message texts, the recent-projects file without
// a byte-order mark and the list dialog's saved files use it. On Linux it is the
// locale's encoding, which Qt takes to be UTF-8.

// Encodes text; a character the code page cannot hold becomes its substitute.
QByteArray ToSystem8Bit(const QString& text);
QString FromSystem8Bit(const QByteArray& bytes);

// What is left of a text after a trip through the system's 8-bit code page.
QString ThroughSystem8Bit(const QString& text);

}  // namespace obroty
