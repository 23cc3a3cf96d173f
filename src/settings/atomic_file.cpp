#include "settings/atomic_file.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>
#include <utility>

#include "settings/file_operations.h"

namespace obroty {
namespace {

[[noreturn]] void Fail(const QString& what, int code = errno) {
    throw InOutError(code, QStringLiteral("%1: %2").arg(what, SystemErrorText(code)));
}

// The folder part and the name part of a path, as the system takes them.
std::pair<QByteArray, QByteArray> SplitPath(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        return {QByteArrayLiteral("."), path};
    }
    return {slash == 0 ? QByteArrayLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

FileIdentity IdentityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino};
}

// What stands at `name` in the folder must allow a new file there. Called
// before anything is written and again just before the rename.
void CheckTargetInFolder(int folder, const QByteArray& name, const NewFileOptions& options) {
    if (name.isEmpty() || name == "." || name == "..") {
        Fail(QStringLiteral("podana nazwa jest folderem, nie plikiem"), EISDIR);
    }
    struct stat entry {};
    if (::fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return;  // a new name
        }
        Fail(QStringLiteral("odczyt atrybutów pliku"));
    }
    if (options.protectedFile) {
        // The name itself, or what a link there leads to.
        struct stat reached {};
        const bool isProject = IdentityOf(entry) == *options.protectedFile ||
                               (::fstatat(folder, name.constData(), &reached, 0) == 0 &&
                                IdentityOf(reached) == *options.protectedFile);
        if (isProject) {
            throw InOutError(EEXIST,
                             QStringLiteral("to jest plik projektu; nie zostanie zastąpiony"));
        }
    }
    if (S_ISDIR(entry.st_mode)) {
        Fail(QStringLiteral("podana nazwa jest folderem, nie plikiem"), EISDIR);
    }
    if (S_ISLNK(entry.st_mode)) {
        return;  // the link is replaced, whatever it leads to
    }
    // A device, a pipe or a socket is no file to replace (a device node
    // replaced by a file would be lost to every program).
    if (!S_ISREG(entry.st_mode)) {
        Fail(QStringLiteral("podana nazwa nie jest zwykłym plikiem"), EINVAL);
    }
    // The rename would replace a file the user could not write himself.
    const bool nobodyWrites = (entry.st_mode & 0222) == 0;
    if (nobodyWrites || ::faccessat(folder, name.constData(), W_OK, AT_EACCESS) != 0) {
        Fail(QStringLiteral("plik jest tylko do odczytu"), EACCES);
    }
}

int OpenFolder(const QByteArray& folderPath) {
    const int folder = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR) {
            throw InOutError(
                code, QStringLiteral("nie ma folderu %1").arg(QFile::decodeName(folderPath)));
        }
        Fail(QStringLiteral("otwarcie folderu %1").arg(QFile::decodeName(folderPath)), code);
    }
    return folder;
}

void CheckFolderWritable(int folder, const QByteArray& folderPath) {
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        Fail(QStringLiteral("brak prawa zapisu w folderze %1").arg(QFile::decodeName(folderPath)));
    }
}

QByteArray TemporaryName(const QByteArray& name) {
    return '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) +
           QByteArrayLiteral(".tmp");
}

}  // namespace

void WriteAll(int fd, const char* data, size_t size, const QString& what) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(what);
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

std::optional<FileIdentity> IdentityOfFile(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return IdentityOf(info);
}

std::optional<FileIdentity> IdentityOfFile(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    return IdentityOf(info);
}

mode_t PermissionsFollowingProject(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return 0600;
    }
    return info.st_mode & 0666;
}

void CheckNewFileTarget(const QString& target, const NewFileOptions& options) {
    const auto [folderPath, name] = SplitPath(QFile::encodeName(target));
    const int folder = OpenFolder(folderPath);
    try {
        CheckTargetInFolder(folder, name, options);
        CheckFolderWritable(folder, folderPath);
    } catch (...) {
        ::close(folder);
        throw;
    }
    ::close(folder);
}

