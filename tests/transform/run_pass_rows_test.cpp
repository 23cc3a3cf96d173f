// A pass moves the rows that existed when it started, each once: rows that
// triggers insert while it runs are not moved, and the pass ends.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>

#include "project_fixture.h"
#include "recording_host.h"
#include "transform/point_transform.h"
#include "transform/transformation_run.h"

using namespace obroty;
using namespace obroty::test;

namespace {

constexpr int kInsertedId = 1000000;

// 700 points of a moving type from ID 5000 on (more than one batch holds,
// embedded or through a server), their label's X as given.
void AddMovingPoints(const QString& project, const QString& labelX) {
    AddGeneratedRows(project, QStringLiteral("PUNKTY"), 700,
                     {{QStringLiteral("ID"), QStringLiteral("5000 + :I")},
                      {QStringLiteral("TYP"), QStringLiteral("2")},
                      {QStringLiteral("X"), QStringLiteral(":I * 0.5")},
                      {QStringLiteral("Y"), QStringLiteral(":I * -0.25")},
                      {QStringLiteral("X_NAPISU"), labelX},
                      {QStringLiteral("Y_NAPISU"), QStringLiteral("NULL")}});
}

TEST(RunPassRowsTest, RowsInsertedByATriggerDuringThePassAreNotMoved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString project = dir.filePath(QStringLiteral("wyzwalacz.tavrin"));
    CreateProject(project, StandardProject());
    AddMovingPoints(project, QStringLiteral("NULL"));
    // Every moved point adds a point of a moving type, up to a cap: a walk that
    // saw its own inserts would move them too (and without the cap never end).
    ExecuteSql(project, QStringLiteral("CREATE SEQUENCE DODANE"));
    ExecuteSql(project, QStringLiteral("CREATE TRIGGER PUNKTY_DOKLADA FOR PUNKTY AFTER UPDATE AS "
                                       "BEGIN IF (GEN_ID(DODANE, 0) < 500 AND OLD.ID < %1) THEN "
                                       "INSERT INTO PUNKTY (ID, TYP, X, Y) VALUES "
                                       "(%1 + GEN_ID(DODANE, 1), 2, -1, -2); END")
                            .arg(kInsertedId));
    const Rows before = ReadRows(project, QStringLiteral("PUNKTY"), QStringLiteral("ID"));

    RecordingHost host;
    host.fileBox = project;
    host.dx = 10;
    host.angle = 30;
    Connection connection({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
    TransformationRun run(host, connection);
    ASSERT_EQ(run.execute(), RunOutcome::Succeeded);

    const Rows after = ReadRows(project, QStringLiteral("PUNKTY"), QStringLiteral("ID"));
    ASSERT_EQ(after.size(), before.size() + 500);
    qint64 moved = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const Row& b = before[i];
        const Row& a = after[i];
        ASSERT_EQ(a[0], b[0]);
        const double type = b[1].number().value_or(0);
        if (b[2].isNull() || b[3].isNull() || !(type >= 1 && type <= 9 && type != 6)) {
            EXPECT_EQ(a[2], b[2]) << "row " << i;
            continue;
        }
        double x = 0, y = 0;
        TransformPoint(x, y, *b[2].number(), *b[3].number(), DegreesToRadians(30), 10, 0);
        EXPECT_EQ(a[2], Cell(x)) << "row " << i;  // moved exactly once
        EXPECT_EQ(a[3], Cell(y)) << "row " << i;
        ++moved;
    }
    for (std::size_t i = before.size(); i < after.size(); ++i) {
        EXPECT_GE(*after[i][0].number(), kInsertedId + 1);
        EXPECT_EQ(after[i][2], Cell(-1.0)) << "an inserted row was moved";
        EXPECT_EQ(after[i][3], Cell(-2.0)) << "an inserted row was moved";
    }
    EXPECT_GE(run.counts().points, moved);
    EXPECT_EQ(run.counts().points, moved + 0) << "only rows that existed are counted";
}

// Rows of PUNKTY that triggers add during a run, from an earlier pass's table
// (EMITORY) and from PUNKTY itself while the pass runs, are never moved, and
// the run ends with one insert per update; a row that existed and that a
// trigger changed before its pass is still moved, once. Walked with the small
// batches of the embedded engine and with a server's long ones, and with the
// room of deleted rows among the rows walked, where added rows then go.
TEST(RunPassRowsTest, ARunMovesExactlyTheRowsThatExistedWhenItBegan) {
    constexpr int kCap = 5000;  // so that a run that sees its own inserts still ends
    constexpr int kTouchedId = 5003;
    struct Case {
        const char* name;
        bool pointsTriggerToo;
        unsigned walkBatch;
        bool holes;
    };
    const Case cases[] = {
        {"EMITORY trigger", false, 0, false},
        {"EMITORY and PUNKTY triggers", true, 0, false},
        {"EMITORY and PUNKTY triggers, long batches", true, 1024, false},
        {"EMITORY and PUNKTY triggers, room of deleted rows", true, 0, true},
        {"EMITORY and PUNKTY triggers, room of deleted rows, long batches", true, 1024, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString project = dir.filePath(QStringLiteral("wyzwalacze.tavrin"));
        CreateProject(project, StandardProject());
        AddMovingPoints(project, QStringLiteral(":I + 0.125"));
        if (c.holes) {
            ExecuteSql(project, QStringLiteral("DELETE FROM PUNKTY WHERE ID >= 5000 AND "
                                               "MOD(ID, 3) = 1 AND ID <> %1")
                                    .arg(kTouchedId));
            ReadRows(project, QStringLiteral("PUNKTY"));  // collects the deleted rows' room
        }
        ExecuteSql(project, QStringLiteral("CREATE SEQUENCE DODANE"));
        const QString insert = QStringLiteral(
                                   "IF (GEN_ID(DODANE, 0) < %1) THEN INSERT INTO PUNKTY "
                                   "(ID, TYP, X, Y) VALUES (%2 + GEN_ID(DODANE, 1), 2, 1, 2);")
                                   .arg(kCap)
                                   .arg(kInsertedId);
        // Every moved emitter adds a point of a moving type and changes a
        // point that existed before (a column the run does not move).
        ExecuteSql(project,
                   QStringLiteral("CREATE TRIGGER EMITORY_DOKLADA FOR EMITORY AFTER UPDATE "
                                  "AS BEGIN %1 UPDATE PUNKTY SET OPIS = 'zmieniony' "
                                  "WHERE ID = %2; END")
                       .arg(insert)
                       .arg(kTouchedId));
        if (c.pointsTriggerToo) {
            // Every changed point adds a point: without a bound, for ever.
            ExecuteSql(project, QStringLiteral("CREATE TRIGGER PUNKTY_DOKLADA FOR PUNKTY AFTER "
                                               "UPDATE AS BEGIN %1 END")
                                    .arg(insert));
        }
        const Rows before = ReadRows(project, QStringLiteral("PUNKTY"), QStringLiteral("ID"));

        RecordingHost host;
        host.fileBox = project;
        host.dx = 10;
        host.angle = 30;
        Connection connection({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
        connection.setWalkBatch(c.walkBatch);
        TransformationRun run(host, connection);
        ASSERT_EQ(run.execute(), RunOutcome::Succeeded);

        const Rows after = ReadRows(project, QStringLiteral("PUNKTY"), QStringLiteral("ID"));
        ASSERT_GE(after.size(), before.size());
        const auto moved = [](const Cell& x, const Cell& y) {
            double mx = 0, my = 0;
            TransformPoint(mx, my, *x.number(), *y.number(), DegreesToRadians(30), 10, 0);
            return std::pair<Cell, Cell>{Cell(mx), Cell(my)};
        };
        qint64 movedRows = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            const Row& b = before[i];
            const Row& a = after[i];
            ASSERT_EQ(a[0], b[0]);
            const double type = b[1].number().value_or(0);
            if (b[2].isNull() || b[3].isNull() || !(type >= 1 && type <= 9 && type != 6)) {
                EXPECT_EQ(a[2], b[2]) << "row " << i;
                continue;
            }
            const auto [x, y] = moved(b[2], b[3]);
            EXPECT_EQ(a[2], x) << "row " << i << " moved exactly once";
            EXPECT_EQ(a[3], y) << "row " << i;
            if (!b[4].isNull() && !b[5].isNull()) {
                EXPECT_EQ(std::make_pair(a[4], a[5]), moved(b[4], b[5])) << "row " << i;
            }
            ++movedRows;
        }
        const auto touched = std::find_if(
            after.begin(), after.end(), [](const Row& row) { return row[0] == Cell(kTouchedId); });
        ASSERT_NE(touched, after.end());
        EXPECT_EQ((*touched)[6], Cell("zmieniony"));
        qint64 inserted = 0;
        for (std::size_t i = before.size(); i < after.size(); ++i) {
            EXPECT_GE(*after[i][0].number(), kInsertedId + 1);
            EXPECT_EQ(after[i][2], Cell(1.0)) << "an inserted row was moved";
            EXPECT_EQ(after[i][3], Cell(2.0)) << "an inserted row was moved";
            ++inserted;
        }
        EXPECT_EQ(run.counts().points, movedRows);
        // One insert per moved emitter; with the points' trigger, one more per
        // point the pass changed and per change of the touched point.
        const qint64 emitters = run.counts().emitters;
        EXPECT_EQ(inserted, c.pointsTriggerToo ? emitters + emitters + movedRows : emitters);
        EXPECT_LT(inserted, kCap) << "the run fed on its own inserts";
    }
}

}  // namespace
