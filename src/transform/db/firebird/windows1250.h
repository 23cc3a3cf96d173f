#pragma once

#include <QByteArray>
#include <QString>

// Windows-1250 (Central European), the connection character set of project
// databases. Qt 6 has no codec for it, so the table lives here.

namespace obroty::firebird {

QString DecodeWindows1250(const char* bytes, qsizetype length);

// A character the code page cannot hold becomes '?'.
QByteArray EncodeWindows1250(const QString& text);

}  // namespace obroty::firebird
