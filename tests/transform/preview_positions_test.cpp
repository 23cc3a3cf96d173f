/*
 * Tests ReadPreviewPositions, which reads the coordinate pairs a transformation run would move,
 * grouped by PositionKind. The read must leave the project file unchanged and its connection
 * detached. The main test builds ground truth: it copies the project, runs a real
 * TransformationRun on the copy with the same shift and angle, and records which pairs changed. It
 * then checks that the preview's kept positions, passed through PointTransform, give exactly those
 * before and after values. Other tests check stride sampling of a large table and that failures
 * throw DatabaseError while leaving the file untouched and free.
 */
#include "transform/preview_positions.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include "project_fixture.h"
#include "recording_host.h"
#include "test_files.h"
#include "transform/point_transform.h"
#include "transform/transformation_run.h"

using namespace obroty;
using namespace obroty::test;

namespace {

// Where each kind of position is stored: table and the pair's columns.
struct KindColumns {
    PositionKind kind;
    QString table;
    QString x;
    QString y;
};
// Both emitter kinds live in EMITORY, and the point and its label both live in PUNKTY. Each kind
// has its own pair of columns.
const KindColumns kKindColumns[] = {
    {PositionKind::Emitter, "EMITORY", "XE", "YE"},
    {PositionKind::EmitterSymbol, "EMITORY", "X_SYMBOLU", "Y_SYMBOLU"},
    {PositionKind::Drawing, "RYSUNKI", "POZX", "POZY"},
    {PositionKind::Point, "PUNKTY", "X", "Y"},
    {PositionKind::PointLabel, "PUNKTY", "X_NAPISU", "Y_NAPISU"},
};

using Move = std::pair<PlanPosition, PlanPosition>;  // before, after

// Both lists are ordered by the position before the move, x first, so they can be compared element
// by element whatever order the rows were read in.
bool Earlier(const Move& a, const Move& b) {
    return std::tie(a.first.x, a.first.y) < std::tie(b.first.x, b.first.y);
}

const double kDx = 10;
const double kDy = -5.5;
// The angle is in degrees. The run gets it as is through the host, while the preview side converts
// it with DegreesToRadians.
const double kAngle = 30;

class PreviewPositionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        project_ = dir_.filePath(QStringLiteral("projekt.tavrin"));
        copy_ = dir_.filePath(QStringLiteral("kopia.tavrin"));
    }

    // The pairs of each kind that a real run on a copy of the project changed,
    // with their values before and after, sorted by the value before.
    std::vector<std::vector<Move>> movedByARun(const ProjectSpec& spec, int scope) {
        // The old copy is removed first because QFile::copy fails when the target name already
        // exists.
        QFile::remove(copy_);
        EXPECT_TRUE(QFile::copy(project_, copy_));
        // The host supplies the run's inputs: the file, the scope, the shift and the angle.
        RecordingHost host;
        host.fileBox = copy_;
        host.scopeIndex = scope;
        host.dx = kDx;
        host.dy = kDy;
        host.angle = kAngle;
        // A separate connection runs the transformation, so the fixture's connection_ is used only
        // by the reads under test.
        Connection connection{{QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")}};
        EXPECT_EQ(TransformationRun(host, connection).execute(), RunOutcome::Succeeded);

        // There is one list per kind, indexed by int(kind); a kind that is absent from
        // kKindColumns stays empty.
        std::vector<std::vector<Move>> moved(kPositionKindCount);
        for (const KindColumns& where : kKindColumns) {
            const TableSpec& table = spec.tables[std::size_t(std::distance(
                spec.tables.begin(),
                std::find_if(spec.tables.begin(), spec.tables.end(),
                             [&](const TableSpec& t) { return t.name == where.table; })))];
            // Returns the index of the named column, or columns.size() when the table has no such
            // column.
            const auto column = [&](const QString& name) {
                const auto& columns = table.columns;
                return std::find_if(columns.begin(), columns.end(),
                                    [&](const ColumnSpec& c) { return c.name == name; }) -
                       columns.begin();
            };
            const auto x = column(where.x);
            const auto y = column(where.y);
            // Only x is checked. In these projects a pair is either present or removed as a whole.
            if (x == qsizetype(table.columns.size())) {
                continue;  // the table has no such pair
            }
            // Both tables are read ordered by ID, so row r is the same record before and after the
            // run.
            const Rows before = ReadRows(project_, where.table, QStringLiteral("ID"));
            const Rows after = ReadRows(copy_, where.table, QStringLiteral("ID"));
            for (std::size_t r = 0; r < before.size(); ++r) {
                // A pair counts as moved when either coordinate changed. Both values are then
                // dereferenced, so every changed pair is expected to hold two numbers.
                if (before[r][x] != after[r][x] || before[r][y] != after[r][y]) {
                    moved[int(where.kind)].push_back(
                        {{*before[r][x].number(), *before[r][y].number()},
                         {*after[r][x].number(), *after[r][y].number()}});
                }
            }
            std::sort(moved[int(where.kind)].begin(), moved[int(where.kind)].end(), Earlier);
        }
        return moved;
    }

    QTemporaryDir dir_;
    QString project_;
    QString copy_;
    Connection connection_{{QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")}};
};

// A project with NULLs in pairs of every kind: in the first column, in the
// second, in both, and a NULL type.
ProjectSpec ProjectWithNullPairs() {
    // Adds rows to the standard project whose pairs have a NULL in the first column, in the
    // second, or in both. It also adds points of several TYP values, so rows the run leaves alone
    // must also be absent from the preview.
    ProjectSpec spec = StandardProject();
    auto& emitters = spec.table(QStringLiteral("EMITORY")).rows;
    emitters.push_back({4, "Bez położenia", Null, 17.0, 30.5, 31.5, 1.0});
    emitters.push_back({5, "Bez Y", 44.0, Null, Null, 7.0, 1.0});
    auto& drawings = spec.table(QStringLiteral("RYSUNKI")).rows;
    drawings.push_back({3, Null, 12.0, 45.0, "bez X"});
    drawings.push_back({4, 13.0, Null, Null, "bez Y"});
    auto& points = spec.table(QStringLiteral("PUNKTY")).rows;
    points.push_back({200, 2, Null, 1.5, 2.5, 3.5, "typ 2 bez X"});
    points.push_back({201, 5, 4.5, 5.5, Null, Null, "typ 5 bez napisu"});
    points.push_back({202, 1, 6.5, Null, 7.5, Null, "typ 1 same NULL"});
    points.push_back({203, 6, 8.5, 9.5, 10.5, 11.5, "typ 6"});
    return spec;
}

// Removes the symbol and label pairs entirely, so those two kinds must read as empty and no error
// must follow.
ProjectSpec ProjectWithoutOptionalPairs() {
    ProjectSpec spec = ProjectWithNullPairs();
    for (const auto& [table, x, y] :
         {std::tuple{"EMITORY", "X_SYMBOLU", "Y_SYMBOLU"}, {"PUNKTY", "X_NAPISU", "Y_NAPISU"}}) {
        spec.table(QString::fromUtf8(table)).removeColumn(QString::fromUtf8(x));
        spec.table(QString::fromUtf8(table)).removeColumn(QString::fromUtf8(y));
    }
    return spec;
}

// Each project is read in both scopes and checked against what a real run on a copy moved.
TEST_F(PreviewPositionsTest, ReadsExactlyThePairsARunMovesInBothScopes) {
    struct Case {
        const char* name;
        ProjectSpec spec;
    };
    const Case cases[] = {{"standard", StandardProject()},
                          {"NULL pairs", ProjectWithNullPairs()},
                          {"no optional pairs", ProjectWithoutOptionalPairs()}};
    // The transform is built with the same shift and angle the run gets, so kept positions can be
    // turned into their expected images.
    const PointTransform transform(DegreesToRadians(kAngle), kDx, kDy);
    for (const Case& c : cases) {
        // The project is recreated for each case, since CreateProject builds a file from its spec.
        QFile::remove(project_);
        CreateProject(project_, c.spec);
        for (const int scope : {int(ScopeEverything), int(ScopeEmittersOnly)}) {
            SCOPED_TRACE(testing::Message() << c.name << ", scope " << scope);
            // The bytes are captured before reading, so the check below can show the read wrote
            // nothing to the file.
            const QByteArray bytes = ReadFile(project_);
            const PreviewPositions read = ReadPreviewPositions(connection_, project_, scope);
            EXPECT_FALSE(connection_.attached());
            EXPECT_EQ(ReadFile(project_), bytes) << "reading must not change the file";
            EXPECT_EQ(read.scope, scope);

            const auto moved = movedByARun(c.spec, scope);
            for (const KindColumns& where : kKindColumns) {
                SCOPED_TRACE(where.x.toStdString());
                const PositionSample& sample = read.of(where.kind);
                std::vector<Move> shown;
                // Each kept position is paired with its image under the transform, then sorted the
                // same way as the run's list.
                for (const PlanPosition& p : sample.kept) {
                    Move m{p, {}};
                    transform.apply(m.second.x, m.second.y, p.x, p.y);
                    shown.push_back(m);
                }
                std::sort(shown.begin(), shown.end(), Earlier);
                const std::vector<Move>& expected = moved[int(where.kind)];
                ASSERT_EQ(shown.size(), expected.size());
                // These projects are small, so nothing is sampled: the total equals the kept count
                // and both match the run.
                EXPECT_EQ(sample.total, qint64(expected.size()));
                EXPECT_FALSE(sample.sampled());
                for (std::size_t i = 0; i < shown.size(); ++i) {
                    EXPECT_EQ(shown[i].first, expected[i].first) << i;
                    EXPECT_EQ(shown[i].second, expected[i].second) << i;
                }
            }
            // The standard project moves something of every kind its scope touches.
            EXPECT_FALSE(read.of(PositionKind::Emitter).kept.empty());
            EXPECT_FALSE(read.of(PositionKind::Point).kept.empty());
            EXPECT_EQ(read.of(PositionKind::Drawing).kept.empty(), scope == ScopeEmittersOnly);
        }
    }
}

TEST_F(PreviewPositionsTest, LargeTablesAreSampledEvenlyByStride) {
    CreateProject(project_, StandardProject());
    ExecuteSql(project_, QStringLiteral("DELETE FROM PUNKTY"));
    AddGeneratedRows(project_, QStringLiteral("PUNKTY"), 1000,
                     {{"ID", ":I"}, {"TYP", "1"}, {"X", ":I"}, {"Y", "-:I"}});
    PreviewReadOptions options;
    options.keptPerKind = 300;
    const PreviewPositions read =
        ReadPreviewPositions(connection_, project_, ScopeEverything, options);
    const PositionSample& points = read.of(PositionKind::Point);
    EXPECT_EQ(points.total, 1000);
    // 1000 rows with at most 300 kept: every 4th, from the first.
    EXPECT_EQ(points.stride, 4);
    ASSERT_EQ(points.kept.size(), 250u);
    for (std::size_t i = 0; i < points.kept.size(); ++i) {
        EXPECT_EQ(points.kept[i].x, double(4 * i));
        EXPECT_EQ(points.kept[i].y, -double(4 * i));
    }
    // The whole read counts as sampled when any kind is, while the three emitters are kept whole.
    EXPECT_TRUE(read.sampled());
    EXPECT_FALSE(read.of(PositionKind::Emitter).sampled());
    EXPECT_EQ(read.of(PositionKind::Emitter).kept.size(), 3u);
}

TEST_F(PreviewPositionsTest, FailuresLeaveTheFileUnchangedAndFree) {
    struct Case {
        const char* name;
        void (*change)(ProjectSpec&);
        const char* message;
    };
    // Each broken project must fail with a message that names what is missing: a whole table, or
    // the second column of a pair.
    const Case cases[] = {
        {"no RYSUNKI", [](ProjectSpec& s) { s.removeTable(QStringLiteral("RYSUNKI")); }, "RYSUNKI"},
        {"symbol X without Y",
         [](ProjectSpec& s) { s.table(QStringLiteral("EMITORY")).removeColumn("Y_SYMBOLU"); },
         "Y_SYMBOLU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(project_);
        ProjectSpec spec = StandardProject();
        c.change(spec);
        CreateProject(project_, spec);
        const QByteArray bytes = ReadFile(project_);
        try {
            ReadPreviewPositions(connection_, project_, ScopeEverything);
            // Reached only when no exception was thrown, and it marks the case as failed.
            ADD_FAILURE() << "the read did not fail";
        } catch (const DatabaseError& error) {
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.message))) << error.what();
        }
        EXPECT_FALSE(connection_.attached());
        EXPECT_EQ(ReadFile(project_), bytes);
        // The next attach finds the file free.
        EXPECT_NO_THROW(ReadRows(project_, QStringLiteral("EMITORY")));
    }
    // A project that another connection holds open is not copied half-written.
    Connection other{{QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")}};
    other.setDatabaseName(project_);
    other.attach();
    try {
        ReadPreviewPositions(connection_, project_, ScopeEverything);
        ADD_FAILURE() << "a project in use was read";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("otwarty"))) << error.what();
    }
    other.detach();
    // Not a project file at all.
    const QString text = dir_.filePath(QStringLiteral("tekst.tavrin"));
    // A text file with the project extension must still throw DatabaseError and leave connection_
    // detached.
    WriteFile(text, "to nie jest baza danych");
    EXPECT_THROW(ReadPreviewPositions(connection_, text, ScopeEverything), DatabaseError);
    EXPECT_FALSE(connection_.attached());
}

}  // namespace
