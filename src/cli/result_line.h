#pragma once

#include <QString>

#include <cstdio>
#include <optional>

namespace obroty {

// Writes text (in the locale's encoding) to the stream and flushes it, for
// messages whose loss changes nothing.
void Print(std::FILE* stream, const QString& text);

// Writes text to the stream and flushes it. Nothing when every byte got out;
// otherwise the system's reason (a closed pipe, a full disk).
std::optional<QString> WriteChecked(std::FILE* stream, const QString& text);

}  // namespace obroty
