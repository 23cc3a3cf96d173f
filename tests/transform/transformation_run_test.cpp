/*
 * Tests the transformation run end to end against real project database files. Each test builds a
 * project in a temporary folder, sets the shift, angle, scope and answers on a recording host,
 * executes a TransformationRun, and compares table rows read before and after. The fixture's run()
 * keeps the run's counts and checks that the connection is detached on every outcome. ExpectMoved
 * recomputes each expected coordinate with TransformPoint and TurnLabelAngle, so the tests check
 * the rule column by column. The host's recorded "confirm:", "status:" and "box:" events are
 * compared as text, which checks the messages, their order and the outcome of each run.
 */
#include "transform/transformation_run.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <set>

#include "project_fixture.h"
#include "recording_host.h"
#include "test_files.h"
#include "transform/point_transform.h"
#include "unprivileged_run.h"

using namespace obroty;
using namespace obroty::test;

namespace {
// The last status of every failed run. Tests compare it with the last two statuses so that the
// failing step shows just before it.
const QString kFailedStatus = QStringLiteral("status: Błąd: nie wykonano zmian.");
}

namespace {

const QString kEmitters = QStringLiteral("EMITORY");
const QString kDrawings = QStringLiteral("RYSUNKI");
const QString kPoints = QStringLiteral("PUNKTY");

// Rows of the three tables read in ID order. The defaulted equality lets a test assert that a
// failed or dry run left every table exactly as it was.
struct Snapshot {
    Rows emitters, drawings, points;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

class TransformationRunTest : public ::testing::Test {
protected:
    // Only the path is chosen here; the file is made by create(), so a test may change project_
    // first, as the path test with quotes does.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        project_ = dir_.filePath(QStringLiteral("projekt.tavrin"));
    }

    // The host's file box is what the run reads as the project path, so after this call a run
    // opens the new project by default.
    void create(const ProjectSpec& spec = StandardProject()) {
        CreateProject(project_, spec);
        host_.fileBox = project_;
    }

    // A fresh TransformationRun is built for each call, so one run passes nothing to the next
    // except through the file, the host and the shared connection.
    RunOutcome run(RunOptions options = {}) {
        TransformationRun run(host_, connection_, options);
        const RunOutcome outcome = run.execute();
        counts_ = run.counts();
        // The connection is shared by every run in a test, so each run must detach for the next
        // one to attach.
        EXPECT_FALSE(connection_.attached()) << "a run must leave the file free";
        return outcome;
    }

    // Runs expecting the failure to be thrown on to the caller.
    QString runExpectingThrow() {
        // No options are passed, so this run uses the defaults, which are not a dry run.
        TransformationRun run(host_, connection_);
        try {
            run.execute();
        } catch (const std::exception& error) {
            EXPECT_FALSE(connection_.attached());
            return QString::fromUtf8(error.what());
        }
        // Reached only when execute returned normally, meaning the failure became an outcome
        // instead of an exception.
        ADD_FAILURE() << "the run did not fail";
        return {};
    }

    // Pass false for a project whose RYSUNKI table was removed; drawings is then left empty, and
    // both snapshots compare equal on it.
    Snapshot snapshot(bool withDrawings = true) const {
        return {ReadRows(project_, kEmitters, QStringLiteral("ID")),
                withDrawings ? ReadRows(project_, kDrawings, QStringLiteral("ID")) : Rows{},
                ReadRows(project_, kPoints, QStringLiteral("ID"))};
    }

