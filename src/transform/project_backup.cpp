#include "transform/project_backup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <cstring>

#include "settings/file_operations.h"
#include "transform/transformation_run.h"

namespace obroty {
namespace {

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The project file, locked against the engine of any other process.
class ProjectLock {
public:
    explicit ProjectLock(const QString& path)
        : fd_(open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) {
            error_ = errno;
        } else if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            error_ = errno;
        }
    }
    ~ProjectLock() {
        if (fd_ >= 0) {
            close(fd_);  // releases the lock
        }
    }
    ProjectLock(const ProjectLock&) = delete;
    ProjectLock& operator=(const ProjectLock&) = delete;

    // 0 when the lock is held, otherwise why not.
    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

}  // namespace

bool BackUpProject(const QString& path, QString* reason) {
    const ProjectLock lock(path);
    if (lock.error() == EWOULDBLOCK) {
        *reason = QStringLiteral("projekt jest otwarty w innym programie (%1)")
                      .arg(SystemText(lock.error()));
        return false;
    }
    if (lock.error() != 0) {
        *reason = SystemText(lock.error());
        return false;
    }
    return CopyFileTo(path, BackupPathFor(path), reason);
}

}  // namespace obroty