AtomicFile::AtomicFile(const QString& target, const NewFileOptions& options)
    : target_(target), options_(options) {
    std::tie(folderPath_, name_) = SplitPath(QFile::encodeName(target));
    folder_ = OpenFolder(folderPath_);
    try {
        CheckTargetInFolder(folder_, name_, options_);
        CheckFolderWritable(folder_, folderPath_);
        const mode_t mode = options_.permissions & 0666;
        fd_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd_ < 0) {
            // Some file systems have no unnamed files: a hidden name instead,
            // one that nobody else has.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
                Fail(QStringLiteral("utworzenie pliku tymczasowego"));
            }
            for (int attempt = 0; fd_ < 0; ++attempt) {
                const QByteArray name = TemporaryName(name_);
                fd_ = ::openat(folder_, name.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
                if (fd_ >= 0) {
                    temporary_ = name;
                } else if (errno != EEXIST || attempt > 100) {
                    Fail(QStringLiteral("utworzenie pliku tymczasowego"));
                }
            }
        }
        if (options_.exactPermissions && ::fchmod(fd_, mode) != 0) {
            Fail(QStringLiteral("ustawienie uprawnień"));
        }
    } catch (...) {
        discard();
        throw;
    }
}

AtomicFile::~AtomicFile() {
    discard();
}

void AtomicFile::discard() noexcept {
    device_.close();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.isEmpty()) {
        ::unlinkat(folder_, temporary_.constData(), 0);
        temporary_.clear();
    }
    if (folder_ >= 0) {
        ::close(folder_);
        folder_ = -1;
    }
}

QIODevice& AtomicFile::device() {
    if (!device_.isOpen() &&
        !device_.open(fd_, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        throw InOutError(EBADF, QStringLiteral("zapis: %1").arg(device_.errorString()));
    }
    return device_;
}

void AtomicFile::write(const QByteArray& bytes) {
    if (device_.isOpen() && !device_.flush()) {
        throw InOutError(EIO, QStringLiteral("zapis: %1").arg(device_.errorString()));
    }
    WriteAll(fd_, bytes.constData(), size_t(bytes.size()), QStringLiteral("zapis"));
}

void AtomicFile::commit() {
    try {
        if (device_.isOpen()) {
            if (!device_.flush() || device_.error() != QFileDevice::NoError) {
                const int code = errno != 0 ? errno : EIO;
                throw InOutError(code, QStringLiteral("zapis: %1").arg(device_.errorString()));
            }
            device_.close();
        }
        if (::fsync(fd_) != 0) {
            Fail(QStringLiteral("zapis na dysk"));
        }
        if (temporary_.isEmpty()) {
            // Names the unnamed file for the rename. Without /proc only a
            // privileged process may name a file through its descriptor.
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
            for (int attempt = 0; temporary_.isEmpty(); ++attempt) {
                const QByteArray name = TemporaryName(name_);
                if (::linkat(AT_FDCWD, self.constData(), folder_, name.constData(),
                             AT_SYMLINK_FOLLOW) == 0 ||
                    (errno == ENOENT &&
                     ::linkat(fd_, "", folder_, name.constData(), AT_EMPTY_PATH) == 0)) {
                    temporary_ = name;
                } else if (errno != EEXIST || attempt > 100) {
                    Fail(QStringLiteral("utworzenie pliku tymczasowego"));
                }
            }
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {  // a delayed write error shows here on some file systems
            Fail(QStringLiteral("zapis"));
        }
        // What stands at the target may have changed while the data was written.
        CheckTargetInFolder(folder_, name_, options_);
        if (::renameat(folder_, temporary_.constData(), folder_, name_.constData()) != 0) {
            Fail(QStringLiteral("zastąpienie pliku"));
        }
        temporary_.clear();
        // The new name is on the disk only once the folder is; a file system
        // that cannot flush a folder says EINVAL and needs nothing more.
        if (::fsync(folder_) != 0 && errno != EINVAL) {
            Fail(QStringLiteral("zapis folderu na dysk"));
        }
    } catch (...) {
        discard();
        throw;
    }
    discard();
}

void WriteFileAtomically(const QString& target, const QByteArray& bytes,
                         const NewFileOptions& options) {
    AtomicFile file(target, options);
    file.write(bytes);
    file.commit();
}

}  // namespace obroty
