#include "test_server.h"

#include <QDir>
#include <QFile>

namespace obroty::test {
namespace {

// Gives an empty string both for a missing file and for one holding only whitespace, so callers
// treat the two cases alike.
QString FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

}  // namespace

TestServer PrivateTestServer() {
    return ServerOfState(QStringLiteral(OBROTY_TEST_SERVER_STATE));
}

TestServer ServerOfState(const QString& stateFolder) {
    const QDir state(stateFolder);
    TestServer server;
    server.state = state.absolutePath();
    const QString port = FileText(state.filePath(QStringLiteral("port")));
    if (!port.isEmpty()) {
        server.address = QStringLiteral("127.0.0.1/") + port;
        server.pid = FileText(state.filePath(QStringLiteral("pid"))).toLongLong();
        return server;
    }
    server.unavailable = FileText(state.filePath(QStringLiteral("unavailable")));
    if (server.unavailable.isEmpty()) {
        server.unavailable = QStringLiteral("not started (run the tests through ctest)");
    }
    return server;
}

}  // namespace obroty::test
