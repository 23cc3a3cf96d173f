#include "transform/db/server_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <firebird/Interface.h>

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include "transform/db/database_name.h"
#include "transform/db/firebird/client_library.h"
#include "transform/db/firebird/connection_impl.h"
#include "transform/db/firebird/holders.h"
#include "transform/db/firebird/status.h"

namespace obroty {

using firebird::Ref;

namespace {

// How the service manager of the server that holds the project is reached.
struct ServiceRoute {
    QString shownServer;  // as messages name the server
    QString service;      // the service manager's name
    QByteArray config;    // the client's providers for it
    QString database;     // the project as the service is given it
};

ServiceRoute RouteFor(Connection& connection, const QString& name) {
    const ConnectionParameters& parameters = connection.impl().parameters();
    ServiceRoute route;
    const QString server = ServerOf(name);
    if (server.isEmpty()) {
        // A local path that a server of this machine holds: the loopback route
        // the connection itself takes.
        route.shownServer = QStringLiteral("na tym komputerze");
        route.service = QStringLiteral("service_mgr");
        route.config = "Providers = Loopback";
        if (parameters.localServerPort > 0) {
            route.config +=
                "\nRemoteServicePort = " + QByteArray::number(parameters.localServerPort);
        }
    } else {
        const bool url = server.contains(QLatin1String("://"));
        route.shownServer = server;
        route.service =
            server + (url ? QStringLiteral("/service_mgr") : QStringLiteral(":service_mgr"));
        route.config = "Providers = Remote";
    }
    route.database = server.isEmpty() ? name : name.mid(server.size() + 1);
    return route;
}

// Six letters and digits from the system's random source: a name nobody can
// foresee, so nobody can place a link there before the server writes it.
QString RandomTag() {
    static const char kSymbols[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i) {
        tag += QLatin1Char(kSymbols[QRandomGenerator::system()->bounded(36)]);
    }
    return tag;
}

// The database's own path as the server sees it (an alias resolved).
QString DatabasePathOnServer(Connection& connection) {
    connection.transaction().startReadOnly();
    try {
        Query query(connection);
        query.setSql(QStringLiteral("SELECT MON$DATABASE_NAME FROM MON$DATABASE"));
        query.open();
        const QString path = query.text(0).trimmed();
        query.close();
        connection.transaction().commit();
        return path;
    } catch (...) {
        if (connection.transaction().active()) {
            connection.transaction().rollback();
        }
        throw;
    }
}

// Where the backup goes is a file of this machine as well: the server runs
// here and the database's path is a file here.
bool BackupReachableHere(const Connection& connection, const QString& name,
                         const QString& serverPath) {
    const bool serverHere =
        connection.throughLocalServer() || IsLoopbackHost(HostOf(ServerOf(name)));
    return serverHere && QFileInfo(serverPath).isFile();
}

// Creates the backup's file here before the server writes into it, so that
// the backup is never more readable than the project, from its first byte
// on: the project's read and write bits, its owner and group as far as this
// program may set them (so that the server, which writes the project, may
// write this file too). Exclusive, so an existing name (a file, a link) is
// never taken. Returns errno, 0 when made.
int CreateBackupFileHere(const QString& backup, const QString& project) {
    struct stat projectStat {};
    if (::stat(QFile::encodeName(project).constData(), &projectStat) != 0) {
        return errno;
    }
    const mode_t mode = projectStat.st_mode & 0666;
    const int fd = ::open(QFile::encodeName(backup).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return errno;
    }
    // The project's bits exactly (the umask may have taken some away).
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(QFile::encodeName(backup).constData());
        return error;
    }
    if (::fchown(fd, projectStat.st_uid, projectStat.st_gid) != 0 &&
        ::fchown(fd, uid_t(-1), projectStat.st_gid) != 0) {
        // Not ours to give away: the file stays this user's, with the
        // project's bits all the same.
    }
    ::close(fd);
    return 0;
}

// After a failure, the file at the backup's name here is what this program
// made or what the server left of the backup: it goes. Says what happened.
QString RemoveUnfinishedHere(const QString& backup) {
    struct stat st {};
    const QByteArray local = QFile::encodeName(backup);
    if (::lstat(local.constData(), &st) != 0) {
        return QString();
    }
    if (S_ISREG(st.st_mode) && ::unlink(local.constData()) == 0) {
        return QStringLiteral("Niepełny plik kopii %1 usunięto.").arg(backup);
    }
    return QStringLiteral("Serwer zostawił niepełny plik kopii %1: usuń go.").arg(backup);
}

void RunBackupService(Connection& connection, const ServiceRoute& route, const QString& backup) {
    const ConnectionParameters& parameters = connection.impl().parameters();
    Firebird::IMaster* master = firebird::Master();
    firebird::ThrowingStatus status(master);
    Firebird::ThrowStatusWrapper* st = status.get();
    firebird::Translated(master, [&] {
        Firebird::IUtil* util = master->getUtilInterface();
        Ref<Firebird::IXpbBuilder> attach(
            util->getXpbBuilder(st, Firebird::IXpbBuilder::SPB_ATTACH, nullptr, 0));
        attach->insertTag(st, isc_spb_utf8_filename);
        if (!parameters.user.isEmpty()) {
            attach->insertString(st, isc_spb_user_name, parameters.user.toUtf8().constData());
        }
        if (!parameters.password.isEmpty()) {
            attach->insertString(st, isc_spb_password, parameters.password.toUtf8().constData());
        }
        if (parameters.connectTimeoutSeconds > 0) {
            attach->insertInt(st, isc_spb_connect_timeout, parameters.connectTimeoutSeconds);
        }
        attach->insertString(st, isc_spb_config, route.config.constData());
        Ref<Firebird::IProvider> provider(master->getDispatcher());
        Ref<Firebird::IService> service(
            provider->attachServiceManager(st, route.service.toUtf8().constData(),
                                           attach->getBufferLength(st), attach->getBuffer(st)));

        Ref<Firebird::IXpbBuilder> start(
            util->getXpbBuilder(st, Firebird::IXpbBuilder::SPB_START, nullptr, 0));
        start->insertTag(st, isc_action_svc_backup);
        start->insertString(st, isc_spb_dbname, route.database.toUtf8().constData());
        start->insertString(st, isc_spb_bkp_file, backup.toUtf8().constData());
        start->insertTag(st, isc_spb_verbose);
        service->start(st, start->getBufferLength(st), start->getBuffer(st));

        // Read the service's report to its end: the backup is then done (a
        // failure of it is raised by the query).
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
}

}  // namespace

std::optional<QString> BackUpOnServer(Connection& connection, const QString& name) {
    const ServiceRoute route = RouteFor(connection, name);
    const QString user = connection.impl().shownUser();
    const auto failure = [&](const QString& backup, const QString& why) {
        QString text =
            QStringLiteral("Serwer Firebird %1 nie wykonał kopii zapasowej %2 (użytkownik %3).")
                .arg(route.shownServer, route.database, user);
        if (!backup.isEmpty()) {
            text += QStringLiteral(
                        "\nKopia miała być zapisana jako %1; wcześniejsze kopie "
                        "pozostały nietknięte.")
                        .arg(backup);
        }
        return DatabaseError(text + QLatin1Char('\n') + why);
    };

    // Where the database is, as the server sees it (an alias too): the
    // backup goes beside it.
    const bool local = ServerOf(name).isEmpty();
    try {
        connection.setDatabaseName(name);
        connection.attach();
    } catch (const DatabaseError& error) {
        if (local) {
            // Not even through a server: the file copy says why it cannot be made.
            return std::nullopt;
        }
        throw failure(QString(), error.message());
    }
    QString serverPath;
    bool here = false;
    try {
        if (local && !connection.throughLocalServer()) {
            connection.detach();
            return std::nullopt;
        }
        serverPath = DatabasePathOnServer(connection);
        here = BackupReachableHere(connection, name, serverPath);
        connection.detach();
    } catch (const DatabaseError& error) {
        try {
            connection.detach();
        } catch (const DatabaseError&) {
        }
        throw failure(QString(), error.message());
    }
    if (!IsAbsoluteServerPath(serverPath)) {
        throw failure(QString(), QStringLiteral("Serwer nie podał pełnej ścieżki bazy (\"%1\"), "
                                                "więc nie wiadomo, gdzie leży projekt.")
                                     .arg(serverPath));
    }

    // A name of its own, made here first where the server's disk is this
    // machine's (see CreateBackupFileHere).
    QString backup;
    for (int attempt = 0;; ++attempt) {
        backup = ServerBackupFileFor(serverPath, QDateTime::currentDateTime(), RandomTag());
        if (!here) {
            break;
        }
        const int error = CreateBackupFileHere(backup, serverPath);
        if (error == 0) {
            break;
        }
        if (error != EEXIST || attempt == 10) {
            throw failure(backup, QString::fromLocal8Bit(std::strerror(error)));
        }
    }

    try {
        RunBackupService(connection, route, backup);
    } catch (const DatabaseError& error) {
        const QString leftOver =
            here ? RemoveUnfinishedHere(backup)
                 : QStringLiteral(
                       "Jeśli serwer zostawił niepełny plik %1, usuń go (program nie "
                       "usuwa plików na serwerze).")
                       .arg(backup);
        throw failure(backup, error.message() +
                                  (leftOver.isEmpty() ? QString() : QLatin1Char('\n') + leftOver));
    }
    return backup;
}

}  // namespace obroty
