// A pass moves the rows that existed when it started, each once: rows that
// triggers insert while it runs are not moved, and the pass ends.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "project_fixture.h"
#include "recording_host.h"
#include "transform/point_transform.h"
#include "transform/transformation_run.h"

using namespace obroty;
using namespace obroty::test;

namespace {

constexpr int kInsertedId = 1000000;

TEST(RunPassRowsTest, RowsInsertedByATriggerDuringThePassAreNotMoved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString project = dir.filePath(QStringLiteral("wyzwalacz.tavrin"));
    CreateProject(project, StandardProject());
    // More rows than one batch holds, embedded or through a server.
    AddGeneratedRows(project, QStringLiteral("PUNKTY"), 700,
                     {{QStringLiteral("ID"), QStringLiteral("5000 + :I")},
                      {QStringLiteral("TYP"), QStringLiteral("2")},
                      {QStringLiteral("X"), QStringLiteral(":I * 0.5")},
                      {QStringLiteral("Y"), QStringLiteral(":I * -0.25")},
                      {QStringLiteral("X_NAPISU"), QStringLiteral("NULL")},
                      {QStringLiteral("Y_NAPISU"), QStringLiteral("NULL")}});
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

}  // namespace
