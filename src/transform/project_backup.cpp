#include "transform/project_backup.h"

#include <cerrno>

#include "settings/file_operations.h"
#include "transform/transformation_run.h"

namespace obroty {

bool BackUpProject(const QString& path, QString* reason) {
    const LockedFile lock(path, LockedFile::Lock::Exclusive);
    if (lock.error() == EWOULDBLOCK) {
        *reason = QStringLiteral("projekt jest otwarty w innym programie (%1)")
                      .arg(SystemErrorText(lock.error()));
        return false;
    }
    if (lock.error() != 0) {
        *reason = SystemErrorText(lock.error());
        return false;
    }
    return CopyFileTo(path, BackupPathFor(path), reason);
}

}  // namespace obroty
