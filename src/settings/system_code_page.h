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

// Makes the character encoding of this process UTF-8 when the environment's
// locale has another one (a bare "C" or "POSIX" locale, as under cron or a
// service manager). Qt works in UTF-8 whatever the locale says, but the
// database engine converts file names through the locale's encoding and would
// refuse a project path with Polish letters. Only the character type category
// changes: number formats and messages keep the environment's settings. Call
// first thing in main(), before any library reads the locale.
void PreferUtf8Locale();

}  // namespace obroty
