/*
 * Gives system error numbers Polish texts and carries them in InOutError, holds a non-blocking
 * flock on a file opened for reading, and copies a file open at a descriptor into a new file at a
 * path. The copy checks the descriptor with fstat and opens an AtomicFile whose options protect
 * the source's identity. It then streams the data with pread, sets owner, group and times, and
 * only then commits. Any InOutError along the way becomes a false result and a message.
 */
#include "settings/file_operations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_WIN
#include <direct.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "settings/atomic_file.h"

namespace obroty {

// The message goes through toStdString as UTF-8, so callers read what() back with
// QString::fromUtf8.
InOutError::InOutError(int code, const QString& message)
    : std::runtime_error(message.toStdString()), code_(code) {}

QString SystemErrorText(int code) {
    // The system's own texts follow its language settings, mostly English:
    // the errors a copy or a save can meet are said here in Polish.
    switch (code) {
        case ENOSPC:
            return QStringLiteral("brak miejsca na dysku");
#ifdef EDQUOT
        case EDQUOT:
            return QStringLiteral("przekroczony przydział miejsca na dysku");
#endif
        case EFBIG:
            return QStringLiteral("plik jest za duży");
        case EACCES:
            return QStringLiteral("brak dostępu");
        case EPERM:
            return QStringLiteral("operacja niedozwolona");
        case EROFS:
            return QStringLiteral("system plików tylko do odczytu");
        case ENOENT:
            return QStringLiteral("nie ma takiego pliku ani folderu");
        case ENOTDIR:
            return QStringLiteral("część ścieżki nie jest folderem");
        case EISDIR:
            return QStringLiteral("to jest folder");
        case EEXIST:
            return QStringLiteral("plik już istnieje");
        case EBUSY:
            return QStringLiteral("zasób jest zajęty");
        // Where EAGAIN and EWOULDBLOCK are one number, this case covers both and the next is
        // compiled out, since a duplicate case label would not compile.
        case EWOULDBLOCK:
            return QStringLiteral("plik jest zablokowany przez inny program");
#if defined(EAGAIN) && EAGAIN != EWOULDBLOCK
        case EAGAIN:
            return QStringLiteral("zasób chwilowo niedostępny");
#endif
        case EIO:
            return QStringLiteral("błąd wejścia/wyjścia");
        case ENAMETOOLONG:
            return QStringLiteral("za długa nazwa pliku");
#ifdef ELOOP
        case ELOOP:
            return QStringLiteral("za dużo dowiązań symbolicznych w ścieżce");
#endif
        case EXDEV:
            return QStringLiteral("plik i cel są na różnych systemach plików");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("za dużo otwartych plików");
        case ENOMEM:
            return QStringLiteral("brak pamięci");
        default:
            // An unlisted code, e.g. 42, gives "błąd systemowy nr 42".
            return QStringLiteral("błąd systemowy nr %1").arg(code);
    }
}

#ifndef Q_OS_WIN
// O_CLOEXEC keeps the descriptor out of programs this process starts; LOCK_NB makes a held lock
// fail at once with EWOULDBLOCK instead of waiting.
LockedFile::LockedFile(const QString& path, Lock lock)
    : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) {
        error_ = errno;
    } else if (::flock(fd_, (lock == Lock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        // When only the lock fails, the file stays open and handle() is still valid, but error()
        // is nonzero.
        error_ = errno;
    }
}

LockedFile::~LockedFile() {
    // A failed open leaves fd_ negative, so there is nothing to close.
    if (fd_ >= 0) {
        ::close(fd_);  // releases the lock
    }
}
#endif

#ifndef Q_OS_WIN

namespace {

// Owner and group first (changing them may clear the set-id bits), then the
// times, after the last write.
void CopyAttributes(int output, const struct stat& source) {
    if (::fchown(output, source.st_uid, source.st_gid) != 0) {
        // Only a privileged process may give a file away; the group may still
        // be set when the process belongs to it. Otherwise the copy is ours.
        (void)::fchown(output, static_cast<uid_t>(-1), source.st_gid);
    }
    // futimens takes the access time first, then the modification time, both to the nanosecond.
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    // Unlike ownership, a failure here aborts the copy.
    if (::futimens(output, times) != 0) {
        const int code = errno;
        throw InOutError(code,
                         QStringLiteral("ustawienie czasu kopii: %1").arg(SystemErrorText(code)));
    }
}

}  // namespace

void CopyFileData(int source, int target) {
    // 1 << 20 is 1048576 bytes per read.
    constexpr size_t kChunk = 1 << 20;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (off_t offset = 0;;) {
        // pread reads at an explicit offset, so the source descriptor's own offset is neither used
        // nor moved, and copying always starts at byte 0.
        const ssize_t got = ::pread(source, buffer.data(), kChunk, offset);
        if (got < 0) {
            // An interrupted read is retried at the same offset.
            if (errno == EINTR) {
                continue;
            }
            const int code = errno;
            throw InOutError(code,
                             QStringLiteral("odczyt projektu: %1").arg(SystemErrorText(code)));
        }
        if (got == 0) {
            return;
        }
        WriteAll(target, buffer.constData(), static_cast<size_t>(got),
                 QStringLiteral("zapis kopii"));
        // A short read just advances by what came: 300 bytes read from offset 0 move the next read
        // to offset 300.
        offset += got;
    }
}

bool CopyFileTo(int source, const QString& target, QString* failure) {
    try {
        struct stat info {};
        // fstat asks the descriptor, not the name, so the checks apply to the file actually held.
        if (::fstat(source, &info) != 0) {
            const int code = errno;
            throw InOutError(code,
                             QStringLiteral("odczyt projektu: %1").arg(SystemErrorText(code)));
        }
        if (!S_ISREG(info.st_mode)) {
            // EINVAL has no text of its own in SystemErrorText, so a pipe or device is reported by
            // its number.
            const int code = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
            throw InOutError(code,
                             QStringLiteral("odczyt projektu: %1").arg(SystemErrorText(code)));
        }
        NewFileOptions options;
        // E.g. 0755 gives 0644 and 04640 gives 0640; the bits are exact, so the umask takes
        // nothing further.
        options.permissions = info.st_mode & 0666;
        options.exactPermissions = true;
        options.protectedFile = FileIdentity{info.st_dev, info.st_ino};
        AtomicFile copy(target, options);
        CopyFileData(source, copy.handle());
        // After the data, because writing would change the modification time; before commit, so a
        // failure here still leaves the target as it was.
        CopyAttributes(copy.handle(), info);
        copy.commit();
        return true;
    } catch (const InOutError& error) {
        if (failure != nullptr) {
            *failure = QString::fromUtf8(error.what());
        }
        return false;
    }
}

#endif

}  // namespace obroty
