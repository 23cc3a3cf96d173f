// A kill -9 at any moment of a command-line run leaves the project wholly as
// before or wholly transformed, never a mix, and a file the engine's own
// validation passes. Slow: registered under its own label (see CMakeLists).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

#include <iostream>

#include "project_fixture.h"
#include "temporary_home.h"

using namespace obroty::test;

namespace {

const QString kCli = QStringLiteral(OBROTY_CLI_PATH);
const QStringList kRun = {"--dx", "12.5", "--angle", "0.75", "--yes"};

// The engine's own full validation (gfix -v -full). A process killed in the
// middle of its transaction leaves the space that transaction had taken and
// not yet linked: data pages its pointer page does not list yet, orphan
// pages, back versions of rows it had changed, pointer page bits behind their
// data pages. The engine lists these as lost space (gfix -mend reclaims it);
// they hold no row of any committed state. Anything else it reports, records,
// indices, headers or transactions, is damage. True when the file has such
// lost space.
bool ExpectValid(const QString& file) {
    QProcess gfix;
    gfix.start(QStringLiteral("gfix"), {QStringLiteral("-v"), QStringLiteral("-full"),
                                        QStringLiteral("-user"), QStringLiteral("SYSDBA"), file});
    EXPECT_TRUE(gfix.waitForFinished(120000));
    const QString report =
        QString::fromUtf8(gfix.readAllStandardOutput() + gfix.readAllStandardError()).trimmed();
    EXPECT_EQ(gfix.exitCode(), 0) << report.toStdString();
    static const QStringList lostSpace = {
        QStringLiteral("Summary of validation errors"),
        QStringLiteral("Number of pointer page errors"),
        QStringLiteral("Number of pointer page warnings"),
        QStringLiteral("Number of database page warnings"),
        QStringLiteral("Number of record level warnings"),
    };
    for (const QString& line : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString label = line.section(QLatin1Char(':'), 0, 0).trimmed();
        EXPECT_TRUE(lostSpace.contains(label)) << report.toStdString();
    }
    return !report.isEmpty();
}

// Starts a run on file and kills it delay ms after the status line `anchor`
// appears on its standard error (the program's start when anchor is empty).
// True when the kill came while the program was still running.
bool KillRun(const QString& file, const QByteArray& anchor, qint64 delay) {
    QProcess cli;
    cli.setReadChannel(QProcess::StandardError);
    cli.start(kCli, kRun + QStringList{file});
    EXPECT_TRUE(cli.waitForStarted());
    QByteArray errors;
    while (!anchor.isEmpty() && !errors.contains(anchor)) {
        if (!cli.waitForReadyRead(60000)) {
            ADD_FAILURE() << "no " << anchor.toStdString() << " in " << errors.toStdString();
            break;
        }
        errors += cli.readAllStandardError();
    }
    QThread::msleep(std::max<qint64>(0, delay));
    kill(pid_t(cli.processId()), SIGKILL);
    EXPECT_TRUE(cli.waitForFinished(60000));
    return cli.exitStatus() == QProcess::CrashExit;
}

TEST(CrashConsistencyTest, AKillAtAnyMomentLeavesTheProjectWholeBeforeOrWholeAfter) {
    TemporaryHome home;
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("wzór.tavrin"));
    CreateProject(original, StandardProject());
    AddGeneratedRows(original, QStringLiteral("EMITORY"), 20000,
                     {{"ID", "100 + :I"},
                      {"XE", ":I * 0.5"},
                      {"YE", ":I * 0.125"},
                      {"X_SYMBOLU", ":I"},
                      {"Y_SYMBOLU", "-:I"}});
    AddGeneratedRows(
        original, QStringLiteral("RYSUNKI"), 20000,
        {{"ID", "100 + :I"}, {"POZX", ":I * 1.5"}, {"POZY", "2"}, {"KAT_NAPISU", "MOD(:I, 360)"}});
    AddGeneratedRows(
        original, QStringLiteral("PUNKTY"), 200000,
        {{"ID", "1000 + :I"}, {"TYP", "MOD(:I, 11)"}, {"X", ":I * 0.25"}, {"Y", ":I * 0.5"}});
    const RunTables before = ReadRunTables(original);

    // The whole run: the state after it, and when its point pass starts and
    // its commit is over.
    const QString complete = dir.filePath(QStringLiteral("cały.tavrin"));
    ASSERT_TRUE(QFile::copy(original, complete));
    QElapsedTimer clock;
    clock.start();
    QProcess full;
    full.setReadChannel(QProcess::StandardError);
    full.start(kCli, kRun + QStringList{complete});
    QByteArray errors;
    qint64 pointPassStart = -1;
    while (full.waitForReadyRead(120000)) {
        errors += full.readAllStandardError();
        if (pointPassStart < 0 && errors.contains("Współrzędne punktów...")) {
            pointPassStart = clock.elapsed();
        }
    }
    full.waitForFinished(120000);  // returns false when it is over already
    const qint64 runEnd = clock.elapsed();
    ASSERT_EQ(full.state(), QProcess::NotRunning);
    ASSERT_EQ(full.exitCode(), 0) << errors.toStdString();
    ASSERT_GT(pointPassStart, 0);
    const RunTables after = ReadRunTables(complete);
    ASSERT_NE(after, before);

    // Moments over the whole run: attaching and the first two passes, the point
    // pass from start to end, the commit, and just after "Gotowe.".
    const qint64 pointPass = runEnd - pointPassStart;
    const std::vector<std::pair<QByteArray, qint64>> moments = {
        {{}, pointPassStart / 4},
        {"Emitory punktowe...", 0},
        {"Rysunki", 0},
        {"Współrzędne punktów...", pointPass / 5},
        {"Współrzędne punktów...", pointPass / 2},
        {"Współrzędne punktów...", pointPass * 8 / 10},
        {"Współrzędne punktów...", pointPass * 9 / 10},
        {"Współrzędne punktów...", pointPass * 95 / 100},
        {"Współrzędne punktów...", pointPass},
        {"Współrzędne punktów...", pointPass * 11 / 10},
        {"Gotowe.", 0},
    };
    int wholeBefore = 0;
    int wholeAfter = 0;
    int killed = 0;
    int withLostSpace = 0;
    for (const auto& [anchor, delay] : moments) {
        SCOPED_TRACE(anchor.toStdString() + " + " + std::to_string(delay) + " ms");
        const QString file = dir.filePath(QStringLiteral("ubity.tavrin"));
        QFile::remove(file);
        ASSERT_TRUE(QFile::copy(original, file));
        killed += KillRun(file, anchor, delay) ? 1 : 0;
        withLostSpace += ExpectValid(file) ? 1 : 0;
        const RunTables found = ReadRunTables(file);  // the file opens again
        if (found == before) {
            ++wholeBefore;
        } else if (found == after) {
            ++wholeAfter;
        } else {
            ADD_FAILURE() << "a mix of before and after";
        }
    }
    std::cout << "kill -9 at " << moments.size() << " moments (" << killed
              << " while running): whole before " << wholeBefore << ", whole after " << wholeAfter
              << ", with lost space listed by gfix " << withLostSpace << "; point pass "
              << pointPass << " ms of " << runEnd << " ms\n";
    EXPECT_EQ(wholeBefore + wholeAfter, int(moments.size()));
    EXPECT_GE(wholeBefore, 3);
    EXPECT_GE(wholeAfter, 1);
}

}  // namespace
