#include "settings/file_operations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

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
                                   .arg(SystemErrorText(code), folder));
    }
}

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
            return QStringLiteral("błąd systemowy nr %1").arg(code);
    }
}

#ifndef Q_OS_WIN
LockedFile::LockedFile(const QString& path, Lock lock)
    : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) {
        error_ = errno;
    } else if (::flock(fd_, (lock == Lock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        error_ = errno;
    }
}

LockedFile::~LockedFile() {
    if (fd_ >= 0) {
        ::close(fd_);  // releases the lock
    }
}
#endif

#ifdef Q_OS_WIN

bool CopyFileTo(const QString& source, const QString& target, QString* failure) {
    QFile input(source);
    QSaveFile output(target);
    const auto fail = [&](const QFileDevice& file) {
        if (failure != nullptr) {
            *failure = file.errorString();
        }
        return false;
    };
    if (!input.open(QIODevice::ReadOnly)) {
        return fail(input);
    }
    if (!output.open(QIODevice::WriteOnly)) {
        return fail(output);
    }
    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 read = input.read(buffer.data(), kChunk);
        if (read < 0) {
            output.cancelWriting();
            return fail(input);
        }
        if (read == 0) {
            break;
        }
        if (output.write(buffer.constData(), read) != read) {
            output.cancelWriting();
            return fail(output);
        }
    }
    return output.commit() || fail(output);
}

#else

namespace {

// Closes its descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    // Closes now, reporting the system's answer (a delayed write error shows
    // here on some file systems).
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// A copy that has gone wrong: what was being done and the system's error code.
struct CopyFailure {
    QString what;
    int code;
};

[[noreturn]] void Fail(const QString& what, int code = errno) {
    throw CopyFailure{what, code};
}

void ReadFully(int fd, char* buffer, size_t size, ssize_t& got) {
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
}

void WriteFully(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(QStringLiteral("zapis kopii"));
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

// The folder part and the name part of a path, as the system takes them.
std::pair<QByteArray, QByteArray> SplitPath(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        return {QByteArrayLiteral("."), path};
    }
    return {slash == 0 ? QByteArrayLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

// The file being written beside the target: unnamed while the data goes in
// where the file system can do that, so nothing is left of it if the process
// dies; named only for the moment before it replaces the target. The name it
// has then is removed again on any failure.
class TemporaryCopy {
public:
    TemporaryCopy(int folder, const QByteArray& targetName)
        : folder_(folder), targetName_(targetName) {
        file_.reset(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (file_.get() >= 0) {
            return;
        }
        // Some file systems have no unnamed files: fall back to a hidden name.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            Fail(QStringLiteral("utworzenie kopii"));
        }
        for (int attempt = 0; file_.get() < 0; ++attempt) {
            name_ = NewName();
            file_.reset(::openat(folder_, name_.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (file_.get() < 0 && (errno != EEXIST || attempt > 100)) {
                name_.clear();
                Fail(QStringLiteral("utworzenie kopii"));
            }
        }
    }
    ~TemporaryCopy() {
        if (!name_.isEmpty()) {
            ::unlinkat(folder_, name_.constData(), 0);
        }
    }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    int fd() const { return file_.get(); }

    // Puts the complete file in the target's place.
    void replaceTarget() {
        if (name_.isEmpty()) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(file_.get());
            for (int attempt = 0; name_.isEmpty(); ++attempt) {
                const QByteArray name = NewName();
                // Without /proc only a privileged process may name the file
                // through its descriptor.
                if (::linkat(AT_FDCWD, self.constData(), folder_, name.constData(),
                             AT_SYMLINK_FOLLOW) == 0 ||
                    (errno == ENOENT &&
                     ::linkat(file_.get(), "", folder_, name.constData(), AT_EMPTY_PATH) == 0)) {
                    name_ = name;
                } else if (errno != EEXIST || attempt > 100) {
                    Fail(QStringLiteral("utworzenie kopii"));
                }
            }
        }
        if (file_.close() != 0) {
            Fail(QStringLiteral("zapis kopii"));
        }
        if (::renameat(folder_, name_.constData(), folder_, targetName_.constData()) != 0) {
            Fail(QStringLiteral("zastąpienie poprzedniej kopii"));
        }
        name_.clear();
    }

private:
    QByteArray NewName() const {
        return '.' + targetName_ + '.' +
               QByteArray::number(QRandomGenerator::global()->generate(), 36) +
               QByteArrayLiteral(".tmp");
    }

    int folder_;
    QByteArray targetName_;
    Descriptor file_;
    QByteArray name_;
};

void CopyData(int input, int output) {
    constexpr size_t kChunk = 1 << 20;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        ssize_t got = 0;
        ReadFully(input, buffer.data(), kChunk, got);
        if (got < 0) {
            Fail(QStringLiteral("odczyt projektu"));
        }
        if (got == 0) {
            return;
        }
        WriteFully(output, buffer.constData(), static_cast<size_t>(got));
    }
}

// Owner and group first (changing them may clear the set-id bits), then the
// permission bits, then the times, after the last write.
void CopyAttributes(int output, const struct stat& source) {
    if (::fchown(output, source.st_uid, source.st_gid) != 0) {
        // Only a privileged process may give a file away; the group may still
        // be set when the process belongs to it. Otherwise the copy is ours.
        (void)::fchown(output, static_cast<uid_t>(-1), source.st_gid);
    }
    if (::fchmod(output, source.st_mode & 07777) != 0) {
        Fail(QStringLiteral("ustawienie uprawnień kopii"));
    }
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(output, times) != 0) {
        Fail(QStringLiteral("ustawienie czasu kopii"));
    }
}

}  // namespace

bool CopyFileTo(const QString& source, const QString& target, QString* failure) {
    try {
        Descriptor input(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
        if (input.get() < 0) {
            Fail(QStringLiteral("otwarcie projektu"));
        }
        struct stat info {};
        if (::fstat(input.get(), &info) != 0) {
            Fail(QStringLiteral("odczyt projektu"));
        }
        if (S_ISDIR(info.st_mode)) {
            Fail(QStringLiteral("odczyt projektu"), EISDIR);
        }
        const auto [folderPath, targetName] = SplitPath(QFile::encodeName(target));
        Descriptor folder(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0) {
            Fail(QStringLiteral("otwarcie folderu kopii"));
        }
        TemporaryCopy copy(folder.get(), targetName);
        CopyData(input.get(), copy.fd());
        CopyAttributes(copy.fd(), info);
        if (::fsync(copy.fd()) != 0) {
            Fail(QStringLiteral("zapis kopii na dysk"));
        }
        copy.replaceTarget();
        // The new name is on the disk only once the folder is; a file system
        // that cannot flush a folder says EINVAL and needs nothing more.
        if (::fsync(folder.get()) != 0 && errno != EINVAL) {
            Fail(QStringLiteral("zapis folderu kopii na dysk"));
        }
        return true;
    } catch (const CopyFailure& error) {
        if (failure != nullptr) {
            *failure = QStringLiteral("%1: %2").arg(error.what, SystemErrorText(error.code));
        }
        return false;
    }
}

#endif

}  // namespace obroty
