#pragma once

#include <QString>

// The private Firebird server CTest starts for the test run
// (firebird_test_server.sh). Its SYSDBA has the program's default password.

namespace obroty::test {

struct TestServer {
    QString address;      // 127.0.0.1/<port>, empty when there is no server
    QString unavailable;  // why there is none
    qint64 pid = 0;       // the server process, 0 when unknown
    QString state;        // its folder: configuration (databases.conf), port, PID

    // A project file of this machine as the server names it.
    QString name(const QString& localPath) const { return address + QLatin1Char(':') + localPath; }
    // The server's service manager.
    QString serviceManager() const { return address + QStringLiteral(":service_mgr"); }
};

TestServer PrivateTestServer();

// The server firebird_test_server.sh started with this state folder.
TestServer ServerOfState(const QString& stateFolder);

}  // namespace obroty::test

// Skips the test, saying why, when the private server could not start.
#define OBROTY_REQUIRE_TEST_SERVER(server)                                                        \
    do {                                                                                          \
        if ((server).address.isEmpty()) {                                                         \
            GTEST_SKIP() << "no private Firebird server: " << (server).unavailable.toStdString(); \
        }                                                                                         \
    } while (false)
