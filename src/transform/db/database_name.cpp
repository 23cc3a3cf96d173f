/*
 * Tells a Firebird server connection string from a local path by finding a server part that ends
 * at a colon. It also takes the host out of such a part and says whether that host is the machine
 * itself. LocateDatabase prefers a file that exists, then a server name, and otherwise returns the
 * name unchanged.
 */
#include "transform/db/database_name.h"

#include <QFileInfo>

#include <cstring>

namespace obroty {
namespace {

const char* const kProtocolPrefixes[] = {"inet://", "inet4://", "inet6://", "wnet://", "xnet://"};

// Length of the server part before the ':' that ends it, or 0 when there is none.
qsizetype ServerPartLength(const QString& name) {
    for (const char* prefix : kProtocolPrefixes) {
        if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) {
            const qsizetype start = qsizetype(std::strlen(prefix));
            const qsizetype slash = name.indexOf(QLatin1Char('/'), start);
            return slash > start ? slash : 0;
        }
    }
    qsizetype hostEnd = 0;
    // A bracketed IPv6 host is skipped before the colon is sought, so colons inside the brackets
    // don't count; "[]" is refused.
    if (name.startsWith(QLatin1Char('['))) {
        hostEnd = name.indexOf(QLatin1Char(']'));
        if (hostEnd < 2) {
            return 0;
        }
        ++hostEnd;
    }
    const qsizetype colon = name.indexOf(QLatin1Char(':'), hostEnd);
    // A colon at the start or at the very end leaves no server or no database, so neither counts.
    if (colon <= 0 || colon + 1 >= name.size()) {
        return 0;
    }
    const QString server = name.left(colon);
    // host or host/port: a path (a slash anywhere else) is not a server.
    const qsizetype slash = server.indexOf(QLatin1Char('/'), hostEnd);
    // Only one slash, between host and port, is allowed: "host/3050:db" is a server, while
    // "/data:x" and "a/b/c:d" are not.
    if (slash == 0 || (slash > 0 && (slash + 1 == server.size() ||
                                     server.indexOf(QLatin1Char('/'), slash + 1) >= 0))) {
        return 0;
    }
    // An unbracketed server part with a backslash or a leading . or ~ reads as a relative or
    // Windows path.
    if (hostEnd == 0 &&
        (server.contains(QLatin1Char('\\')) || server.startsWith(QLatin1Char('.')) ||
         server.startsWith(QLatin1Char('~')))) {
        return 0;
    }
    return colon;
}

}  // namespace

bool IsServerName(const QString& name) {
    return ServerPartLength(name) > 0;
}

QString ServerOf(const QString& name) {
    return name.left(ServerPartLength(name));
}

DatabaseLocation LocateDatabase(const QString& name) {
    const QFileInfo file(name);
    // An existing file takes precedence and is given by its absolute path, even when the name
    // would also parse as a server.
    if (!name.isEmpty() && file.isFile()) {
        return {file.absoluteFilePath(), false, true};
    }
    if (IsServerName(name)) {
        return {name, true, true};
    }
    return {name, false, false};
}

// The host of a server part (host, host/port, [v6]/port, inet://host:port,
// inet://[v6]:port).
QString HostOf(QString server) {
    const qsizetype scheme = server.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        server = server.mid(scheme + 3);
    }
    if (server.startsWith(QLatin1Char('['))) {
        // "[::1]/3050" gives "::1".
        return server.mid(1, server.indexOf(QLatin1Char(']')) - 1).toLower();
    }
    return server.section(QLatin1Char(scheme >= 0 ? ':' : '/'), 0, 0).toLower();
}

bool IsLoopbackHost(const QString& host) {
    // The "127." prefix covers the whole IPv4 loopback range, not only 127.0.0.1.
    return host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) ||
           host == QLatin1String("::1");
}

}  // namespace obroty
