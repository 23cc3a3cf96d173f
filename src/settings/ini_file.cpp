#include "settings/ini_file.h"

#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "settings/file_operations.h"
#include "settings/system_code_page.h"

namespace obroty {
namespace {

// The private-profile reader takes a file with a UTF-16 byte-order mark as
// UTF-16 and any other file in the system's 8-bit code page.
QString DecodeIniText(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                  (bytes.size() - 2) / 2);
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return QString::fromUtf8(bytes.mid(3));
    }
    return FromSystem8Bit(bytes);
}

QString WithoutEnclosingQuotes(const QString& value) {
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

[[noreturn]] void Unreadable(const QString& fileName, int code) {
    throw InOutError(code, QStringLiteral("Nie można odczytać pliku ustawień %1: %2")
                               .arg(fileName, SystemErrorText(code)));
}

// Opens the file for reading; false when there is none. A file that is there
// but cannot be read is an error: its settings (the credentials among them)
// must not silently give way to the defaults.
bool OpenExistingSettings(const QString& fileName, QFile& file) {
    const int descriptor = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR) {
            return false;
        }
        Unreadable(fileName, code);
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int code = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(descriptor);
        Unreadable(fileName, code);
    }
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        Unreadable(fileName, EIO);
    }
    return true;
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

std::optional<QString> ReadIniString(const QString& fileName, const QString& section,
                                     const QString& key) {
    QFile file;
    if (!OpenExistingSettings(fileName, file)) {
        return std::nullopt;
    }
    const QString wantedSection = section.trimmed();
    const QString wantedKey = key.trimmed();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        Unreadable(fileName, EIO);
    }
    const QStringList lines = DecodeIniText(bytes).split(QLatin1Char('\n'));

    bool inWantedSection = false;
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
            const QString name = close > 0 ? line.mid(1, close - 1) : line.mid(1);
            inWantedSection = SameName(name.trimmed(), wantedSection);
            continue;
        }
        if (!inWantedSection) {
            continue;
        }
        // A line without "=" names no value; the reader skips it.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || !SameName(line.left(equals).trimmed(), wantedKey)) {
            continue;
        }
        return WithoutEnclosingQuotes(line.mid(equals + 1).trimmed());
    }
    return std::nullopt;
}

}  // namespace obroty
