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
// backup then stays as it was.
bool BackUpProject(const QString& path, QString* reason);

}  // namespace obroty