    QTemporaryDir dir_;
    QString project_;
    RecordingHost host_;
    // The connection is made once per test, and each run attaches through it to the file in the
    // host's box.
    Connection connection_{{QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")}};
    RunCounts counts_;
};

// Every coordinate of `after` is the rule applied to `before` where the run
// moves it, and equal to `before` everywhere else.
void ExpectMoved(const Snapshot& before, const Snapshot& after, double degrees, double dx,
                 double dy, bool drawingsMoved, const std::set<int>& movedTypes) {
    // The angle is converted once and used for every row, exactly as the test's rule expects.
    const double angle = DegreesToRadians(degrees);
    auto expectPair = [&](const Row& b, const Row& a, size_t x, size_t y, bool moved,
                          const QString& where) {
        // A pair with a NULL in either coordinate is expected untouched as a whole, even when the
        // other coordinate has a value.
        if (!moved || b[x].isNull() || b[y].isNull()) {
            EXPECT_EQ(a[x], b[x]) << where.toStdString();
            EXPECT_EQ(a[y], b[y]) << where.toStdString();
            return;
        }
        double newX = 0, newY = 0;
        // The expected value comes from the same TransformPoint and is compared exactly through
        // Cell, so the run must use the same arithmetic for DOUBLE PRECISION columns.
        TransformPoint(newX, newY, *b[x].number(), *b[y].number(), angle, dx, dy);
        EXPECT_EQ(a[x], Cell(newX)) << where.toStdString();
        EXPECT_EQ(a[y], Cell(newY)) << where.toStdString();
    };
    // Every column index not listed must match, which catches a run that writes to the wrong
    // column.
    auto expectOthersKept = [](const Row& b, const Row& a, std::set<size_t> coordinates) {
        for (size_t i = 0; i < b.size(); ++i) {
            if (!coordinates.count(i)) {
                EXPECT_EQ(a[i], b[i]) << "column " << i;
            }
        }
    };
    ASSERT_EQ(before.emitters.size(), after.emitters.size());
    for (size_t r = 0; r < before.emitters.size(); ++r) {
        // ID, NAZWA, XE, YE, X_SYMBOLU, Y_SYMBOLU, WYSOKOSC
        const Row &b = before.emitters[r], &a = after.emitters[r];
        // Both coordinate pairs of an emitter always move, whatever the scope.
        expectPair(b, a, 2, 3, true, QStringLiteral("EMITORY XE/YE row %1").arg(r));
        expectPair(b, a, 4, 5, true, QStringLiteral("EMITORY symbol row %1").arg(r));
        expectOthersKept(b, a, {2, 3, 4, 5});
    }
    ASSERT_EQ(before.drawings.size(), after.drawings.size());
    for (size_t r = 0; r < before.drawings.size(); ++r) {
        // ID, POZX, POZY, KAT_NAPISU, TEKST
        const Row &b = before.drawings[r], &a = after.drawings[r];
        expectPair(b, a, 1, 2, drawingsMoved, QStringLiteral("RYSUNKI row %1").arg(r));
        // A label angle turns only when drawings move and the angle is not NULL; otherwise it must
        // stay as it was.
        if (drawingsMoved && !b[3].isNull()) {
            EXPECT_EQ(a[3], Cell(TurnLabelAngle(*b[3].number(), degrees)));
        } else {
            EXPECT_EQ(a[3], b[3]);
        }
        expectOthersKept(b, a, {1, 2, 3});
    }
    ASSERT_EQ(before.points.size(), after.points.size());
    for (size_t r = 0; r < before.points.size(); ++r) {
        // ID, TYP, X, Y, X_NAPISU, Y_NAPISU, OPIS
        const Row &b = before.points[r], &a = after.points[r];
        // A point with a NULL TYP never moves. The -99 below only labels such a row in failure
        // messages.
        const bool moved = !b[1].isNull() && movedTypes.count(int(*b[1].number()));
        const QString where =
            QStringLiteral("PUNKTY TYP %1").arg(b[1].isNull() ? -99 : *b[1].number());
        expectPair(b, a, 2, 3, moved, where);
        expectPair(b, a, 4, 5, moved, where + QStringLiteral(" label"));
        expectOthersKept(b, a, {2, 3, 4, 5});
    }
}

// TYP values moved by the full scope. A point whose TYP is outside the set is expected unchanged.
const std::set<int> kEverythingTypes{1, 2, 3, 4, 5, 7, 8, 9};
// TYP values moved when only emitters are in scope.
const std::set<int> kEmitterTypes{2, 5};

TEST_F(TransformationRunTest, ShiftRotateOrBothMoveEveryCoordinateByTheRule) {
    struct Case {
        double dx, dy, degrees;
    };
    // A pure shift, a pure turn, and both together with -400 degrees, which is more than a full
    // turn.
    for (const Case c : {Case{10, -5.5, 0}, Case{0, 0, 30}, Case{-123.456, 78.9, -400}}) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy << " " << c.degrees);
        // Removing the file lets create() rebuild the standard data, so each case starts from it
        // rather than from the last case's result.
        QFile::remove(project_);
        create();
        const Snapshot before = snapshot();
        host_.dx = c.dx;
        host_.dy = c.dy;
        host_.angle = c.degrees;
        ASSERT_EQ(run(), RunOutcome::Succeeded) << host_.events.join('\n').toStdString();
        ExpectMoved(before, snapshot(), c.degrees, c.dx, c.dy, true, kEverythingTypes);
        // Counts are of rows moved. Eight of the 13 point rows have a TYP in the set, which is why
        // points is 8 here and 13 in the after-row tally.
        EXPECT_EQ(counts_.emitters, 3);
        EXPECT_EQ(counts_.drawings, 2);
        EXPECT_EQ(counts_.points, 8);
    }
}

// Worked case: the point (3, 4) shifted by (1, 1) becomes (4, 5), and a 90 degree turn about the
// origin maps (x, y) to (-y, x), giving (-5, 4). Turning first would give a different point.
TEST_F(TransformationRunTest, TurnsAboutTheOriginAfterShifting) {
    ProjectSpec spec = StandardProject();
    spec.table(kEmitters).rows = {{1, "A", 3.0, 4.0, 100.0, 0.0, 1.0}};
    create(spec);
    host_.dx = 1;
    host_.dy = 1;
    host_.angle = 90;
    ASSERT_EQ(run(), RunOutcome::Succeeded);
    const Row row = ReadRows(project_, kEmitters).at(0);
    EXPECT_EQ(row[2], Cell(-5.0));
    EXPECT_EQ(row[3], Cell(4.0));
    EXPECT_EQ(row[4], Cell(-1.0));  // (101, 1) turned by 90 degrees
    EXPECT_EQ(row[5], Cell(101.0));
}

// With emitters only, RYSUNKI is not walked at all, and just the two point rows of TYP 2 or 5
// move.
TEST_F(TransformationRunTest, EmittersOnlyLeavesDrawingsAndOtherPointTypesAlone) {
    create();
    const Snapshot before = snapshot();
    host_.scopeIndex = ScopeEmittersOnly;
    host_.dx = 2.5;
    host_.angle = 45;
    ASSERT_EQ(run(), RunOutcome::Succeeded);
    ExpectMoved(before, snapshot(), 45, 2.5, 0, false, kEmitterTypes);
    EXPECT_FALSE(counts_.drawingsWalked);
    EXPECT_EQ(counts_.points, 2);
    // The expected confirmation, with its double space and " ," spacing, is compared verbatim.
    const QString confirmation = host_.events.filter(QStringLiteral("confirm:")).join("");
    EXPECT_EQ(confirmation,
              QStringLiteral("confirm: Potwierdzenie | Przesunąć  współrzędne emitorów o X2.5 m "
                             ", Y o 0 m \r lub/i obrócić o 45 stopni"));
}

// The full event list of a successful run: one confirmation, then one status per step in pass
// order, ending with "Gotowe.".
TEST_F(TransformationRunTest, MessagesStatusTextsAndOutcomeOfASuccessfulRunInOrder) {
    create();
    host_.dx = 10;
    host_.dy = -5.5;
    ASSERT_EQ(run(), RunOutcome::Succeeded);
    EXPECT_EQ(
        host_.events,
        (QStringList{
            QStringLiteral("confirm: Potwierdzenie | Przesunąć  współrzędne "
                           "emitorów, rysunków, szorstkości o X10 m , Y o -5.5 m "
                           "\r lub/i obrócić o 0 stopni"),
            QStringLiteral("status: Łączenie się do bazy Firebird..."),
            QStringLiteral("status: Emitory punktowe..."), QStringLiteral("status: Rysunki"),
            QStringLiteral("status: Współrzędne punktów..."), QStringLiteral("status: Gotowe.")}));
    EXPECT_EQ(host_.history, QStringList{project_});
    // After a successful run the action stays off, while refusals before the database turn it back
    // on.
    EXPECT_FALSE(host_.actionEnabled);
    // Events run after every row of every pass.
    EXPECT_EQ(host_.afterRowByTable,
              (std::map<QString, qint64>{{kEmitters, 3}, {kDrawings, 2}, {kPoints, 13}}));
    // Hooks run for every row walked, moved or not: 13 point rows but only 8 counted.
    EXPECT_EQ(host_.afterRowCalls, 3 + 2 + 13);
}

// Index 7 is neither named scope. The test expects it to act like the full scope, since any scope
// other than emitters-only uses kEverythingTypes.
TEST_F(TransformationRunTest, PointTypesOutsideTheSetsAreNeverMoved) {
    create();
    for (const int scope : {int(ScopeEverything), int(ScopeEmittersOnly), 7}) {
        const Rows before = ReadRows(project_, kPoints, QStringLiteral("ID"));
        host_.scopeIndex = scope;
        host_.dx = 1;
        ASSERT_EQ(run(), RunOutcome::Succeeded);
        const Rows after = ReadRows(project_, kPoints, QStringLiteral("ID"));
        for (size_t r = 0; r < before.size(); ++r) {
            const Cell type = before[r][1];
            const bool moved =
                !type.isNull() && (scope == ScopeEmittersOnly ? kEmitterTypes : kEverythingTypes)
                                      .count(int(*type.number()));
            // Only X is checked: with dx of 1, a moved row's X must differ and every other row's X
            // must not.
            EXPECT_EQ(after[r][2] != before[r][2], moved)
                << "scope " << scope << " TYP " << (type.isNull() ? "NULL" : "") << r;
        }
    }
}

// Without the optional label and symbol pairs the run still succeeds and moves the rest. For
// example, the first emitter's XE goes from 5412.35 to 5512.35 after a shift of 100.
TEST_F(TransformationRunTest, OptionalPairsAreHandledOnlyWhenPresent) {
    ProjectSpec spec = StandardProject();
    spec.table(kEmitters).removeColumn(QStringLiteral("X_SYMBOLU"));
    spec.table(kEmitters).removeColumn(QStringLiteral("Y_SYMBOLU"));
    spec.table(kPoints).removeColumn(QStringLiteral("X_NAPISU"));
    spec.table(kPoints).removeColumn(QStringLiteral("Y_NAPISU"));
    create(spec);
    const Rows emittersBefore = ReadRows(project_, kEmitters, QStringLiteral("ID"));
    host_.dx = 100;
    ASSERT_EQ(run(), RunOutcome::Succeeded);
    const Rows emittersAfter = ReadRows(project_, kEmitters, QStringLiteral("ID"));
    EXPECT_EQ(emittersAfter[0][2], Cell(5512.35));
    EXPECT_EQ(emittersAfter[0][4], emittersBefore[0][4]);  // WYSOKOSC, now the fifth column
    EXPECT_EQ(counts_.points, 8);
}

// A symbol X with no symbol Y fails at the first emitter row. The box names the missing column,
// and nothing is written.
TEST_F(TransformationRunTest, SymbolXWithoutSymbolYFailsTheEmitterPassAtTheFirstRow) {
    ProjectSpec spec = StandardProject();
    spec.table(kEmitters).removeColumn(QStringLiteral("Y_SYMBOLU"));
    create(spec);
    const Snapshot before = snapshot();
    host_.dx = 1;
    ASSERT_EQ(run(), RunOutcome::EmitterPassFailed);
    ASSERT_FALSE(host_.events.filter(QStringLiteral("box:")).isEmpty());
    const QString box = host_.events.filter(QStringLiteral("box:")).first();
    EXPECT_TRUE(box.startsWith(QStringLiteral(
        "box: Błąd podczas otwierania tabeli | Wystąpił błąd podczas otwierania/modyfikacji "
        "tabeli EMITORY\r\r")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("Y_SYMBOLU"))) << box.toStdString();
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(host_.actionEnabled);
    // The step that failed, then the run's end: the line never keeps a step
    // that is over.
    EXPECT_EQ(host_.statuses().mid(host_.statuses().size() - 2),
              (QStringList{QStringLiteral("status: Emitory punktowe..."), kFailedStatus}));

    // With no emitter at all there is no row to fail on.
    ExecuteSql(project_, QStringLiteral("DELETE FROM EMITORY"));
    // With EMITORY empty no row reads the missing column, so the same project now succeeds.
    EXPECT_EQ(run(), RunOutcome::Succeeded);
}

// NULLs survive the run: the first emitter has no complete pair and stays as it was, the second
// moves only XE/YE, the drawing moves but its NULL angle stays NULL, and the point moves only its
// label pair.
TEST_F(TransformationRunTest, NullCoordinatesAndLabelAnglesStayNull) {
    ProjectSpec spec = StandardProject();
    spec.table(kEmitters).rows = {{1, "A", Null, 4.0, 1.0, Null, 1.0},
                                  {2, "B", 1.0, 2.0, Null, Null, Null}};
    spec.table(kDrawings).rows = {{1, 10.0, 20.0, Null, "t"}};
    spec.table(kPoints).rows = {{1, 1, Null, Null, 3.0, 4.0, "p"}};
    create(spec);
    host_.dx = 1;
    host_.angle = 10;
    ASSERT_EQ(run(), RunOutcome::Succeeded);
    const Rows emitters = ReadRows(project_, kEmitters, QStringLiteral("ID"));
    EXPECT_EQ(emitters[0], spec.table(kEmitters).rows[0]);
    EXPECT_NE(emitters[1][2], Cell(1.0));
    EXPECT_TRUE(emitters[1][4].isNull());
    const Row drawing = ReadRows(project_, kDrawings).at(0);
    EXPECT_TRUE(drawing[3].isNull());
    EXPECT_NE(drawing[1], Cell(10.0));
    const Row point = ReadRows(project_, kPoints).at(0);
    EXPECT_TRUE(point[2].isNull() && point[3].isNull());
    EXPECT_NE(point[4], Cell(3.0));
    // Only the second emitter counts, since the first had no complete pair to move.
    EXPECT_EQ(counts_.emitters, 1);
}

// NUMERIC, FLOAT, DECIMAL, BIGINT and SMALLINT columns are read as doubles and written back, and
// the run must still succeed.
TEST_F(TransformationRunTest, ColumnTypesThatConvertToDouble) {
    ProjectSpec spec = StandardProject();
    for (const char* column : {"XE", "YE"}) {
        spec.table(kEmitters).setColumnType(QString::fromLatin1(column),
                                            QStringLiteral("NUMERIC(15,2)"));
    }
    spec.table(kDrawings).setColumnType(QStringLiteral("POZX"), QStringLiteral("FLOAT"));
    spec.table(kDrawings).setColumnType(QStringLiteral("KAT_NAPISU"),
                                        QStringLiteral("DECIMAL(9,3)"));
    spec.table(kPoints).setColumnType(QStringLiteral("X"), QStringLiteral("BIGINT"));
    spec.table(kPoints).setColumnType(QStringLiteral("TYP"), QStringLiteral("SMALLINT"));
    create(spec);
    host_.dx = 0.5;
    host_.angle = 1;
    ASSERT_EQ(run(), RunOutcome::Succeeded) << host_.events.join('\n').toStdString();
    const Row emitter = ReadRows(project_, kEmitters, QStringLiteral("ID")).at(0);
    double newX = 0, newY = 0;
    // 5412.35 and 2210.8 are the first standard emitter's XE and YE. The tolerance allows for
    // rounding to the two decimals that NUMERIC(15,2) stores.
    TransformPoint(newX, newY, 5412.35, 2210.8, DegreesToRadians(1), 0.5, 0);
    EXPECT_NEAR(*emitter[2].number(), newX, 0.0051);
    EXPECT_NEAR(*emitter[3].number(), newY, 0.0051);
    EXPECT_EQ(counts_.points, 8);
}

// A missing RYSUNKI table is thrown on to the caller. Emitter changes made in the same run are
// undone, so EMITORY and PUNKTY match the snapshot.
TEST_F(TransformationRunTest, MissingDrawingsTableRollsEverythingBack) {
    ProjectSpec spec = StandardProject();
    spec.removeTable(kDrawings);
    create(spec);
    const Snapshot before = snapshot(false);
    host_.dx = 1;
    const QString error = runExpectingThrow();
    EXPECT_TRUE(error.contains(kDrawings)) << error.toStdString();
    EXPECT_EQ(snapshot(false), before);
    // The step that failed, then the run's end: the line never keeps a step
    // that is over.
    EXPECT_EQ(host_.statuses().mid(host_.statuses().size() - 2),
              (QStringList{QStringLiteral("status: Rysunki"), kFailedStatus}));
    EXPECT_FALSE(host_.actionEnabled);
    // Scope "emitters only" never opens it.
    host_.scopeIndex = ScopeEmittersOnly;
    // Emitters-only never opens RYSUNKI, so the same project succeeds.
    EXPECT_EQ(run(), RunOutcome::Succeeded);
}

// The third pass fails after the first two have written rows, and the whole run is rolled back, so
// all three tables match.
TEST_F(TransformationRunTest, AFailureInThePointPassLeavesEveryTableAsBefore) {
    ProjectSpec spec = StandardProject();
    spec.table(kPoints).setColumnType(QStringLiteral("X"), QStringLiteral("NUMERIC(15,2)"));
    // Near the top of NUMERIC(15,2), a 64-bit integer of hundredths: a
    // plausible shift takes it beyond.
    spec.table(kPoints).rows.push_back({101, 1, 9.2233720e16, 0.0, Null, Null, "na granicy"});
    create(spec);
    const Snapshot before = snapshot();
    host_.dx = 1e9;  // fits every DOUBLE PRECISION column, overflows NUMERIC(15,2)
    const QString error = runExpectingThrow();
    EXPECT_FALSE(error.isEmpty());
    // The step that failed, then the run's end: the line never keeps a step
    // that is over.
    EXPECT_EQ(host_.statuses().mid(host_.statuses().size() - 2),
              (QStringList{QStringLiteral("status: Współrzędne punktów..."), kFailedStatus}));
    EXPECT_EQ(snapshot(), before);
}

// 1.5e308 times √2 is about 2.12e308, beyond the largest double. The run must refuse the row with
// a single box, not write an infinity.
TEST_F(TransformationRunTest, ACoordinateThatOverflowsIsRefusedNotWritten) {
    ProjectSpec spec = StandardProject();
    spec.table(kEmitters).rows.push_back({4, "big", 1.5e308, 1.5e308, Null, Null, Null});
    create(spec);
    const Snapshot before = snapshot();
    host_.angle = 45;  // Y becomes 1.5e308 · √2
    EXPECT_EQ(run(), RunOutcome::EmitterPassFailed);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(host_.events.filter(QStringLiteral("box: Błąd podczas otwierania tabeli")).size() ==
                1)
        << host_.events.join('\n').toStdString();
}

// Each refused value must stop the run before any question: the box is the only event, the action
// is back on, the path still goes into history, and neither the backup nor the project changes.
TEST_F(TransformationRunTest, RefusalsBeforeTheDatabaseIsTouched) {
    create();
    const QByteArray original = ReadFile(project_);
    // A backup of the state before an earlier run: a refused or declined run
    // must not replace it.
    const QByteArray earlier = "the project before an earlier run";
    WriteFile(BackupPathFor(project_), earlier);
    struct Case {
        const char* name;
        Extended dx, dy, angle;
        RunOutcome outcome;
        QString box;
    };
    // The Extended values 1e999L and -1e400L are beyond a double. The range is ±1e9 m for a shift
    // and ±1e6 degrees for the angle, so -1.000000001e9 and 1e6+1 just pass the limits.
    const Case cases[] = {
        {"zero", 0, 0, 0, RunOutcome::ZeroValues,
         QStringLiteral("box: Nie można wykonać obrotu | dane zerowe")},
        {"beyond double", 1e999L, 0, 0, RunOutcome::InvalidValues,
         QStringLiteral("box: Nie można wykonać obrotu | nieprawidłowe dane")},
        {"angle beyond double", 0, 0, -1e400L, RunOutcome::InvalidValues,
         QStringLiteral("box: Nie można wykonać obrotu | nieprawidłowe dane")},
        {"shift beyond the range", 0, 1e300L, 0, RunOutcome::ValuesOutOfRange,
         QStringLiteral("box: Nie można wykonać obrotu | nieprawidłowe dane: dY poza "
                        "dopuszczalnym zakresem (od -1 000 000 000 do 1 000 000 000 m)")},
        {"shift just beyond the range", -1.000000001e9L, 0, 0, RunOutcome::ValuesOutOfRange,
         QStringLiteral("box: Nie można wykonać obrotu | nieprawidłowe dane: dX poza "
                        "dopuszczalnym zakresem (od -1 000 000 000 do 1 000 000 000 m)")},
        {"angle beyond the range", 0, 0, 1e6L + 1, RunOutcome::ValuesOutOfRange,
         QStringLiteral("box: Nie można wykonać obrotu | nieprawidłowe dane: kąt poza "
                        "dopuszczalnym zakresem (od -1 000 000 do 1 000 000°)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_.events.clear();
        host_.history.clear();
        // Backup is on in every case, so an unchanged backup file shows that no refusal took a
        // backup.
        host_.backup = true;
        host_.actionEnabled = false;
        host_.dx = c.dx;
        host_.dy = c.dy;
        host_.angle = c.angle;
        EXPECT_EQ(run(), c.outcome);
        EXPECT_EQ(host_.events, QStringList{c.box});
        EXPECT_TRUE(host_.actionEnabled);
        EXPECT_EQ(host_.history, QStringList{project_});
        EXPECT_EQ(ReadFile(BackupPathFor(project_)), earlier);
        EXPECT_EQ(ReadFile(project_), original);
    }
    // Any value other than zero, however small, lets the run go on.
    host_.dx = 0;
    host_.angle = 1e-300L;
    // The one confirmation is answered No. Declining turns the action off, unlike the refusals
    // above.
    host_.answers = {false};
    EXPECT_EQ(run(), RunOutcome::ConfirmationDeclined);
    EXPECT_FALSE(host_.actionEnabled);
    EXPECT_EQ(ReadFile(BackupPathFor(project_)), earlier);
    EXPECT_EQ(ReadFile(project_), original);
}

// The backup is a byte-for-byte copy of the project before the change, and it replaces any older
// backup at that path.
TEST_F(TransformationRunTest, BackupIsTheOriginalByteForByteAndIsReplaced) {
    create();
    const QByteArray original = ReadFile(project_);
    const QString backup = dir_.filePath(QStringLiteral("projekt.tavrin.bak"));
    WriteFile(backup, "an older backup");
    host_.backup = true;
    host_.dx = 1;
    ASSERT_EQ(run(), RunOutcome::Succeeded);
    EXPECT_EQ(ReadFile(backup), original);
    EXPECT_NE(ReadFile(project_), original);
}

// A folder at the backup path makes the copy fail. The run then asks whether to go on without a
// backup.
TEST_F(TransformationRunTest, AFailedBackupAsksAndNoStopsTheRun) {
    create();
    const QByteArray original = ReadFile(project_);
    // A folder in the backup's place cannot be replaced by a copy.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("projekt.tavrin.bak")));
    host_.backup = true;
    host_.dx = 1;
    // The backup is taken once the run is confirmed.
    host_.answers = {true, false};
    EXPECT_EQ(run(), RunOutcome::BackupDeclined);
    ASSERT_EQ(host_.events.size(), 3);
    EXPECT_EQ(host_.events[2], kFailedStatus);
    EXPECT_TRUE(host_.events[0].startsWith(QStringLiteral("confirm: Potwierdzenie | Przesunąć")));
    // The question, whose default answer is No, gives the reason in Polish
    // between its two lines.
    EXPECT_TRUE(host_.events[1].startsWith(
        QStringLiteral("confirm, default No: Potwierdzenie | Nie udało się utworzyc kopii\r\r")));
    EXPECT_TRUE(host_.events[1].endsWith(QStringLiteral("\r\rKontynuować?")));
    EXPECT_TRUE(host_.events[1].contains(QStringLiteral("to jest folder")))
        << host_.events[1].toStdString();
    // As after a declined confirmation: the project is listed, the button off.
    EXPECT_EQ(host_.history, QStringList{project_});
    EXPECT_FALSE(host_.actionEnabled);
    EXPECT_EQ(ReadFile(project_), original);

    // Saying Yes to both goes on without a backup, and the run succeeds.
    host_.answers = {true, true};
    EXPECT_EQ(run(), RunOutcome::Succeeded);
}

// From the cases: the extension is replaced by a lowercase ".tavrin.bak" whatever its case, a dot
// in a folder name is not an extension, a name without one gets the suffix appended, a name that
// starts with a dot is kept whole, and a "host:" prefix is kept.
TEST_F(TransformationRunTest, BackupNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"/p/a.tavrin", "/p/a.tavrin.bak"}, {"/p/a.b.TAVRIN", "/p/a.b.tavrin.bak"},
        {"/p.d/a", "/p.d/a.tavrin.bak"},    {"a", "a.tavrin.bak"},
        {"/p/.tavrin", "/p/.tavrin.bak"},   {"host:/p/x.fdb", "host:/p/x.tavrin.bak"},
    };
    for (const auto& [path, backup] : cases) {
        EXPECT_EQ(BackupPathFor(QString::fromUtf8(path)), QString::fromUtf8(backup)) << path;
    }
}

// An empty box, a missing file, a folder and a path with a leading blank are not found, because
// blanks are not trimmed. Text and a file cut to 8192 bytes fail to attach, with the server's text
// after two \r, and their bytes stay unchanged.
TEST_F(TransformationRunTest, PathsThatAreNotAProjectFile) {
    create();
    const QString text = dir_.filePath(QStringLiteral("tekst.tavrin"));
    WriteFile(text, "to nie jest baza danych\n");
    const QString truncated = dir_.filePath(QStringLiteral("ucięty.tavrin"));
    WriteFile(truncated, ReadFile(project_).left(8192));

    struct Case {
        QString box;
        RunOutcome outcome;
        QString boxStart;
    };
    const Case cases[] = {
        {QString(), RunOutcome::FileNotFound, QStringLiteral("box: Błąd | Nie znaleziono pliku: ")},
        {dir_.filePath(QStringLiteral("brak.tavrin")), RunOutcome::FileNotFound,
         QStringLiteral("box: Błąd | Nie znaleziono pliku: ") +
             dir_.filePath(QStringLiteral("brak.tavrin"))},
        {dir_.path(), RunOutcome::FileNotFound,
         QStringLiteral("box: Błąd | Nie znaleziono pliku: ") + dir_.path()},
        {QLatin1Char(' ') + project_, RunOutcome::FileNotFound,
         QStringLiteral("box: Błąd | Nie znaleziono pliku:  ") + project_},
        {text, RunOutcome::AttachFailed,
         QStringLiteral("box: Błąd podczas połączenia | Nie można się połączyć do bazy danych: ") +
             text + QStringLiteral("\r\r")},
        {truncated, RunOutcome::AttachFailed,
         QStringLiteral("box: Błąd podczas połączenia | Nie można się połączyć do bazy danych: ") +
             truncated + QStringLiteral("\r\r")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.toStdString());
        host_.events.clear();
        host_.fileBox = c.box;
        host_.dx = 1;
        // Bytes are read only for real files, so the check after an attach failure has something
        // to compare.
        const QByteArray before = QFileInfo(c.box).isFile() ? ReadFile(c.box) : QByteArray();
        EXPECT_EQ(run(), c.outcome);
        const QStringList boxes = host_.events.filter(QStringLiteral("box:"));
        ASSERT_EQ(boxes.size(), 1) << host_.events.join('\n').toStdString();
        EXPECT_TRUE(boxes[0].startsWith(c.boxStart)) << boxes[0].toStdString();
        if (c.outcome == RunOutcome::AttachFailed) {
            EXPECT_GT(boxes[0].size(), c.boxStart.size()) << "the error text follows";
            EXPECT_EQ(host_.statuses(),
                      (QStringList{QStringLiteral("status: Łączenie się do bazy Firebird..."),
                                   kFailedStatus}));
            EXPECT_EQ(ReadFile(c.box), before);
        }
    }
}

TEST_F(TransformationRunTest, PathWithBlanksQuotesAndPolishLetters) {
    // The project is made with quotes in its name and then renamed without them. A box wrapped in
    // quotes then opens the stored file, which shows the quotes are stripped and not kept in the
    // name.
    project_ = dir_.filePath(QStringLiteral("Projekt \"źródło\" ąę żółw.tavrin"));
    create();
    QString stored = project_;
    stored.remove(QLatin1Char('"'));
    QFile::rename(project_, stored);
    host_.fileBox = QLatin1Char('"') + stored + QLatin1Char('"');
    const Rows before = ReadRows(stored, kEmitters, QStringLiteral("ID"));
    host_.dx = 1;
    ASSERT_EQ(run(), RunOutcome::Succeeded) << host_.events.join('\n').toStdString();
    EXPECT_NE(ReadRows(stored, kEmitters, QStringLiteral("ID")), before);
    // History records the path without the quotes.
    EXPECT_EQ(host_.history, QStringList{stored});
}

// The database is marked read-only through gfix. Whether the attach or the first pass fails, the
// single box must carry both the permission text and Firebird's own message.
TEST_F(TransformationRunTest, AReadOnlyDatabaseIsReportedAndUnchanged) {
    create();
    QProcess gfix;
    gfix.start(QStringLiteral("gfix"),
               {QStringLiteral("-mode"), QStringLiteral("read_only"), QStringLiteral("-user"),
                QStringLiteral("SYSDBA"), project_});
    ASSERT_TRUE(gfix.waitForFinished(30000));
    ASSERT_EQ(gfix.exitCode(), 0) << gfix.readAllStandardError().toStdString();
    const Snapshot before = snapshot();
    host_.dx = 1;
    const RunOutcome outcome = run();
    EXPECT_TRUE(outcome == RunOutcome::EmitterPassFailed || outcome == RunOutcome::AttachFailed);
    const QStringList boxes = host_.events.filter(QStringLiteral("box:"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("Brak uprawnień"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("(Firebird: "))) << boxes[0].toStdString();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(TransformationRunTest, AReadOnlyFileIsReportedAndUnchanged) {
    if (test::RanAsUnprivilegedUser()) {
        return;
    }
    create();
    const QByteArray original = ReadFile(project_);
    // Only read permission is left, for owner and group, so opening the file for writing fails.
    ASSERT_TRUE(QFile::setPermissions(project_, QFile::ReadOwner | QFile::ReadGroup));
    host_.dx = 1;
    const RunOutcome outcome = run();
    EXPECT_TRUE(outcome == RunOutcome::EmitterPassFailed || outcome == RunOutcome::AttachFailed);
    EXPECT_EQ(ReadFile(project_), original);
}

// A dry run walks and counts exactly like a real run, but changes no table and takes no backup,
// even with backup on.
TEST_F(TransformationRunTest, DryRunCountsWithoutChangingAnything) {
    create();
    const Snapshot before = snapshot();
    host_.backup = true;
    host_.dx = 3;
    host_.scopeIndex = ScopeEmittersOnly;
    ASSERT_EQ(run({.dryRun = true}), RunOutcome::Succeeded);
    EXPECT_EQ(counts_.emitters, 3);
    EXPECT_EQ(counts_.points, 2);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(QFile::exists(BackupPathFor(project_)));
}

// A second run moves the already moved data again, and each run adds the path to history.
TEST_F(TransformationRunTest, TwoRunsInARowMoveTwiceAndListThePathTwice) {
    create();
    const Snapshot before = snapshot();
    host_.dx = 1;
    ASSERT_EQ(run(), RunOutcome::Succeeded);
    const Snapshot once = snapshot();
    ASSERT_EQ(run(), RunOutcome::Succeeded);
    ExpectMoved(once, snapshot(), 0, 1, 0, true, kEverythingTypes);
    EXPECT_NE(snapshot(), before);
    EXPECT_EQ(host_.history, (QStringList{project_, project_}));
}

// A failure once the commit went through (here a detach that fails for real:
// a piece of work the host left open on the run's connection) is told as
// such: the run succeeded, the change is kept, and a warning says what failed
// after it was saved.
TEST_F(TransformationRunTest, AFailureAfterTheCommitIsReportedAsSaved) {
    create();
    const Snapshot before = snapshot();
    // Once the final "Gotowe." status shows, which is after the commit, this host starts a
    // transaction on the run's connection, so the detach that follows fails for real.
    struct LeavesWorkOpen : RecordingHost {
        Connection* connection = nullptr;
        void setStatus(const QString& text) override {
            RecordingHost::setStatus(text);
            if (text == QStringLiteral("Gotowe.")) {
                connection->transaction().start();
            }
        }
    } host;
    host.fileBox = project_;
    host.dx = 1;
    // Set before execute, since setStatus dereferences it when the run finishes.
    host.connection = &connection_;
    TransformationRun run(host, connection_);
    ASSERT_EQ(run.execute(), RunOutcome::Succeeded);
    EXPECT_FALSE(connection_.attached());
    ExpectMoved(before, snapshot(), 0, 1, 0, true, kEverythingTypes);
    ASSERT_FALSE(host.events.isEmpty());
    // The warning is the last event and names the project, which shows the failure came after the
    // change was saved.
    EXPECT_TRUE(host.events.last().startsWith(
        QStringLiteral("box: Uwaga | Zmiany w projekcie %1 zostały zapisane, ale potem "
                       "wystąpił błąd:\r\rBłąd programu")
            .arg(project_)))
        << host.events.last().toStdString();
}

}  // namespace
