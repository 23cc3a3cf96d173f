#include "settings/file_operations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <direct.h>
#else
#include <unistd.h>
#endif

namespace obroty {
namespace {

bool FileSystemIgnoresCase() {
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

QString AsciiUpperCase(QString text) {
    for (QChar& c : text) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) {
            c = QChar(c.unicode() - 'a' + 'A');
        }
    }
    return text;
}

int ChangeCurrentFolder(const QString& folder) {
#ifdef Q_OS_WIN
    return _wchdir(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(folder).utf16()));
#else
    return chdir(QFile::encodeName(folder).constData());
#endif
}

}  // namespace

InOutError::InOutError(int code, const QString& message)
    : std::runtime_error(message.toStdString()), code_(code) {}

void ChangeToFolder(const QString& path) {
    const QString current = QDir::currentPath();
    QString folder = FileSystemIgnoresCase() ? AsciiUpperCase(path) : path;
    // The root keeps its separator: without it the text would name nothing.
    if (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) ||
                              (FileSystemIgnoresCase() && folder.endsWith(QLatin1Char('\\'))))) {
        folder.chop(1);
    }
    if (folder == current || !QFileInfo(folder).isDir()) {
        return;
    }
    if (ChangeCurrentFolder(folder) != 0) {
        const int code = errno;
        throw InOutError(code, QStringLiteral("Błąd wejścia/wyjścia %1 (%2): %3")
                                   .arg(code)
                                   .arg(QString::fromLocal8Bit(std::strerror(code)), folder));
    }
}

bool CopyFileTo(const QString& source, const QString& target) {
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        return false;
    }
    QSaveFile output(target);
    if (!output.open(QIODevice::WriteOnly)) {
        return false;
    }
    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 read = input.read(buffer.data(), kChunk);
        if (read < 0) {
            output.cancelWriting();
            return false;
        }
        if (read == 0) {
            break;
        }
        if (output.write(buffer.constData(), read) != read) {
            output.cancelWriting();
            return false;
        }
    }
    return output.commit();
}

}  // namespace obroty
