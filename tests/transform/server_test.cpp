// Projects on a Firebird server: the private server of the test run holds
// copies of projects made here, and everything the run does through it is
// compared with the same run done embedded.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <unistd.h>

#include "project_fixture.h"
#include "recording_host.h"
#include "test_server.h"
#include "transform/db/server_backup.h"
#include "transform/preview_positions.h"
#include "transform/project_emitters.h"
#include "transform/project_summary.h"
#include "transform/transformation_run.h"

using namespace obroty;
using namespace obroty::test;

namespace {

// Shared by every connection in these tests and by the gbak restore; password_ starts from it, and
// some tests change it.
const QString kPassword = QStringLiteral("plumbevan");
// Each test gets its own temporary folder and the private test server, and first passes
// OBROTY_REQUIRE_TEST_SERVER before using it.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Set up again for every test, so its name and address are read from server_ inside each
        // test.
        server_ = PrivateTestServer();
    }

    // A standard project with more points than one batch through a server.
    QString project(const QString& name) {
        const QString file = dir_.filePath(name);
        CreateProject(file, StandardProject());
        // TYP is MOD(:I, 11), giving types 0 to 10, so some points are of types that
        // run_pass_rows_test treats as moving (1 to 9 except 6) and some are not. The label
        // columns are filled too, so label moves are compared as well.
        AddGeneratedRows(file, QStringLiteral("PUNKTY"), 700,
                         {{QStringLiteral("ID"), QStringLiteral("5000 + :I")},
                          {QStringLiteral("TYP"), QStringLiteral("MOD(:I, 11)")},
                          {QStringLiteral("X"), QStringLiteral(":I * 0.37 + 1000.005")},
                          {QStringLiteral("Y"), QStringLiteral(":I * -0.29 - 2000.015")},
                          {QStringLiteral("X_NAPISU"), QStringLiteral(":I + 0.125")},
                          {QStringLiteral("Y_NAPISU"), QStringLiteral("MOD(:I, 7) * 1.5")}});
        return file;
    }

    // Fills every input of the host, so all runs here use the same shift and angle and differ only
    // in project, scope and backup. The connection is built anew on each call from password_ and
    // localServerPort_, so a test that changes them affects only the runs after the change.
    RunOutcome run(const QString& name, int scope, RecordingHost& host, bool backup = false) {
        host.fileBox = name;
        host.scopeIndex = scope;
        host.dx = 123.456;
        host.dy = -65.4321;
        host.angle = 33.3;
        host.backup = backup;
        // localServerPort_ stays 0 unless a test sets it, as the held-project tests do.
        ConnectionParameters parameters{QStringLiteral("SYSDBA"), password_};
        parameters.localServerPort = localServerPort_;
        Connection connection(parameters);
        TransformationRun run(host, connection);
        return run.execute();
    }

    QTemporaryDir dir_;
    TestServer server_;
    QString password_ = kPassword;
    int localServerPort_ = 0;
};

TEST_F(ServerTest, SummaryThroughTheServer) {
    OBROTY_REQUIRE_TEST_SERVER(server_);
    const QString file = project(QStringLiteral("streszczenie.tavrin"));
    Connection connection({QStringLiteral("SYSDBA"), kPassword});
    ProjectSummary summary;
    ReadProjectSummary(connection, server_.name(file), summary);
    // Reading the summary leaves the connection detached, so the same connection can be used again
    // for the local file.
    EXPECT_FALSE(connection.attached());
    ProjectSummary local;
    ReadProjectSummary(connection, file, local);
    EXPECT_EQ(summary.siteName, local.siteName);
    EXPECT_EQ(summary.emitterCount, local.emitterCount);
    EXPECT_FALSE(summary.siteName.isEmpty());
}

