#pragma once

#include <QString>

namespace obroty {

// Copies the project file to its backup (BackupPathFor) only while no other
// process has the project open: the database engine holds an exclusive lock
// on the file of a database it has attached, and this takes that same lock for
// the length of the copy. A project in use elsewhere is not copied (another
// process could be writing it, and a copy taken under it would be damaged);
// nor can anyone attach to it while the copy is made. False when no whole
// backup was made, with the reason (the system's text) in *reason; an older
// backup then stays as it was. The lock and the copy use one open of the
// file. The backup is a new file (CopyFileTo): never written through a link,
// never the project itself, never in place of a backup the user may not
// write, and with the project's read and write bits.
bool BackUpProject(const QString& path, QString* reason);

}  // namespace obroty
