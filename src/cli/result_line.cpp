/*
 * Writes text to C streams in the locale's 8-bit encoding and flushes after each write. Print
 * ignores failures, while WriteChecked reports them.
 */
#include "cli/result_line.h"

#include <cerrno>

#include "settings/file_operations.h"

namespace obroty {

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

std::optional<QString> WriteChecked(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    // errno is cleared first, so a failure that sets no errno gives "write error" rather than a
    // stale reason.
    errno = 0;
    const bool written =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
    const bool flushed = std::fflush(stream) == 0;
    if (written && flushed && !std::ferror(stream)) {
        return std::nullopt;
    }
    const int error = errno;
    // The error flag is cleared so that later writes to the same stream are judged on their own.
    std::clearerr(stream);
    return error != 0 ? SystemErrorText(error) : QStringLiteral("write error");
}

}  // namespace obroty