// The picture of a run and the control points' emitters read a server's
// project as they read the same file on this machine.
TEST_F(ServerTest, ThePreviewAndTheControlPointsReadTheProjectThroughTheServer) {
    OBROTY_REQUIRE_TEST_SERVER(server_);
    const QString file = project(QStringLiteral("podglad.tavrin"));
    Connection connection({QStringLiteral("SYSDBA"), kPassword});
    // One connection serves both reads, the local path first and then the server's name for the
    // same file.
    const PreviewPositions local = ReadPreviewPositions(connection, file, ScopeEverything);
    const PreviewPositions remote =
        ReadPreviewPositions(connection, server_.name(file), ScopeEverything);
    EXPECT_FALSE(connection.attached());
    // Every position kind must agree on how many positions were kept and on the total.
    for (int kind = 0; kind < kPositionKindCount; ++kind) {
        EXPECT_EQ(remote.kinds[kind].kept, local.kinds[kind].kept) << "kind " << kind;
        EXPECT_EQ(remote.kinds[kind].total, local.kinds[kind].total) << "kind " << kind;
    }
    // More than 500 points are read through the server, so the read cannot stop after a single
    // short batch.
    EXPECT_GT(remote.of(PositionKind::Point).total, 500);

    const std::vector<ProjectEmitter> emitters = ReadProjectEmitters(connection, file);
    const std::vector<ProjectEmitter> throughServer =
        ReadProjectEmitters(connection, server_.name(file));
    EXPECT_FALSE(connection.attached());
    ASSERT_EQ(throughServer.size(), emitters.size());
    ASSERT_FALSE(emitters.empty());
    for (std::size_t i = 0; i < emitters.size(); ++i) {
        EXPECT_EQ(throughServer[i].label, emitters[i].label);
        EXPECT_EQ(throughServer[i].x, emitters[i].x);
        EXPECT_EQ(throughServer[i].y, emitters[i].y);
    }
}

// Also with triggers that add rows to the run's tables while it runs: then
// every pass walks the rows its table held at the start, picked by key.
TEST_F(ServerTest, ARunThroughTheServerEqualsTheSameRunEmbedded) {
    OBROTY_REQUIRE_TEST_SERVER(server_);
    // Four runs: with and without triggers, each for both scopes, each on its own pair of project
    // files.
    for (const bool triggers : {false, true})
        for (const int scope : {ScopeEverything, ScopeEmittersOnly}) {
            SCOPED_TRACE(testing::Message() << "scope " << scope << (triggers ? ", triggers" : ""));
            const QString remote =
                project(QStringLiteral("serwer%1%2.tavrin").arg(scope).arg(triggers));
            const QString local =
                project(QStringLiteral("lokalny%1%2.tavrin").arg(scope).arg(triggers));
            // When there are no triggers the loop breaks on its first turn, so neither file gets
            // any triggers.
            for (const QString& file : {remote, local}) {
                if (!triggers) {
                    break;
                }
                ExecuteSql(file, QStringLiteral("CREATE SEQUENCE DODANE"));
                for (const char* table : {"EMITORY", "PUNKTY"}) {
                    // Both triggers insert one point for each updated row, with no cap. Only a run
                    // that walks just the rows present at its start can finish here.
                    ExecuteSql(file, QStringLiteral(
                                         "CREATE TRIGGER %1_DOKLADA FOR %1 AFTER UPDATE AS BEGIN "
                                         "INSERT INTO PUNKTY (ID, TYP, X, Y) VALUES "
                                         "(1000000 + GEN_ID(DODANE, 1), 2, 1, 2); END")
                                         .arg(QLatin1String(table)));
                }
            }
            // The server copy and the local copy must start equal, or the comparison after the
            // runs would mean nothing.
            const RunTables before = ReadRunTables(local);
            ASSERT_EQ(ReadRunTables(remote), before);

            RecordingHost remoteHost;
            // On failure, the host's whole event log is printed to show how far the run got.
            ASSERT_EQ(run(server_.name(remote), scope, remoteHost), RunOutcome::Succeeded)
                << remoteHost.events.join('\n').toStdString();
            RecordingHost localHost;
            ASSERT_EQ(run(local, scope, localHost), RunOutcome::Succeeded);

            const RunTables after = ReadRunTables(remote);
            EXPECT_NE(after, before);
            // Every stored value must match exactly.
            EXPECT_EQ(after, ReadRunTables(local)) << "every stored value, bit for bit";
            if (triggers) {
                // One row added per changed emitter and point, and none of them moved.
                ASSERT_GE(after.points.size(), before.points.size());
                std::size_t changedPoints = 0;
                for (std::size_t i = 0; i < before.points.size(); ++i) {
                    changedPoints += after.points[i] != before.points[i] ? 1 : 0;
                }
                // Each updated point adds one row, and each updated emitter adds one more. The
                // test expects three emitter updates in both scopes.
                EXPECT_EQ(after.points.size() - before.points.size(), 3 + changedPoints);
                for (std::size_t i = before.points.size(); i < after.points.size(); ++i) {
                    // Added rows keep the X of 1 and Y of 2 from the trigger, so no pass moved
                    // them.
                    EXPECT_EQ(after.points[i][2], Cell(1.0)) << "an added row was moved";
                    EXPECT_EQ(after.points[i][3], Cell(2.0)) << "an added row was moved";
                }
            }
            // The host sees the same messages and questions in the same order whether the run goes
            // through the server or is embedded.
            EXPECT_EQ(remoteHost.events, localHost.events);
            // History records the project under the name it was given, which is the server's name
            // for the file.
            EXPECT_EQ(remoteHost.history, QStringList{server_.name(remote)});
        }
}

