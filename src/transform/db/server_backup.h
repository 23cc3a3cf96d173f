#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include "transform/db/database.h"

// A backup of a project held by a Firebird server, made by the server itself
// through its service manager (the Services API): a logical backup (the
// format of gbak) written beside the project on the server's disk, which a
// file copy on this machine could never reach.
//
// The server overwrites an existing file and follows a link at the name it is
// given, and it cannot rename a file afterwards. So every backup gets a name
// of its own that no earlier backup has, with the time and a random tag in it:
// an earlier backup is never the target, a failed backup leaves every earlier
// one as it was, and nobody can place a link at the name beforehand.

namespace obroty {

// The name of a new backup of the database at `serverPath` (an absolute path
// on the server): beside it, /dir/p.tavrin ->
// /dir/p.tavrin.2026-12-13_110700_k3f9q2.fbk for the time `when` and the tag.
QString ServerBackupFileFor(const QString& serverPath, const QDateTime& when, const QString& tag);

// True for an absolute path of a server's file system: /dir/p.tavrin,
// C:\dir\p.tavrin, \\host\share\p.tavrin.
bool IsAbsoluteServerPath(const QString& path);

// Makes the server back up the project `name` with the connection's
// credentials, when a server holds it: a server name (host:/path,
// host:alias), or a local path that a Firebird server of this machine holds
// open (the embedded engine reaches it only through that server, and a file
// copy would be taken from under a writer). The server is asked where the
// database is, and the backup goes beside it. Where that is a file of this
// machine, the backup's file is made here first, exclusively and no more
// readable than the project. Returns the backup's path on the server, or
// nothing for a local path that no server holds (the caller copies the file).
// Throws DatabaseError (naming the server, the user and the backup's name)
// when the server cannot or will not; the connection is left detached.
std::optional<QString> BackUpOnServer(Connection& connection, const QString& name);

}  // namespace obroty
