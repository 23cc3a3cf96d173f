// Which project names go to a server and which are local files.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "project_fixture.h"
#include "recording_host.h"
#include "transform/db/database_name.h"
#include "transform/transformation_run.h"

using namespace obroty;
using namespace obroty::test;

namespace {

TEST(ProjectNames, ServerNamesAreReadAsFirebirdReadsThem) {
    struct Case {
        const char* name;
        const char* server;  // empty: not a server name
    };
    const Case cases[] = {
        {"localhost:/srv/p.tavrin", "localhost"},
        {"127.0.0.1/3050:/srv/p.tavrin", "127.0.0.1/3050"},
        {"serwer/gds_db:projekt", "serwer/gds_db"},
        {"[::1]/3051:/srv/p.tavrin", "[::1]/3051"},
        {"inet://host:3050/srv/p.tavrin", "inet://host:3050"},
        {"host:alias", "host"},
        {"/home/ja/p.tavrin", ""},
        {"/home/ja/a:b.tavrin", ""},
        {"./x:y.tavrin", ""},
        {"p.tavrin", ""},
        {"host:", ""},
        {":p.tavrin", ""},
        {"a/b/c:p.tavrin", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(IsServerName(name), *c.server != '\0');
        EXPECT_EQ(ServerOf(name), QString::fromUtf8(c.server));
    }
}

// The engine refuses every local path with a colon in it (it reads it as
// host:path), so such a file cannot be opened; it must never be taken for a
// server name either: the run refuses it, naming the absolute path.
TEST(ProjectNames, AnExistingLocalFileNamedLikeAServerIsNeverSentToAServer) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("127.0.0.1")));
    const QString relative = QStringLiteral("127.0.0.1/3051:x.tavrin");
    const QString file = dir.filePath(relative);
    // Made under a plain name: the test's own project builder takes names as
    // the client library reads them.
    CreateProject(dir.filePath(QStringLiteral("x.tavrin")), StandardProject());
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("x.tavrin")), file));
    const QString plain = dir.filePath(QStringLiteral("x.tavrin"));
    const auto rowsOf = [&] {
        QFile::rename(file, plain);
        const Rows rows = ReadRows(plain, QStringLiteral("EMITORY"), QStringLiteral("ID"));
        QFile::rename(plain, file);
        return rows;
    };
    const Rows before = rowsOf();

    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const DatabaseLocation location = LocateDatabase(relative);
    EXPECT_TRUE(location.found);
    EXPECT_FALSE(location.server);
    EXPECT_EQ(location.engineName, QDir(dir.path()).absoluteFilePath(relative));

    RecordingHost host;
    host.fileBox = relative;
    host.dx = 2.5;
    Connection connection({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
    TransformationRun run(host, connection);
    const RunOutcome outcome = run.execute();
    QDir::setCurrent(previous);
    EXPECT_EQ(outcome, RunOutcome::AttachFailed);
    const QStringList boxes = host.events.filter(QStringLiteral("box:"));
    ASSERT_EQ(boxes.size(), 1) << host.events.join('\n').toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("ścieżka zawiera dwukropek")));
    EXPECT_TRUE(boxes[0].contains(location.engineName)) << boxes[0].toStdString();
    EXPECT_FALSE(boxes[0].contains(QStringLiteral("Serwer"))) << boxes[0].toStdString();
    EXPECT_EQ(rowsOf(), before);

    // A name that is no local file is a server name only when it reads as one.
    EXPECT_EQ(LocateDatabase(QStringLiteral("127.0.0.1/3051:y.tavrin")).found, true);
    EXPECT_EQ(LocateDatabase(QStringLiteral("127.0.0.1/3051:y.tavrin")).server, true);
    EXPECT_EQ(LocateDatabase(dir.filePath(QStringLiteral("brak.tavrin"))).found, false);
}

}  // namespace
