#pragma once

#include <QString>

// How a project name reaches the engine. A name that is an existing local file
// is that file, given by its absolute path (which no server name looks like);
// only a name that is not a local file may be a server connection string
// (host:/path, host/port:/path, [ipv6]:/path, inet://..., an alias on a host).

namespace obroty {

// True when Firebird reads the name as a server connection string.
bool IsServerName(const QString& name);

struct DatabaseLocation {
    QString engineName;   // what the engine is given
    bool server = false;  // goes to a server, unchecked by the local file system
    bool found = false;   // a local file that exists, or a server name
};

DatabaseLocation LocateDatabase(const QString& name);

// The server part of a server name ("host", "host/port", "[::1]/3051"), empty
// for a local name.
QString ServerOf(const QString& name);

// The host of a server part (host, host/port, [v6]/port, inet://host:port,
// inet://[v6]:port), in lower case.
QString HostOf(QString server);

// A host name or address that means this machine.
bool IsLoopbackHost(const QString& host);

}  // namespace obroty