// The trigger raises an exception on the update of ID 5650, which is row 650 of the 700 generated
// points, well into the pass. The run must throw and leave the tables as they were.
TEST_F(ServerTest, ALateFailureIsRolledBackOnTheServer) {
    OBROTY_REQUIRE_TEST_SERVER(server_);
    const QString file = project(QStringLiteral("odrzucony.tavrin"));
    ExecuteSql(file, QStringLiteral("CREATE EXCEPTION ODMOWA 'punkt odrzucony'"));
    ExecuteSql(file, QStringLiteral("CREATE TRIGGER PUNKTY_ODMOWA FOR PUNKTY BEFORE UPDATE AS "
                                    "BEGIN IF (OLD.ID = 5650) THEN EXCEPTION ODMOWA; END"));
    const RunTables before = ReadRunTables(file);
    RecordingHost host;
    try {
        // A failing run throws out of execute rather than returning an outcome.
        run(server_.name(file), ScopeEverything, host);
        ADD_FAILURE() << "the run did not fail";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("punkt odrzucony"), std::string::npos)
            << error.what();
    }
    // Nothing the run changed before the exception is left behind.
    EXPECT_EQ(ReadRunTables(file), before);
}

// Three causes of a failed attach: a wrong password, a server address with port 1 where nothing
// answers, and a database missing on a working server. Each must give exactly one box naming the
// server and the user.
TEST_F(ServerTest, ARefusedLoginOrAnUnreachableServerIsNamedWithTheUser) {
    OBROTY_REQUIRE_TEST_SERVER(server_);
    const QString file = project(QStringLiteral("logowanie.tavrin"));
    const RunTables before = ReadRunTables(file);
    struct Case {
        QString name;
        QString password;
        QString expected;
    };
    const Case cases[] = {
        {server_.name(file), QStringLiteral("zle-haslo-testu"),
         QStringLiteral("Serwer Firebird %1 odmówił zalogowania użytkownika SYSDBA")
             .arg(server_.address)},
        {QStringLiteral("127.0.0.1/1:") + file, kPassword,
         QStringLiteral("Serwer Firebird 127.0.0.1/1 jest nieosiągalny (użytkownik SYSDBA)")},
        {server_.name(file + QStringLiteral(".brak")), kPassword,
         QStringLiteral("Serwer Firebird %1 nie może otworzyć bazy %2.brak (użytkownik SYSDBA)")
             .arg(server_.address, file)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Every case sets password_, so the password from one case does not carry into the next.
        password_ = c.password;
        RecordingHost host;
        // A failed attach is reported as an outcome, not thrown.
        EXPECT_EQ(run(c.name, ScopeEverything, host), RunOutcome::AttachFailed);
        const QStringList boxes = host.events.filter(QStringLiteral("box:"));
        ASSERT_EQ(boxes.size(), 1) << host.events.join('\n').toStdString();
        EXPECT_TRUE(boxes[0].contains(c.expected)) << boxes[0].toStdString();
        // The password of the case must not appear in the box text.
        EXPECT_FALSE(boxes[0].contains(c.password)) << "a password is never shown";
        EXPECT_FALSE(boxes[0].contains(QStringLiteral("Nie znaleziono pliku")));
    }
    // None of the failed attaches touched the project.
    EXPECT_EQ(ReadRunTables(file), before);
}

// The name of each server backup: beside the project, with the time and a
// tag that no earlier backup has; the server's path may be of Windows.
TEST(ServerBackupName, BesideTheDatabaseWithTheTimeAndTheTag) {
    // A fixed time and tag make the expected names exact: the date, then the time as hhmmss, then
    // the tag.
    const QDateTime when(QDate(2026, 12, 13), QTime(11, 7, 0));
    // The expected names follow one rule: the last extension of the file name, if it has one,
    // becomes .tavrin, and then the time and tag are added. A dot in a folder name is not an
    // extension, and backslash paths are split the same way.
    const struct {
        const char* serverPath;
        const char* backup;
    } cases[] = {
        {"/srv/projekty/p.tavrin", "/srv/projekty/p.tavrin.2026-12-13_110700_abc123.fbk"},
        {"/srv/projekty/p", "/srv/projekty/p.tavrin.2026-12-13_110700_abc123.fbk"},
        {"/srv/pro.jekty/p", "/srv/pro.jekty/p.tavrin.2026-12-13_110700_abc123.fbk"},
        {"C:\\Dane\\p.fdb", "C:\\Dane\\p.tavrin.2026-12-13_110700_abc123.fbk"},
        {"C:\\Da.ne\\p", "C:\\Da.ne\\p.tavrin.2026-12-13_110700_abc123.fbk"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            ServerBackupFileFor(QString::fromUtf8(c.serverPath), when, QStringLiteral("abc123")),
            QString::fromUtf8(c.backup));
    }
    // Absolute means a root slash, a drive letter followed by either slash, or a UNC path.
    for (const char* absolute : {"/srv/p.tavrin", "C:\\p.fdb", "d:/p.fdb", "\\\\host\\s\\p"}) {
        EXPECT_TRUE(IsAbsoluteServerPath(QString::fromUtf8(absolute))) << absolute;
    }
    // A bare name, a relative folder, an alias, a drive-relative path and an empty string are not
    // absolute.
    for (const char* relative : {"p.tavrin", "projekty/p.tavrin", "alias", "C:p.fdb", ""}) {
        EXPECT_FALSE(IsAbsoluteServerPath(QString::fromUtf8(relative))) << relative;
    }
}

// The server's backups in a folder: every .fbk there that is a file, by name.
QStringList ServerBackupsIn(const QString& folder) {
    // NoSymLinks leaves out a link named like a backup, such as the one the backup test makes at
    // the project's old .fbk name.
    return QDir(folder).entryList({QStringLiteral("*.fbk")}, QDir::Files | QDir::NoSymLinks,
                                  QDir::Name);
}

// A file that cannot be opened reads as empty, so a missing backup fails the byte comparisons
// instead of stopping the test.
QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The one backup that `after` has and `before` had not.
QString NewBackup(const QStringList& before, const QStringList& after) {
    // Collects the names that appear only in after. If none was added, value(0) gives an empty
    // string, and the expectation above has already failed.
    QStringList added;
    for (const QString& name : after) {
        if (!before.contains(name)) {
            added << name;
        }
    }
    EXPECT_EQ(added.size(), 1) << added.join(' ').toStdString();
    return added.value(0);
}

// The server restores a backup into a new project, as the README shows.
void ExpectRestoresTo(const TestServer& server, const QString& backup, const QString& restored,
                      const RunTables& expected) {
    // -c restores the backup into a new database through the server's service manager, so the
    // server reads the backup from its own paths.
    QProcess gbak;
    gbak.start(QStringLiteral("gbak"),
               {QStringLiteral("-c"), QStringLiteral("-se"), server.serviceManager(),
                QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-password"),
                kPassword, backup, restored});
    // The restore has up to a minute to finish; stderr is printed if it fails.
    ASSERT_TRUE(gbak.waitForFinished(60000));
    ASSERT_EQ(gbak.exitCode(), 0) << gbak.readAllStandardError().toStdString();
    EXPECT_EQ(ReadRunTables(restored), expected);
}

TEST_F(ServerTest, TheServerBacksUpTheProjectBesideItAndTheBackupRestores) {
    OBROTY_REQUIRE_TEST_SERVER(server_);
    // The project name has letters outside ASCII, so the backup name must carry them through
    // unchanged.
    const QString file = project(QStringLiteral("kopia-źdźbło.tavrin"));
    // A private project with letters beyond ASCII in its name, an earlier
    // backup, and a link at the name backups once had: neither is written,
    // the link is not followed.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    // An older backup and a link target, both holding known bytes, so that any write to either one
    // shows.
    const QString earlier = dir_.filePath(QStringLiteral("kopia-źdźbło.tavrin.wcześniejsza.fbk"));
    const QString target = dir_.filePath(QStringLiteral("cel-dowiazania"));
    for (const QString& path : {earlier, target}) {
        QFile made(path);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("poprzednia zawartość");
    }
    // The link sits at the name project.tavrin.fbk. The run must neither write through it nor use
    // that name.
    ASSERT_TRUE(QFile::link(target, dir_.filePath(QStringLiteral("kopia-źdźbło.tavrin.fbk"))));
    const RunTables before = ReadRunTables(file);
    // Backups present before the run, so NewBackup can pick out the single new one.
    const QStringList backupsBefore = ServerBackupsIn(dir_.path());

    RecordingHost host;
    // The last argument asks for a backup.
    ASSERT_EQ(run(server_.name(file), ScopeEverything, host, true), RunOutcome::Succeeded)
        << host.events.join('\n').toStdString();
    const QString backup = dir_.filePath(NewBackup(backupsBefore, ServerBackupsIn(dir_.path())));
    // The name is the project name, then the date, a six-digit time and a six-character lowercase
    // tag.
    EXPECT_TRUE(QFileInfo(backup).fileName().contains(QRegularExpression(
        QStringLiteral(R"(^kopia-źdźbło\.tavrin\.\d{4}-\d\d-\d\d_\d{6}_[a-z0-9]{6}\.fbk$)"))))
        << backup.toStdString();
    EXPECT_TRUE(
        host.statuses().contains(QStringLiteral("status: Kopia zapasowa na serwerze: ") + backup))
        << host.events.join('\n').toStdString();
    // The project was set to owner only, and the backup may give no more to group or others.
    EXPECT_EQ(QFileInfo(backup).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions())
        << "no more readable than the project";
    // The link target and the earlier backup keep their bytes.
    EXPECT_EQ(Contents(target), QByteArray("poprzednia zawartość"));
    EXPECT_EQ(Contents(earlier), QByteArray("poprzednia zawartość"));
    // No .bak copy of the file is made either.
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("kopia-źdźbło.tavrin.bak"))));
    EXPECT_NE(ReadRunTables(file), before);

    // Restored by the server, the backup is the project as it was before the run.
    ExpectRestoresTo(server_, backup, dir_.filePath(QStringLiteral("odtworzony.tavrin")), before);

    // The next backup has a name of its own and leaves this one as it is.
    const QByteArray first = Contents(backup);
    // The second backup is found against the list taken after the first.
    const QStringList backupsAfterFirst = ServerBackupsIn(dir_.path());
    RecordingHost again;
    ASSERT_EQ(run(server_.name(file), ScopeEverything, again, true), RunOutcome::Succeeded);
    EXPECT_FALSE(NewBackup(backupsAfterFirst, ServerBackupsIn(dir_.path())).isEmpty());
    EXPECT_EQ(Contents(backup), first);

    // A server that cannot write the backup asks, once the run is confirmed,
    // whether to go on.
    password_ = QStringLiteral("zle-haslo-testu");
    // Yes to the run's confirmation, then No to going on without a backup, which ends the run as
    // BackupDeclined.
    RecordingHost refused;
    refused.answers = {true, false};
    EXPECT_EQ(run(server_.name(file), ScopeEverything, refused, true), RunOutcome::BackupDeclined);
}

