/*
 * Tests ReadProjectEmitters, which returns a label and an x, y position for each emitter in a
 * project's EMITORY table and detaches afterwards. The cases cover the standard project, a table
 * with no text column, a NULL coordinate, NUMERIC columns, labels holding control characters or
 * characters outside the default set, and failures, which must throw DatabaseError with a message
 * and leave the file free.
 */
#include "transform/project_emitters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "project_fixture.h"

using namespace obroty;
using namespace obroty::test;

namespace {

class ProjectEmittersTest : public ::testing::Test {
protected:
    // Each call gets a new file name (p1, p2, …) in the test's temporary directory, so several
    // projects in one test do not collide.
    QString create(const ProjectSpec& spec) {
        const QString path = dir_.filePath(QStringLiteral("p%1.tavrin").arg(++count_));
        CreateProject(path, spec);
        return path;
    }

    QTemporaryDir dir_;
    Connection connection_{{QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")}};
    int count_ = 0;
};

TEST_F(ProjectEmittersTest, PositionsWithTheFirstTextColumnAndTheFileLeftFree) {
    const QString path = create(StandardProject());
    const std::vector<ProjectEmitter> emitters = ReadProjectEmitters(connection_, path);
    ASSERT_EQ(emitters.size(), 3u);
    EXPECT_EQ(emitters[0].label, QStringLiteral("Komin kotłowni"));
    // Values are compared with exact equality, and large ones like 1000000.01 must come through
    // with no loss.
    EXPECT_EQ(emitters[0].x, 5412.35);
    EXPECT_EQ(emitters[0].y, 2210.8);
    EXPECT_EQ(emitters[2].label, QStringLiteral("Wylot spalin"));
    EXPECT_EQ(emitters[2].x, 1000000.01);
    EXPECT_EQ(emitters[2].y, -2500000.99);
    EXPECT_FALSE(connection_.attached());
    // Another connection can have the file at once.
    EXPECT_EQ(ReadRows(path, QStringLiteral("EMITORY")).size(), 3u);
}

TEST_F(ProjectEmittersTest, NoTextColumnNullPositionsAndNumericColumns) {
    ProjectSpec spec = StandardProject();
    TableSpec& emitters = spec.table(QStringLiteral("EMITORY"));
    emitters.removeColumn(QStringLiteral("NAZWA"));
    emitters.setColumnType(QStringLiteral("XE"), QStringLiteral("NUMERIC(15,2)"));
    // With YE of the second row set to NULL that emitter is left out, 3 becoming 2, so read[1] is
    // the third row.
    emitters.rows[1][emitters.columnIndex(QStringLiteral("YE"))] = Null;
    const QString path = create(spec);
    const std::vector<ProjectEmitter> read = ReadProjectEmitters(connection_, path);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read[0].label.isEmpty());
    // XE stored as NUMERIC(15,2) must still read as the same double as before.
    EXPECT_EQ(read[0].x, 5412.35);
    EXPECT_EQ(read[1].x, 1000000.01);
}

// A name that goes into a list shows its control characters and line breaks
// as U+FFFD, nothing that could move the cursor or split the line.
TEST_F(ProjectEmittersTest, LabelsAreShownSafelyOnOneLine) {
    ProjectSpec spec = StandardProject();
    TableSpec& emitters = spec.table(QStringLiteral("EMITORY"));
    emitters.rows[0][emitters.columnIndex(QStringLiteral("NAZWA"))] =
        QStringLiteral("Komin\x1b[2J\x07\r\nkotłowni");
    const QString path = create(spec);
    const std::vector<ProjectEmitter> read = ReadProjectEmitters(connection_, path);
    ASSERT_EQ(read.size(), 3u);
    const QChar r = QChar::ReplacementCharacter;
    // ESC, BEL, CR and LF each become one U+FFFD, while the printable "[2J" between them stays as
    // it is.
    EXPECT_EQ(read[0].label, QStringLiteral("Komin%1[2J%1%1%1kotłowni").arg(r));
}

// A name stored in a character set wider than the connection's is read whole,
// in a column of its own set and in a project whose default set it is.
TEST_F(ProjectEmittersTest, LabelsInAnyCharacterSetAreRead) {
    const QString stored = QStringLiteral("Komin 東京 ✓ Ελλάδα €");
    // The project's default set is tried as both UTF8 and WIN1250, while the NAME column is
    // declared UTF8 in each.
    for (const char* characterSet : {"UTF8", "WIN1250"}) {
        SCOPED_TRACE(characterSet);
        ProjectSpec spec = StandardProject();
        spec.characterSet = characterSet;
        TableSpec& emitters = spec.table(QStringLiteral("EMITORY"));
        emitters.setColumnType(QStringLiteral("NAZWA"),
                               QStringLiteral("VARCHAR(60) CHARACTER SET UTF8"));
        emitters.rows[1][emitters.columnIndex(QStringLiteral("NAZWA"))] = stored;
        const QString path = create(spec);
        const std::vector<ProjectEmitter> read = ReadProjectEmitters(connection_, path);
        ASSERT_EQ(read.size(), 3u);
        EXPECT_EQ(read[1].label, stored);
    }
}

TEST_F(ProjectEmittersTest, AFailureIsThrownAndLeavesTheFileFree) {
    ProjectSpec spec = StandardProject();
    spec.removeTable(QStringLiteral("EMITORY"));
    const QString path = create(spec);
    EXPECT_THROW(ReadProjectEmitters(connection_, path), DatabaseError);
    EXPECT_FALSE(connection_.attached());
    // Returns the error message when the read throws, or "read" when it succeeds, so one
    // comparison shows both outcomes.
    const auto refusal = [&](const QString& name) {
        try {
            ReadProjectEmitters(connection_, name);
        } catch (const DatabaseError& error) {
            return error.message();
        }
        return QStringLiteral("read");
    };
    const QString missing = dir_.filePath(QStringLiteral("brak.tavrin"));
    EXPECT_EQ(refusal(missing), QStringLiteral("Nie znaleziono pliku projektu: ") + missing);
    // The engine would drop the space and read another project than the one named.
    const QString good = create(StandardProject());
    // A copy whose name differs only by a trailing space must be refused, even though the file
    // exists.
    ASSERT_TRUE(QFile::copy(good, good + QLatin1Char(' ')));
    EXPECT_TRUE(refusal(good + QLatin1Char(' ')).contains(QStringLiteral("kończy spacją")));
    EXPECT_FALSE(connection_.attached());
}

}  // namespace
