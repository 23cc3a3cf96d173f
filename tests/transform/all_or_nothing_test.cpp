// Every way a run can be left before its commit leaves the project as it was,
// and the file free for the next attach.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

#include "project_fixture.h"
#include "recording_host.h"
#include "test_files.h"
#include "transform/db/firebird/connection_impl.h"
#include "transform/transformation_run.h"

using namespace obroty;
using namespace obroty::test;

namespace {

// A host whose box, events or final step throws, as a window's might.
class ThrowingHost : public RecordingHost {
public:
    bool boxThrows = false;
    qint64 throwAfterPointRow = -1;  // in the point pass

    void showBox(const QString& caption, const QString& text) override {
        RecordingHost::showBox(caption, text);
        if (boxThrows) {
            throw std::runtime_error("the box could not be shown");
        }
    }
    void afterRow(qint64 rowsDone) override {
        RecordingHost::afterRow(rowsDone);
        if (throwAfterPointRow >= 0 && rowsDone == throwAfterPointRow &&
            statuses().last() == QStringLiteral("status: Współrzędne punktów...")) {
            throw 42;  // not even a std::exception
        }
    }
};

class AllOrNothingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        project_ = dir_.filePath(QStringLiteral("projekt.tavrin"));
    }
    void TearDown() override { firebird::RollbackFault() = nullptr; }

    void create(const ProjectSpec& spec = StandardProject()) {
        CreateProject(project_, spec);
        AddGeneratedRows(project_, QStringLiteral("PUNKTY"), 500,
                         {{"ID", "1000 + :I"}, {"TYP", "2"}, {"X", ":I * 0.25"}, {"Y", "1"}});
        host_.fileBox = project_;
        host_.dx = 1;
    }

    RunTables tables() const { return ReadRunTables(project_); }

    // Runs on a connection of its own, which is destroyed afterwards as the
    // command line's is; true when the run threw.
    bool runThrows() {
        Connection connection({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
        TransformationRun run(host_, connection);
        try {
            run.execute();
        } catch (...) {
            EXPECT_FALSE(connection.transaction().active());
            return true;
        }
        return false;
    }

    // After a failure the next run attaches and moves everything once.
    void expectTheNextRunWorks(const RunTables& before) {
        ThrowingHost plain;
        plain.fileBox = project_;
        plain.dx = 1;
        Connection connection({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
        TransformationRun run(plain, connection);
        ASSERT_EQ(run.execute(), RunOutcome::Succeeded) << plain.events.join('\n').toStdString();
        EXPECT_EQ(run.counts().points, 500 + 8);
        EXPECT_NE(tables(), before);
    }

    QTemporaryDir dir_;
    QString project_;
    ThrowingHost host_;
};

TEST_F(AllOrNothingTest, AnErrorBoxThatThrowsInTheEmitterPassLeavesEveryRowAsBefore) {
    ProjectSpec spec = StandardProject();
    // The first rows are written before this one overflows.
    spec.table(QStringLiteral("EMITORY"))
        .rows.push_back({4, "big", 1.5e308, 1.5e308, Null, Null, Null});
    create(spec);
    const RunTables before = tables();
    host_.angle = 45;  // its Y becomes 1.5e308 · √2
    host_.boxThrows = true;
    EXPECT_TRUE(runThrows());
    EXPECT_EQ(host_.events.filter(QStringLiteral("box: Błąd podczas otwierania tabeli")).size(), 1);
    EXPECT_EQ(tables(), before);
    host_.boxThrows = false;
    ExecuteSql(project_, QStringLiteral("DELETE FROM EMITORY WHERE ID = 4"));
    RunTables cleaned = before;
    cleaned.emitters.pop_back();
    expectTheNextRunWorks(cleaned);
}

TEST_F(AllOrNothingTest, AnExceptionFromTheHostsEventsInThePointPassLeavesEveryRowAsBefore) {
    create();
    const RunTables before = tables();
    host_.throwAfterPointRow = 300;
    EXPECT_TRUE(runThrows());
    EXPECT_EQ(host_.afterRowCalls, 3 + 2 + 300) << "stopped half way through the point pass";
    EXPECT_EQ(tables(), before);
    expectTheNextRunWorks(before);
}

TEST_F(AllOrNothingTest, AFailedRollbackCommitsNothing) {
    create();
    const RunTables before = tables();
    // The point pass fails half way and then the rollback fails too.
    host_.throwAfterPointRow = 250;
    int rollbacks = 0;
    firebird::RollbackFault() = [&rollbacks] {
        ++rollbacks;
        throw DatabaseError(QStringLiteral("the connection broke"));
    };
    EXPECT_TRUE(runThrows());
    EXPECT_GE(rollbacks, 1);
    firebird::RollbackFault() = nullptr;
    EXPECT_EQ(tables(), before);
    expectTheNextRunWorks(before);
}

TEST_F(AllOrNothingTest, AFailedRollbackOnTheWindowsConnectionIsNotCommittedLater) {
    create();
    const RunTables before = tables();
    // The window keeps its connection: a later summary read or run must not
    // commit what the failed run left.
    Connection kept({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
    host_.throwAfterPointRow = 100;
    firebird::RollbackFault() = [] { throw DatabaseError(QStringLiteral("the connection broke")); };
    {
        TransformationRun run(host_, kept);
        EXPECT_ANY_THROW(run.execute());
    }
    firebird::RollbackFault() = nullptr;
    EXPECT_FALSE(kept.transaction().active());
    kept.setDatabaseName(project_);
    kept.attach();
    kept.detach();
    EXPECT_EQ(tables(), before);
}

TEST_F(AllOrNothingTest, NoBackupIsTakenOfAProjectAnotherProcessHasOpen) {
    create();
    const QString backup = BackupPathFor(project_);
    WriteFile(backup, "the older backup");
    // Another program holds the project open in the middle of a change.
    QProcess other;
    other.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"),
                                            QStringLiteral("SYSDBA"), project_});
    ASSERT_TRUE(other.waitForStarted());
    other.write("UPDATE EMITORY SET XE = XE + 1000;\nSELECT 'GOTOWY' FROM RDB$DATABASE;\n");
    while (!other.readAllStandardOutput().contains("GOTOWY")) {
        ASSERT_TRUE(other.waitForReadyRead(30000)) << other.readAllStandardError().toStdString();
    }
    host_.backup = true;
    host_.answers = {true, false};  // the run confirmed, going on without a backup declined
    {
        Connection connection({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
        TransformationRun run(host_, connection);
        EXPECT_EQ(run.execute(), RunOutcome::BackupDeclined);
    }
    const QStringList asked = host_.events.filter(QStringLiteral("confirm, default No:"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("otwarty w innym programie")))
        << asked[0].toStdString();
    EXPECT_EQ(ReadFile(backup), QByteArray("the older backup"));

    other.write("ROLLBACK;\nQUIT;\n");
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(30000));
    // Once the file is free the backup is made and is the project as it was.
    const QByteArray original = ReadFile(project_);
    host_.events.clear();
    host_.answers = {true};
    {
        Connection connection({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
        TransformationRun run(host_, connection);
        EXPECT_EQ(run.execute(), RunOutcome::Succeeded) << host_.events.join('\n').toStdString();
    }
    EXPECT_EQ(ReadFile(backup), original);
}

TEST_F(AllOrNothingTest, TheProgramsOwnAttachmentDoesNotCountAsAnotherProgram) {
    create();
    const RunTables before = tables();
    // A summary read that failed half way leaves the window's connection attached.
    Connection connection({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
    connection.setDatabaseName(project_);
    connection.attach();
    host_.backup = true;
    TransformationRun run(host_, connection);
    EXPECT_EQ(run.execute(), RunOutcome::Succeeded) << host_.events.join('\n').toStdString();
    EXPECT_TRUE(
        host_.events.filter(QStringLiteral("confirm: Potwierdzenie | Nie udało")).isEmpty());
    // The backup holds the project as it was.
    project_ = BackupPathFor(project_);
    EXPECT_EQ(tables(), before);
}

}  // namespace
