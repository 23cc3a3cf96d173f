#include "transform/db/server_backup.h"

#include <firebird/Interface.h>

#include "transform/db/database_name.h"
#include "transform/db/firebird/client_library.h"
#include "transform/db/firebird/connection_impl.h"
#include "transform/db/firebird/holders.h"
#include "transform/db/firebird/status.h"

namespace obroty {

using firebird::Ref;

namespace {

struct ServerParts {
    QString server;   // host, host/port, inet://host:port
    QString path;     // the project's path (or alias) on the server
    QString service;  // the server's service manager
};

ServerParts SplitServerName(const QString& name) {
    ServerParts parts;
    parts.server = ServerOf(name);
    parts.path = name.mid(parts.server.size() + 1);
    const bool url = parts.server.contains(QLatin1String("://"));
    parts.service =
        parts.server + (url ? QStringLiteral("/service_mgr") : QStringLiteral(":service_mgr"));
    return parts;
}

}  // namespace

QString ServerBackupFileFor(const QString& serverName) {
    const QString path = SplitServerName(serverName).path;
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot >= nameStart ? path.left(dot) : path;
    return stem + QStringLiteral(".tavrin.fbk");
}

void BackUpOnServer(Connection& connection, const QString& serverName) {
    const ServerParts parts = SplitServerName(serverName);
    if (parts.server.isEmpty()) {
        throw DatabaseError(
            QStringLiteral("To nie jest nazwa bazy na serwerze: %1").arg(serverName));
    }
    const ConnectionParameters& parameters = connection.impl().parameters();
    const QString user = connection.impl().shownUser();
    Firebird::IMaster* master = firebird::Master();
    firebird::ThrowingStatus status(master);
    Firebird::ThrowStatusWrapper* st = status.get();
    try {
        firebird::Translated(master, [&] {
            Firebird::IUtil* util = master->getUtilInterface();
            Ref<Firebird::IXpbBuilder> attach(
                util->getXpbBuilder(st, Firebird::IXpbBuilder::SPB_ATTACH, nullptr, 0));
            attach->insertTag(st, isc_spb_utf8_filename);
            if (!parameters.user.isEmpty()) {
                attach->insertString(st, isc_spb_user_name, parameters.user.toUtf8().constData());
            }
            if (!parameters.password.isEmpty()) {
                attach->insertString(st, isc_spb_password,
                                     parameters.password.toUtf8().constData());
            }
            attach->insertString(st, isc_spb_config, "Providers = Remote");
            Ref<Firebird::IProvider> provider(master->getDispatcher());
            Ref<Firebird::IService> service(
                provider->attachServiceManager(st, parts.service.toUtf8().constData(),
                                               attach->getBufferLength(st), attach->getBuffer(st)));

            Ref<Firebird::IXpbBuilder> start(
                util->getXpbBuilder(st, Firebird::IXpbBuilder::SPB_START, nullptr, 0));
            start->insertTag(st, isc_action_svc_backup);
            start->insertString(st, isc_spb_dbname, parts.path.toUtf8().constData());
            start->insertString(st, isc_spb_bkp_file,
                                ServerBackupFileFor(serverName).toUtf8().constData());
            start->insertTag(st, isc_spb_verbose);
            service->start(st, start->getBufferLength(st), start->getBuffer(st));

            // Read the service's report to its end: the backup is then done
            // (a failure of it is raised by the query).
            const unsigned char items[] = {isc_info_svc_line};
            unsigned char answer[16 * 1024];
            for (;;) {
                service->query(st, 0, nullptr, sizeof items, items, sizeof answer, answer);
                if (answer[0] != isc_info_svc_line) {
                    break;
                }
                const unsigned length = unsigned(answer[1] | (answer[2] << 8));
                if (length == 0) {
                    break;
                }
            }
            service->detach(st);
            service.consumed();
        });
    } catch (const DatabaseError& error) {
        throw DatabaseError(QStringLiteral("Serwer Firebird %1 nie wykonał kopii zapasowej %2 "
                                           "(użytkownik %3).\n")
                                .arg(parts.server, parts.path, user) +
                            error.message());
    }
}

}  // namespace obroty