// A backup that fails half way, as on a full disk, leaves every earlier
// backup as it was, and nothing of its own.
TEST_F(ServerTest, ABackupThatFailsOnAFullDiskKeepsTheEarlierOne) {
    OBROTY_REQUIRE_TEST_SERVER(server_);
    // Mounting a small tmpfs needs root, and the test is skipped without it.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a small file system of its own needs root (mount -t tmpfs)";
    }
    const QString disk = dir_.filePath(QStringLiteral("maly-dysk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    // An 8 MB tmpfs, so the test can fill it completely.
    if (QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=8m"), QStringLiteral("tmpfs"), disk}) != 0) {
        GTEST_SKIP() << "mount -t tmpfs is not allowed here";
    }
    // Unmounts lazily when the test leaves, even when an assertion returns early.
    const auto unmount = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), disk});
    });
    const QString file = disk + QStringLiteral("/pelny.tavrin");
    // The project is made in the temporary folder and copied onto the small disk, so the server's
    // backup goes there.
    ASSERT_TRUE(QFile::copy(project(QStringLiteral("pelny.tavrin")), file));

    RecordingHost first;
    ASSERT_EQ(run(server_.name(file), ScopeEverything, first, true), RunOutcome::Succeeded)
        << first.events.join('\n').toStdString();
    // The first run leaves exactly one backup, and its bytes are kept to check it is not touched
    // later.
    const QStringList earlier = ServerBackupsIn(disk);
    ASSERT_EQ(earlier.size(), 1);
    const QByteArray earlierBytes = Contents(disk + QLatin1Char('/') + earlier[0]);
    ASSERT_FALSE(earlierBytes.isEmpty());

    // Whatever room is left is taken.
    {
        QFile filler(disk + QStringLiteral("/wypelnienie"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        // Writes 64 KiB blocks until a write or flush falls short, which leaves the disk full.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const RunTables before = ReadRunTables(file);
    RecordingHost full;
    // "Tak" to the run, "Nie" to going on without a backup.
    full.answers = {true, false};
    EXPECT_EQ(run(server_.name(file), ScopeEverything, full, true), RunOutcome::BackupDeclined)
        << full.events.join('\n').toStdString();
    // The failed backup leaves no file of its own and leaves the earlier one byte for byte.
    EXPECT_EQ(ServerBackupsIn(disk), earlier);
    EXPECT_EQ(Contents(disk + QLatin1Char('/') + earlier[0]), earlierBytes);
    // Declining to go on leaves the tables unchanged.
    EXPECT_EQ(ReadRunTables(file), before);
    // Takes the first event with the failure text; if there is none, it is an empty string and the
    // check below fails, printing it.
    const QString question =
        full.events.filter(QStringLiteral("Nie udało się utworzyc kopii")).value(0);
    EXPECT_TRUE(question.contains(QStringLiteral("wcześniejsze kopie pozostały nietknięte")))
        << question.toStdString();
}

// A project named by an alias of the server's databases.conf: the server says
// where it is, and the backup goes beside it, not into the server's own folder.
TEST_F(ServerTest, TheBackupOfAnAliasGoesBesideTheProject) {
    OBROTY_REQUIRE_TEST_SERVER(server_);
    const QString file = project(QStringLiteral("alias.tavrin"));
    // The alias is built from the temporary folder's lowercased name, so each test run adds an
    // alias of its own to the server's databases.conf.
    const QString alias =
        QStringLiteral("obroty_alias_%1").arg(QFileInfo(dir_.path()).fileName().toLower());
    {
        // The server reads its aliases from databases.conf in its state folder, and the new line
        // maps the alias to the project's path.
        QFile aliases(server_.state + QStringLiteral("/databases.conf"));
        ASSERT_TRUE(aliases.open(QIODevice::Append));
        aliases.write(QStringLiteral("\n%1 = %2\n").arg(alias, file).toUtf8());
    }
    const RunTables before = ReadRunTables(file);
    RecordingHost host;
    // The project is named only by the server address and the alias.
    ASSERT_EQ(run(server_.address + QLatin1Char(':') + alias, ScopeEverything, host, true),
              RunOutcome::Succeeded)
        << host.events.join('\n').toStdString();
    const QStringList backups = ServerBackupsIn(dir_.path());
    ASSERT_EQ(backups.size(), 1) << host.events.join('\n').toStdString();
    // The backup is named after the file the alias points to, and it sits in that file's folder.
    EXPECT_TRUE(backups[0].startsWith(QStringLiteral("alias.tavrin."))) << backups[0].toStdString();
    ExpectRestoresTo(server_, dir_.filePath(backups[0]),
                     dir_.filePath(QStringLiteral("odtworzony.tavrin")), before);
}

// A project of this machine that the server holds open: the server backs it
// up, never a copy of the file from under it.
TEST_F(ServerTest, AProjectHeldByALocalServerIsBackedUpByThatServer) {
    OBROTY_REQUIRE_TEST_SERVER(server_);
    const QString file = project(QStringLiteral("trzymany.tavrin"));
    const RunTables before = ReadRunTables(file);
    // This attachment through the server keeps the file open on the server until it detaches after
    // the run.
    Connection holder({QStringLiteral("SYSDBA"), kPassword});
    holder.setDatabaseName(server_.name(file));
    holder.attach();

    // For an address written as host/port, section 1 is the port, which lets the run reach a file
    // held by that server.
    localServerPort_ = server_.address.section(QLatin1Char('/'), 1).toInt();
    RecordingHost host;
    // The run gets the plain local path and must back up through the server that holds the file.
    ASSERT_EQ(run(file, ScopeEverything, host, true), RunOutcome::Succeeded)
        << host.events.join('\n').toStdString();
    holder.detach();
    // No .bak copy of the held file is made beside it.
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("trzymany.tavrin.bak"))));
    const QStringList backups = ServerBackupsIn(dir_.path());
    ASSERT_EQ(backups.size(), 1) << host.events.join('\n').toStdString();
    EXPECT_TRUE(host.statuses().contains(QStringLiteral("status: Kopia zapasowa na serwerze: ") +
                                         dir_.filePath(backups[0])))
        << host.events.join('\n').toStdString();
    EXPECT_NE(ReadRunTables(file), before);
    ExpectRestoresTo(server_, dir_.filePath(backups[0]),
                     dir_.filePath(QStringLiteral("odtworzony.tavrin")), before);
}

