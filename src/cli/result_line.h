#pragma once

#include <QString>

#include <cstdio>
#include <optional>

namespace obroty {

// Writes text to the stream and flushes it. Nothing when every byte got out;
// otherwise the system's reason (a closed pipe, a full disk).
std::optional<QString> WriteChecked(std::FILE* stream, const QString& text);

}  // namespace obroty
