#include "settings/private_temporary_folder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "settings/file_operations.h"

namespace obroty {
namespace {

const char kPrefix[] = "obroty-";

// The folders of this process that exist now, and whether the program has
// begun to end. Never destroyed: an exit may come from any thread at any time.
struct Registry {
    std::mutex mutex;
    std::vector<QByteArray> folders;
    bool ending = false;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

[[noreturn]] void Fail(const QString& what, int code = errno) {
    throw InOutError(code, QStringLiteral("%1: %2").arg(what, SystemErrorText(code)));
}

// The start time of a process (field 22 of /proc/<pid>/stat, in clock ticks
// since the machine started): with the process id it names one process,
// since an id is used again only later. Nothing when there is no such process.
std::optional<QByteArray> StartTimeOf(const QByteArray& pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray stat = file.readAll();
    // The command's name, in parentheses, may hold spaces and parentheses.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    constexpr qsizetype kStartTime = 22 - 3;  // counted from the state, field 3
    if (fields.size() <= kStartTime) {
        return std::nullopt;
    }
    return fields[kStartTime];
}

// Removes the entry `name` of the folder open at `parent`, and all below it
// when it is a folder; links are removed, never followed.
void RemoveTreeAt(int parent, const char* name) {
    if (::unlinkat(parent, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) {
        return;
    }
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = ::fdopendir(fd)) {
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(dir)) {
                const std::string entryName = entry->d_name;
                if (entryName != "." && entryName != "..") {
                    names.push_back(entryName);
                }
            }
            for (const std::string& entryName : names) {
                RemoveTreeAt(fd, entryName.c_str());
            }
            ::closedir(dir);  // closes fd
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

void RemoveTree(const QByteArray& path) {
    RemoveTreeAt(AT_FDCWD, path.constData());
}

}  // namespace

PrivateTemporaryFolder::PrivateTemporaryFolder(const QString& purpose) {
    const QByteArray self = QByteArray::number(::getpid());
    const QByteArray pattern = QFile::encodeName(QDir::tempPath()) + '/' + kPrefix +
                               purpose.toLatin1() + '-' + self + '-' +
                               StartTimeOf(self).value_or(QByteArrayLiteral("0")) + "-XXXXXX";
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    if (registry.ending) {
        throw InOutError(ECANCELED, QStringLiteral("program kończy pracę"));
    }
    QByteArray made = pattern;
    if (::mkdtemp(made.data()) == nullptr) {  // 0700
        Fail(QStringLiteral("utworzenie folderu tymczasowego w %1").arg(QDir::tempPath()));
    }
    registry.folders.push_back(made);
    path_ = QFile::decodeName(made);
}

PrivateTemporaryFolder::~PrivateTemporaryFolder() {
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    const QByteArray path = QFile::encodeName(path_);
    const auto found = std::find(registry.folders.begin(), registry.folders.end(), path);
    if (found != registry.folders.end()) {  // else removed already by the end of the program
        registry.folders.erase(found);
        RemoveTree(path);
    }
}

int PrivateTemporaryFolder::createFile(const QString& name) {
    Registry& registry = TheRegistry();
    // Under the lock: a file is either made before the folders are removed at
    // the end, and removed with them, or not made at all.
    const std::lock_guard lock(registry.mutex);
    if (registry.ending) {
        throw InOutError(ECANCELED, QStringLiteral("program kończy pracę"));
    }
    const QByteArray path = QFile::encodeName(path_ + QLatin1Char('/') + name);
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        Fail(QStringLiteral("utworzenie pliku tymczasowego %1").arg(QFile::decodeName(path)));
    }
    return fd;
}

void RemovePrivateTemporaryFolders() noexcept {
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    registry.ending = true;
    for (const QByteArray& folder : registry.folders) {
        RemoveTree(folder);
    }
    registry.folders.clear();
}

void RemoveAbandonedTemporaryFolders() noexcept {
    try {
        // Without /proc no process can be told alive or gone.
        if (!StartTimeOf(QByteArray::number(::getpid()))) {
            return;
        }
        const QByteArray temporary = QFile::encodeName(QDir::tempPath());
        const int folder = ::open(temporary.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            return;
        }
        DIR* dir = ::fdopendir(folder);
        if (dir == nullptr) {
            ::close(folder);
            return;
        }
        static const QRegularExpression kName(
            QStringLiteral("^obroty-[a-z]+-([0-9]+)-([0-9]+)-[A-Za-z0-9]{6}$"));
        std::vector<std::string> abandoned;
        while (const dirent* entry = ::readdir(dir)) {
            const QRegularExpressionMatch match = kName.match(QFile::decodeName(entry->d_name));
            struct stat info {};
            if (!match.hasMatch() ||
                ::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
                continue;
            }
            const std::optional<QByteArray> started = StartTimeOf(match.captured(1).toLatin1());
            if (!started || *started != match.captured(2).toLatin1()) {
                abandoned.emplace_back(entry->d_name);
            }
        }
        for (const std::string& name : abandoned) {
            RemoveTreeAt(folder, name.c_str());
        }
        ::closedir(dir);
    } catch (...) {
        // What cannot be removed now is tried again at the next start.
    }
}

}  // namespace obroty
