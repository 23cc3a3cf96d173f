#include "test_server.h"

#include <QDir>
#include <QFile>

namespace obroty::test {
namespace {

QString FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

}  // namespace

TestServer PrivateTestServer() {
    const QDir state(QStringLiteral(OBROTY_TEST_SERVER_STATE));
    TestServer server;
    const QString port = FileText(state.filePath(QStringLiteral("port")));
    if (!port.isEmpty()) {
        server.address = QStringLiteral("127.0.0.1/") + port;
        return server;
    }
    server.unavailable = FileText(state.filePath(QStringLiteral("unavailable")));
    if (server.unavailable.isEmpty()) {
        server.unavailable = QStringLiteral("not started (run the tests through ctest)");
    }
    return server;
}

}  // namespace obroty::test
