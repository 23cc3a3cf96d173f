#pragma once

#include <QString>

#include "transform/db/database.h"

// A backup of a project held by a Firebird server, made by the server itself
// through its service manager (the Services API): a logical backup (the
// format of gbak) written beside the project on the server's disk, which a
// file copy on this machine could never reach.

namespace obroty {

// Where the server writes the backup of the project `serverName` names
// (host:/dir/p.tavrin -> /dir/p.tavrin.fbk), as a path on the server.
QString ServerBackupFileFor(const QString& serverName);

// Makes the server back up the project with the connection's credentials; the
// connection itself need not be attached. Throws DatabaseError (naming the
// server and the user) when the server cannot or will not.
void BackUpOnServer(Connection& connection, const QString& serverName);

}  // namespace obroty
