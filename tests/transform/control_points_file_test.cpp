/*
 * Checks how control-point pairs are read from text and files and written back. ParseControlPoints
 * turns text into ControlPoint records (name, x, y, X, Y, enabled) and throws ControlPointError on
 * bad input. FormatControlPoints and SaveControlPointsFile write records, and
 * LoadControlPointsFile reads a file back, decoding its bytes first and putting the file's path in
 * front of any error. Saving takes NewFileOptions, whose protectedFile identity makes a save
 * refuse any name that leads to the project. The cases run from separator and decimal conventions,
 * through error messages that give the row and the fault, to exact round trips of doubles.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

#include "test_files.h"
#include "transform/control_points_file.h"

namespace obroty {
namespace {

// One accepted text and the single pair it must give; the four numbers are compared with exact
// equality, so a parse that is off by even the last bit fails.
struct GoodLine {
    const char* what;
    const char* text;
    const char* name;
    double x, y, X, Y;
};

TEST(ControlPointsFileTest, GoodLines) {
    // The cases pair each field separator (blanks, tabs, semicolons, commas) with the decimal mark
    // it allows. Where a comma separates fields, a comma inside a number needs quotes.
    const GoodLine cases[] = {
        {"blanks", "120.00 45.50 5512340.12 7498221.87", "", 120, 45.5, 5512340.12, 7498221.87},
        {"runs of blanks and a name", "  E1   120  45.5   1    2  ", "E1", 120, 45.5, 1, 2},
        {"semicolons, decimal comma", "E1;120,00;45,50;5512340,12;7498221,87", "E1", 120, 45.5,
         5512340.12, 7498221.87},
        {"tabs, decimal comma", "E1\t120,00\t45,50\t5512340,12\t7498221,87", "E1", 120, 45.5,
         5512340.12, 7498221.87},
        {"tabs with blanks around", " E 1 \t 120.5 \t 45 \t 1 \t 2 ", "E 1", 120.5, 45, 1, 2},
        {"commas, decimal point", "E1,120.00,45.50,5512340.12,7498221.87", "E1", 120, 45.5,
         5512340.12, 7498221.87},
        {"comma and blank", "1.5, 2.5, -3e2, +4", "", 1.5, 2.5, -300, 4},
        {"blanks, decimal comma", "120,00 45,50 5512340,12 7498221,87", "", 120, 45.5, 5512340.12,
         7498221.87},
        {"quoted name with blanks", "\"Narożnik A\" 120 45 1 2", "Narożnik A", 120, 45, 1, 2},
        {"quoted name with separators and a quote", "\"Kąt; \"\"płn\"\", #1\";1;2;3;4",
         "Kąt; \"płn\", #1", 1, 2, 3, 4},
        {"quoted numbers in CSV", "\"P1\",\"120,5\",\"45,25\",\"1\",\"2\"", "P1", 120.5, 45.25, 1,
         2},
        {"comment after the numbers", "1 2 3 4 # checked 2026", "", 1, 2, 3, 4},
        {"trailing separators of a spreadsheet", "P2;1;2;3;4;;;", "P2", 1, 2, 3, 4},
        {"a header first", "nazwa;x;y;X;Y\nP3;1;2;3;4", "P3", 1, 2, 3, 4},
        {"comments, empty lines and a header after them",
         "# punkty osnowy\n\n   \nNr x y X Y\r\nP4 .5 6. 7 8\r\n", "P4", 0.5, 6, 7, 8},
    };
    // Each case is parsed on its own; a thrown ControlPointError becomes a recorded failure and
    // the loop goes on, so one broken case does not hide the rest.
    for (const GoodLine& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ControlPoint> points;
        try {
            points = ParseControlPoints(QString::fromUtf8(c.text));
        } catch (const ControlPointError& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        // Headers, comments and empty lines must yield no pair, so every accepted text here comes
        // down to exactly one.
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(points[0].name, QString::fromUtf8(c.name));
        EXPECT_EQ(points[0].x, c.x);
        EXPECT_EQ(points[0].y, c.y);
        EXPECT_EQ(points[0].X, c.X);
        EXPECT_EQ(points[0].Y, c.Y);
        // Pairs read from these texts come back switched on.
        EXPECT_TRUE(points[0].enabled);
    }
}

// One rejected text and a fragment its error message must contain.
struct BadLine {
    const char* what;
    const char* text;
    const char* message;  // a part of the error's text
};

// Most fragments begin with the row prefix, so the row number is checked too, counting header,
// comment and empty lines: in the fifth-line case the faulty row is the fifth of the text, not the
// third pair.
TEST(ControlPointsFileTest, BadLinesNameTheLineAndTheFault) {
    const BadLine cases[] = {
        {"three columns", "1 2 3", "Wiersz 1: oczekiwano 4 kolumn"},
        {"six columns", "1;2;3;4;5;6",
         "Wiersz 1: oczekiwano 4 kolumn (x y X Y) albo 5 (nazwa x y X "
         "Y), jest 6"},
        {"a letter in a number", "P1 1 2 3a 4", "Wiersz 1: kolumna 4 (X): „3a” nie jest liczbą"},
        {"a name where four columns are numbers", "1 2 3 4\nP1 2 3 4",
         "Wiersz 2: kolumna 1 (x): „P1” nie jest liczbą"},
        {"on a later line after a header and comments",
         "nazwa x y X Y\n# komentarz\nA 1 2 3 4\n\nB 1 2 3 4 5", "Wiersz 5: "},
        {"ambiguous commas with no blanks", "120,00,45,50,1,2,3,4", "Wiersz 1: oczekiwano"},
        {"a second header", "x y X Y\nx y X Y", "Wiersz 2: "},
        {"an empty column inside", "P1;1;;3;4", "Wiersz 1: kolumna 3 jest pusta"},
        {"an unclosed quote", "\"P1 1 2 3 4", "Wiersz 1: cudzysłów bez zamknięcia"},
        {"text after a closing quote", "\"P\"x;1;2;3;4", "Wiersz 1: po zamykającym cudzysłowie"},
        {"two decimal separators", "1.2.3 2 3 4", "„1.2.3” nie jest liczbą"},
        {"thousands blank", "P1;5 512 340,12;1;2;3", "„5 512 340,12” nie jest liczbą"},
        {"a number too big", "1e999 2 3 4", "„1e999” nie jest liczbą"},
        {"nan", "nan 2 3 4", "„nan” nie jest liczbą"},
    };
    // ParseControlPoints must throw; if it returns, the failure says how many pairs it read.
    for (const BadLine& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const auto points = ParseControlPoints(QString::fromUtf8(c.text));
            ADD_FAILURE() << "read " << points.size() << " pairs";
        } catch (const ControlPointError& error) {
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.message))) << error.what();
        }
    }
}

// Rows keep their order: the second data row is points[1], even with a comment line above it.
TEST(ControlPointsFileTest, SeveralPairsAndAnEmptyText) {
    const auto points = ParseControlPoints(QStringLiteral(
        "# nazwa;x;y;X;Y\nE1;120,00;45,50;5512340,12;7498221,87\nE2;310,25;60,75;5512530,37;"
        "7498237,12\n"));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].name, QStringLiteral("E2"));
    EXPECT_EQ(points[1].Y, 7498237.12);
    // An empty text and a comment-only text give an empty list, not an error.
    EXPECT_TRUE(ParseControlPoints(QString()).empty());
    EXPECT_TRUE(ParseControlPoints(QStringLiteral("# only a comment\n\n")).empty());
}

// A save to a temporary folder and a load back must give identical doubles and names.
TEST(ControlPointsFileTest, WrittenFilesReadBackToTheSameDoubles) {
    // 0.1 + 0.2 and 1e7 / 3 have no short decimal form, so the writer must put out enough digits
    // to get the same double back. The first name needs quoting for its quote and semicolon, and
    // the name "12" must still be read as a name.
    const std::vector<ControlPoint> points = {
        {QStringLiteral("Narożnik \"A\"; płn."), 120.0, 45.5, 5512340.12, 7498221.87},
        {QString(), 0.1 + 0.2, -1e-3, 1e7 / 3, -0.0},
        {QStringLiteral("12"), 1, 2, 3, 4, false},  // a name that looks like a number
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("punkty.txt"));
    // With no options given, SaveControlPointsFile writes an ordinary new file.
    SaveControlPointsFile(path, points);
    const std::vector<ControlPoint> back = LoadControlPointsFile(path);
    ASSERT_EQ(back.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(back[i].name, points[i].name);
        EXPECT_EQ(back[i].x, points[i].x);
        EXPECT_EQ(back[i].y, points[i].y);
        EXPECT_EQ(back[i].X, points[i].X);
        EXPECT_EQ(back[i].Y, points[i].Y);
    }
    // Without names there is no name column.
    EXPECT_EQ(FormatControlPoints({{QString(), 1.5, 2, 3, 4}}),
              QStringLiteral("# x;y;X;Y\n1.5;2;3;4\n"));
}

// The file is written as a new file: a link at its name is replaced, and a
// name that leads to the project is refused.
TEST(ControlPointsFileTest, SavingReplacesALinkButNeverTheProject) {
    // The project and an unrelated file get two symlinks beside them; the link targets are
    // relative names, so each link resolves inside dir.
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("p.tavrin"));
    test::WriteFile(project, "projekt");
    test::WriteFile(dir.filePath(QStringLiteral("inny.txt")), "inny");
    const QString toProject = dir.filePath(QStringLiteral("do-projektu.txt"));
    const QString toOther = dir.filePath(QStringLiteral("do-innego.txt"));
    ASSERT_TRUE(QFile::link(QStringLiteral("p.tavrin"), toProject));
    ASSERT_TRUE(QFile::link(QStringLiteral("inny.txt"), toOther));
    NewFileOptions options;
    // protectedFile holds the identity of the project's file, so both the project's own path and a
    // link that resolves to it must be refused.
    options.protectedFile = IdentityOfFile(project);
    const std::vector<ControlPoint> points = {{QString(), 1, 2, 3, 4}};
    // Each refusal names the path that was asked for and says it is the project file.
    for (const QString& target : {toProject, project}) {
        try {
            SaveControlPointsFile(target, points, options);
            ADD_FAILURE() << "written";
        } catch (const ControlPointError& error) {
            EXPECT_TRUE(error.message().contains(target)) << error.what();
            EXPECT_TRUE(error.message().contains(QStringLiteral("plik projektu"))) << error.what();
        }
    }
    // After both refusals the project keeps its bytes and the link to it is still a link: nothing
    // was written before the check.
    EXPECT_EQ(test::ReadFile(project), "projekt");
    EXPECT_TRUE(QFileInfo(toProject).isSymLink());

    // Saving through the other link replaces the link with a regular file of its own and leaves
    // the linked file's text untouched.
    SaveControlPointsFile(toOther, points, options);
    EXPECT_FALSE(QFileInfo(toOther).isSymLink());
    EXPECT_EQ(LoadControlPointsFile(toOther).size(), 1u);
    EXPECT_EQ(test::ReadFile(dir.filePath(QStringLiteral("inny.txt"))), "inny");
}

// Loading must detect the text's encoding, and a parse error must begin with the file's path.
TEST(ControlPointsFileTest, FilesInOtherEncodingsAndErrorsNameTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("osnowa.csv"));
    // Windows-1250 "Łąka" as a spreadsheet saves it.
    test::WriteFile(path, QByteArray("\xA3\xB9ka;1;2;3;4\r\n"));
    // A spreadsheet-style file with CRLF line ends must decode to the expected name.
    auto points = LoadControlPointsFile(path);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].name, QStringLiteral("Łąka"));
    // The same name in a second byte form, led by a three-byte prefix, must load as the same name.
    test::WriteFile(path, QByteArray("\xEF\xBB\xBF\xC5\x81\xC4\x85ka 1 2 3 4\n"));
    EXPECT_EQ(LoadControlPointsFile(path)[0].name, QStringLiteral("Łąka"));

    // The second row has a letter where X should be; the message must begin with the path, a
    // comma, then the row prefix of row 2.
    test::WriteFile(path, QByteArray("1 2 3 4\n1 2 x 4\n"));
    try {
        LoadControlPointsFile(path);
        ADD_FAILURE() << "no error";
    } catch (const ControlPointError& error) {
        EXPECT_TRUE(error.message().startsWith(path + QStringLiteral(", Wiersz 2: ")))
            << error.what();
    }
    // A file that does not exist also raises ControlPointError; LoadControlPointsFile does not
    // return an empty list for it.
    EXPECT_THROW(LoadControlPointsFile(dir.filePath(QStringLiteral("brak.txt"))),
                 ControlPointError);
}

}  // namespace
}  // namespace obroty
