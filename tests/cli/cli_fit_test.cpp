/*
 * Checks the --fit and --pivot options from parsing to their effect on a project. Parsing is
 * tested on its own. The residual table is built from hand-made summaries, so its marks and column
 * alignment can be checked row by row. Whole runs go through Cli against a standard project in a
 * temporary folder. The last test moves a project far away, writes four of its moved positions
 * with their old ones as pairs, and expects --fit to move it back.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>
#include <tuple>

#include "cli/cli_fit.h"
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "cli_in_process.h"
#include "project_fixture.h"
#include "temporary_home.h"
#include "test_files.h"

using namespace obroty;
using namespace obroty::test;

namespace {

// Numbers take either decimal sign: 0,02 reads as 0.02. A pivot is X,Y with dots or X;Y with
// decimal commas, so 100,5;-200,25 gives 100.5 and -200.25.
TEST(CliFitArguments, FitPivotAndTheirCombinations) {
    auto parsed = ParseCliArguments({"--fit", "punkty.txt", "--max-residual", "0,02", "p"});
    ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
    EXPECT_EQ(parsed.options->fitFile, QStringLiteral("punkty.txt"));
    EXPECT_EQ(parsed.options->maxResidual, 0.02);
    // Printing a fit needs no project.
    EXPECT_TRUE(ParseCliArguments({"--fit=punkty.txt", "--dry-run"}).options);

    parsed = ParseCliArguments({"--angle", "90", "--pivot", "100.5,-200", "p"});
    ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
    EXPECT_EQ(parsed.options->pivot->first, 100.5L);
    EXPECT_EQ(parsed.options->pivot->second, -200.0L);
    parsed = ParseCliArguments({"--pivot", "100,5;-200,25", "--angle", "1", "p"});
    ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
    EXPECT_EQ(parsed.options->pivot->first, 100.5L);
    EXPECT_EQ(parsed.options->pivot->second, -200.25L);

    struct Bad {
        QStringList arguments;
        const char* inError;
    };
    // Each case must fail with the given text in its message. --fit excludes explicit moves, needs
    // a project unless it is a dry run, and needs a value. --max-residual needs --fit and refuses
    // -1 and x. --pivot needs --angle, cannot be used with --dy, and must split into exactly two
    // numbers, so 1,5,2 is refused.
    const Bad bad[] = {
        {{"--fit", "f", "--dx", "1", "p"}, "--fit wyklucza"},
        {{"--angle", "1", "--fit", "f", "p"}, "--fit wyklucza"},
        {{"--fit", "f"}, "brak pliku projektu"},
        {{"--fit", "", "p"}, "brak wartości"},
        {{"--max-residual", "0.1", "p"}, "tylko z --fit"},
        {{"--fit", "f", "--max-residual", "-1", "p"}, "--max-residual"},
        {{"--fit", "f", "--max-residual", "x", "p"}, "--max-residual"},
        {{"--pivot", "1,2", "p"}, "wymaga --angle"},
        {{"--pivot", "1,2", "--angle", "5", "--dy", "1", "p"}, "wyklucza --dx"},
        {{"--pivot", "1,5,2", "--angle", "5", "p"}, "X,Y"},
        {{"--pivot", "1", "--angle", "5", "p"}, "X,Y"},
        {{"--pivot", "a;b", "--angle", "5", "p"}, "X,Y"},
    };
    for (const Bad& c : bad) {
        const auto result = ParseCliArguments(c.arguments);
        EXPECT_FALSE(result.options) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.inError)))
            << result.error.toStdString();
    }
}

// Residuals given directly: (name, vx, vy, on) per pair; the summary's worst
// and largest are worked out as the fit works them out.
struct TableCase {
    const char* what;
    std::vector<std::tuple<QString, double, double, bool>> pairs;
    int marked;  // the row with the mark, -1 for none
};

// Control points get zero coordinates, as the table shows only names and residuals; each
// residual's length is hypot(vx, vy).
std::pair<std::vector<ControlPoint>, ResidualSummary> TableInput(const TableCase& c) {
    std::vector<ControlPoint> points;
    ResidualSummary summary;
    for (const auto& [name, vx, vy, on] : c.pairs) {
        points.push_back({name, 0, 0, 0, 0, on});
        const double length = std::hypot(vx, vy);
        summary.residuals.push_back({0, 0, vx, vy, length});
        // Only switched-on pairs count. worst moves to a pair only while it is still below zero or
        // when the pair is strictly longer, so among equal lengths the first pair keeps it.
        if (on) {
            ++summary.used;
            if (summary.worst < 0 || length > summary.largest) {
                summary.worst = int(points.size()) - 1;
                summary.largest = length;
            }
        }
    }
    return {points, summary};
}

// The expected marks show that a row is marked only when one pair is larger than all others as
// printed. With A and C both at 0.020 the summary's worst is A, but no row is marked. 0.0101 and
// 0.0099 both print as 0.010, so none is marked there either, and a single pair is never marked.
TEST(CliFitTable, ZerosMarksAndColumns) {
    const QString longName = QString::fromUtf8("E1 Komin kotłowni wschodniej");
    std::vector<std::tuple<QString, double, double, bool>> many;
    // 1203 rows give four-digit row numbers; vx cycles from 0 to 0.006 through i % 7, and row 1100
    // is raised to 0.5 so it alone is the largest.
    for (int i = 0; i < 1203; ++i) {
        many.emplace_back(QStringLiteral("P%1").arg(i), 0.001 * (i % 7), -0.002, true);
    }
    std::get<1>(many[1100]) = 0.5;
    const TableCase cases[] = {
        {"every residual zero, some of them negative zeros",
         {{"A", -0.0, -0.0004, true}, {"B", 0.0002, -0.0, true}, {"C", 0, 0, true}},
         -1},
        {"all equal", {{"A", 0.01, 0, true}, {"B", 0, -0.01, true}, {"C", -0.01, 0, true}}, -1},
        {"equal to the millimetre",
         {{"A", 0.0101, 0, true}, {"B", 0.0099, 0, true}, {"C", 0.002, 0, true}},
         -1},
        {"two pairs share the largest",
         {{"A", 0.02, 0, true}, {"B", 0.005, 0, true}, {"C", 0, -0.02, true}},
         -1},
        {"one is larger",
         {{"A", 0.01, 0, true}, {"B", 0.03, -0.0004, true}, {"C", 0, 0.01, true}},
         1},
        {"a larger pair switched off does not count",
         {{"A", 0.5, 0, false}, {"B", 0.03, 0, true}, {"C", 0, 0.01, true}},
         1},
        {"a single pair", {{"A", 0.03, 0, true}}, -1},
        {"a long name", {{longName, 0.01, 0, true}, {"B", 0.002, 0, true}}, 0},
        {"over a thousand rows", many, 1100},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [points, summary] = TableInput(c);
        const QStringList lines = ResidualTableLines(points, summary);
        // One heading line, then one line per pair.
        ASSERT_EQ(lines.size(), qsizetype(points.size()) + 1);
        const QString& heading = lines[0];
        const qsizetype nameColumn = heading.indexOf(QStringLiteral("nazwa"));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i].toStdString());
            const QString mark = QStringLiteral("  <- największa");
            const bool marked = lines[i].endsWith(mark);
            EXPECT_EQ(marked, i - 1 == c.marked);
            QString row = lines[i];
            if (marked) {
                // The mark is removed so the row's width can be compared with the heading's.
                row.chop(mark.size());
            }
            // Every column in line with the heading: the numbers end where the
            // heading's do, the names start under "nazwa", the row numbers
            // end just before it.
            EXPECT_EQ(row.size(), heading.size());
            // Only the first word is compared, since a name may contain spaces, as the long name
            // does.
            EXPECT_EQ(row.mid(nameColumn).section(QLatin1Char(' '), 0, 0),
                      points[std::size_t(i - 1)].name.section(QLatin1Char(' '), 0, 0));
            EXPECT_EQ(row.left(nameColumn).trimmed(), QString::number(i));
            EXPECT_TRUE(row.contains(points[std::size_t(i - 1)].name)) << "the name is whole";
            // -0.0004 rounds to zero at three decimals and must not be printed with a minus sign.
            EXPECT_FALSE(row.contains(QStringLiteral("-0.000")));
        }
    }
}

// Each test gets a temporary home and a fresh standard project; points_ is only a path until a
// test writes the pair file.
class CliFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        project_ = dir_.filePath(QStringLiteral("projekt.tavrin"));
        CreateProject(project_, StandardProject());
        points_ = dir_.filePath(QStringLiteral("punkty.txt"));
    }
    Rows rows(const QString& table) const {
        return ReadRows(project_, table, QStringLiteral("ID"));
    }

    TemporaryHome home_;
    QTemporaryDir dir_;
    QString project_;
    QString points_;
};

// The corners of a 100 m square shifted by (10, 20) and turned by 90 degrees,
// with the targets 2 cm off along X in turn one way and the other: the errors
// have no mean and no turning moment, so the least-squares move is the
// unperturbed one and every residual is 2 cm.
const QByteArray kSquare =
    "# nazwa;x;y;X;Y\n"
    "A;0;0;-19,98;10\n"
    "B;100;0;-20,02;110\n"
    "\"C c\";100;100;-119,98;110\n"
    "D;0;100;-120,02;10\n";

// Worked for A: (0, 0) shifted by (10, 20) and turned 90 degrees about the origin lands at (-20,
// 10), 2 cm from its target (-19.98, 10). The dry run prints the move on standard output and the
// fit's report on standard error.
TEST_F(CliFitTest, DryRunOnlyPrintsTheFit) {
    WriteFile(points_, kSquare);
    const CliResult result = Cli({"--fit", points_, "--dry-run"});
    EXPECT_EQ(result.exit, CliDone) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("DX 10.000 DY 20.000 ANGLE 90.000000000\n"));
    for (const char* part :
         {"Dopasowanie do 4 par punktów", "dX = 10.000 m, dY = 20.000 m",
          "    3  C c                  0.020     0.000     0.020",
          "RMS 0.020 m, największa odchyłka 0.020 m", "Skala (tylko sprawdzenie): 0.0 ppm"}) {
        EXPECT_TRUE(result.err.contains(QString::fromUtf8(part))) << part << "\n"
                                                                  << result.err.toStdString();
    }
    EXPECT_FALSE(result.err.contains(QStringLiteral("Uwaga")));
}

TEST_F(CliFitTest, RefusalsAndErrors) {
    WriteFile(points_, kSquare);
    const Rows before = rows(QStringLiteral("EMITORY"));
    // Every residual is 0.020 m, above the 0.005 limit, so the run is refused before anything is
    // printed or changed.
    CliResult result = Cli({"--fit", points_, "--max-residual", "0.005", "--yes", project_});
    EXPECT_EQ(result.exit, CliRefused);
    EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("--max-residual"))) << result.err.toStdString();
    EXPECT_EQ(rows(QStringLiteral("EMITORY")), before);
    // Within the limit the fit is printed.
    result = Cli({"--fit", points_, "--max-residual", "0.05", "--dry-run"});
    EXPECT_EQ(result.exit, CliDone) << result.err.toStdString();

    // Whitespace also separates columns; the x in row 2 is reported by its row and column.
    WriteFile(points_, "A 1 2 3 4\nB 1 2 x 4\n");
    result = Cli({"--fit", points_, "--yes", project_});
    EXPECT_EQ(result.exit, CliFailed);
    EXPECT_TRUE(result.err.contains(QStringLiteral("Wiersz 2: kolumna 4 (X)")))
        << result.err.toStdString();
    // Both pairs have the same source point (1, 2), so no move can be fitted.
    WriteFile(points_, "A 1 2 3 4\nB 1 2 5 6\n");
    result = Cli({"--fit", points_, "--dry-run"});
    EXPECT_EQ(result.exit, CliFailed);
    EXPECT_TRUE(result.err.contains(QStringLiteral("tym samym miejscu")));
    EXPECT_EQ(rows(QStringLiteral("EMITORY")), before);
}

// A 90 degree turn about (100, 200) is printed as the matching move about the origin. Turning
// (100, 200) back by 90 degrees gives (200, -100), and subtracting the pivot leaves DX 100, DY
// -300. The move line comes before the counts.
TEST_F(CliFitTest, PivotLineComesBeforeTheCounts) {
    const CliResult result = Cli({"--angle", "90", "--pivot", "100,200", "--scope", "emitters",
                                  "--dry-run", "--yes", project_});
    EXPECT_EQ(result.exit, CliDone) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("DX 100.000 DY -300.000 ANGLE 90.000000000\n"
                                         "EMITORY 3 PUNKTY 2\n"));
}

// Compares every value of two snapshots of a table: numbers to `tolerance`,
// everything else exactly.
void ExpectClose(const Rows& actual, const Rows& expected, double tolerance, const char* table) {
    SCOPED_TRACE(table);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t r = 0; r < actual.size(); ++r) {
        ASSERT_EQ(actual[r].size(), expected[r].size());
        for (std::size_t c = 0; c < actual[r].size(); ++c) {
            const auto a = actual[r][c].number();
            const auto e = expected[r][c].number();
            if (a && e) {
                EXPECT_LE(std::fabs(*a - *e), tolerance) << "row " << r << " column " << c;
            } else {
                EXPECT_EQ(actual[r][c], expected[r][c]) << "row " << r << " column " << c;
            }
        }
    }
}

TEST_F(CliFitTest, AProjectMovedAwayComesBackThroughFourOfItsOwnPoints) {
    const Rows emittersBefore = rows(QStringLiteral("EMITORY"));
    const Rows drawingsBefore = rows(QStringLiteral("RYSUNKI"));
    const Rows pointsBefore = rows(QStringLiteral("PUNKTY"));
    // Out to a national grid, turned.
    CliResult result =
        Cli({"--dx", "5512220.12", "--dy", "7498176.37", "--angle", "-1.2345", "--yes", project_});
    // The turn out was -1.2345 degrees, so the fit must find +1.2345 to bring the project back.
    ASSERT_EQ(result.exit, CliDone) << result.err.toStdString();
    const Rows emittersMoved = rows(QStringLiteral("EMITORY"));
    const Rows pointsMoved = rows(QStringLiteral("PUNKTY"));
    ASSERT_NE(emittersMoved, emittersBefore);

    // Where four of its points are now (x, y) and where they were (X, Y).
    auto pair = [](const QString& name, const Row& now, const Row& was, int x, int y) {
        // Columns x and y of the moved row become the pair's source and the same columns of the
        // original row its target, both at two decimals.
        return QStringLiteral("%1;%2;%3;%4;%5\n")
            .arg(name)
            .arg(*now[x].number(), 0, 'f', 2)
            .arg(*now[y].number(), 0, 'f', 2)
            .arg(*was[x].number(), 0, 'f', 2)
            .arg(*was[y].number(), 0, 'f', 2);
    };
    // A point of a type the run moves.
    std::size_t moved = 0;
    // Column 2 of an unmoved row is unchanged. Such a point did not follow the move and would
    // spoil the fit, so the first changed row is taken.
    while (moved < pointsMoved.size() && pointsMoved[moved][2] == pointsBefore[moved][2]) {
        ++moved;
    }
    ASSERT_LT(moved, pointsMoved.size());
    const QString text = QStringLiteral("nazwa;x;y;X;Y\n") +
                         pair("E1", emittersMoved[0], emittersBefore[0], 2, 3) +
                         pair("E2", emittersMoved[1], emittersBefore[1], 2, 3) +
                         pair("E3", emittersMoved[2], emittersBefore[2], 2, 3) +
                         pair("P", pointsMoved[moved], pointsBefore[moved], 2, 3);
    WriteFile(points_, text.toUtf8());

    // The fit must stay within a 1 cm residual limit and then apply the move.
    result = Cli({"--fit", points_, "--max-residual", "0.01", "--yes", project_});
    ASSERT_EQ(result.exit, CliDone) << result.err.toStdString() << text.toStdString();
    const QStringList out = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 2) << result.out.toStdString();
    EXPECT_TRUE(out[0].startsWith(QStringLiteral("DX "))) << out[0].toStdString();
    // The stored positions are rounded to 0.01 m, so the angle comes back to
    // about 0.01 m over the 2700 km between the points.
    const QStringList words = out[0].split(QLatin1Char(' '));
    // The move line reads DX, value, DY, value, ANGLE, value, so the angle is the sixth word.
    ASSERT_EQ(words.size(), 6);
    EXPECT_NEAR(words[5].toDouble(), 1.2345, 1e-6) << out[0].toStdString();
    EXPECT_EQ(out[1], QStringLiteral("EMITORY 3 RYSUNKI 2 PUNKTY 8"));

    // Every coordinate is back within 0.01 m; label angles turned back too.
    ExpectClose(rows(QStringLiteral("EMITORY")), emittersBefore, 0.01 + 1e-9, "EMITORY");
    ExpectClose(rows(QStringLiteral("RYSUNKI")), drawingsBefore, 0.01 + 1e-9, "RYSUNKI");
    ExpectClose(rows(QStringLiteral("PUNKTY")), pointsBefore, 0.01 + 1e-9, "PUNKTY");
}

}  // namespace
