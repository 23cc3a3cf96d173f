#include "transform/project_backup.h"

#include <cerrno>

#include "settings/file_operations.h"
#include "transform/transformation_run.h"

namespace obroty {

bool BackUpProject(const QString& path, QString* reason) {
    // One open of the project: the lock and the copy use the same file, so a
    // file put in the project's place meanwhile is neither locked nor copied.
    const LockedFile project(path, LockedFile::Lock::Exclusive);
    if (project.error() == EWOULDBLOCK) {
        *reason = QStringLiteral("projekt jest otwarty w innym programie (%1)")
                      .arg(SystemErrorText(project.error()));
        return false;
    }
    if (project.error() != 0) {
        *reason = SystemErrorText(project.error());
        return false;
    }
    return CopyFileTo(project.handle(), BackupPathFor(path), reason);
}

}  // namespace obroty