TEST_F(ServerTest, AProjectHeldOpenByALocalServerIsReachedThroughThatServer) {
    OBROTY_REQUIRE_TEST_SERVER(server_);
    const QString file = project(QStringLiteral("otwarty.tavrin"));
    ConnectionParameters parameters{QStringLiteral("SYSDBA"), kPassword};
    // The local server's port is given, but it is used only if the embedded engine cannot open the
    // file.
    parameters.localServerPort = server_.address.section(QLatin1Char('/'), 1).toInt();
    Connection local(parameters);
    ProjectSummary alone;
    ReadProjectSummary(local, file, alone);
    // With no holder, the embedded engine opens the file itself.
    EXPECT_FALSE(local.throughLocalServer())
        << "nobody holds the file: the embedded engine opens it";

    // The server holds the file open for as long as this attachment lives: the
    // embedded engine cannot open it, the same path goes through the server.
    Connection holder({QStringLiteral("SYSDBA"), kPassword});
    holder.setDatabaseName(server_.name(file));
    // The file stays held until holder is destroyed at the end of the test.
    holder.attach();
    ProjectSummary held;
    ReadProjectSummary(local, file, held);
    // The same path now goes through the local server, and the summary read is the same as before.
    EXPECT_TRUE(local.throughLocalServer());
    EXPECT_EQ(held.siteName, alone.siteName);
    EXPECT_EQ(held.emitterCount, alone.emitterCount);

    // Without a server to go to, the embedded engine's refusal is what the user reads.
    ConnectionParameters nowhere = parameters;
    // Port 1 has no server, so the embedded engine's refusal is all that is left.
    nowhere.localServerPort = 1;
    Connection refused(nowhere);
    try {
        ProjectSummary none;
        ReadProjectSummary(refused, file, none);
        ADD_FAILURE() << "the file held by the server was opened without it";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("otwarty przez serwer Firebird")))
            << error.message().toStdString();
    }
    // The fallback to the server was never taken.
    EXPECT_FALSE(refused.throughLocalServer());
}

}  // namespace
