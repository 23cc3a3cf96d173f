// How the command line ends: end signals during and outside a run, a result
// line that cannot be written, a failed backup, a dry run without a terminal.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "cli/run_interruption.h"
#include "cli_child.h"
#include "cli_in_process.h"
#include "project_fixture.h"
#include "temporary_home.h"

using namespace obroty;
using namespace obroty::test;

namespace {

// The built program's path, given to QProcess by the tests that run it as a separate process.
const QString kCli = QStringLiteral(OBROTY_CLI_PATH);

// Each test gets its own temporary home and folder; project_ is only a path inside that folder
// until a test creates the project there.
class CliEndsTest : public ::testing::Test {
protected:
    void SetUp() override { project_ = dir_.filePath(QStringLiteral("projekt.tavrin")); }

    // Snapshots of the point and emitter tables, compared before and after a run to tell whether
    // the project changed.
    Rows points() const {
        return ReadRows(project_, QStringLiteral("PUNKTY"), QStringLiteral("ID"));
    }
    Rows emitters() const {
        return ReadRows(project_, QStringLiteral("EMITORY"), QStringLiteral("ID"));
    }

    TemporaryHome home_;
    QTemporaryDir dir_;
    QString project_;
};

// Without --yes, a dry run still ends with CliDone, prints its counts and leaves the emitters as
// they were.
TEST_F(CliEndsTest, ADryRunNeedsNoConfirmation) {
    CreateProject(project_, StandardProject());
    const Rows before = emitters();
    // Standard output goes to a temporary file so the result line can be read back; the deleter
    // closes it at the end of the scope.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> output(std::tmpfile(), &std::fclose);
    const CliResult result = Cli({"--dx", "1", "--dry-run", project_}, output.get());
    EXPECT_EQ(result.exit, CliDone) << result.err.toStdString();
    // One line of table names with counts, here 3, 2 and 8 for the standard project.
    EXPECT_EQ(ReadBack(output.get()), QStringLiteral("EMITORY 3 RYSUNKI 2 PUNKTY 8\n"));
    EXPECT_EQ(emitters(), before);
}

TEST_F(CliEndsTest, AFailedBackupStopsTheRunEvenWithYes) {
    CreateProject(project_, StandardProject());
    const Rows before = emitters();
    // A folder in the backup's place cannot be replaced by a copy.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("projekt.tavrin.bak")));
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> output(std::tmpfile(), &std::fclose);
    // --yes confirms the run, so only the failed backup can stop it.
    const CliResult result = Cli({"--dx", "1", "--backup", "--yes", project_}, output.get());
    EXPECT_EQ(result.exit, CliFailed);
    EXPECT_TRUE(result.err.contains(QStringLiteral("Nie udało się utworzyc kopii")))
        << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("to jest folder"))) << "the reason is given";
    // The backup is taken once the values are checked and the run confirmed.
    EXPECT_LT(result.err.indexOf(QStringLiteral("Potwierdzenie")),
              result.err.indexOf(QStringLiteral("Nie udało się utworzyc kopii")));
    // indexOf gives -1 for absent text, which would pass the ordering check above by itself; this
    // check requires the confirmation to be there.
    EXPECT_GE(result.err.indexOf(QStringLiteral("Potwierdzenie")), 0);
    EXPECT_FALSE(result.err.contains(QStringLiteral("Łączenie"))) << "stopped before the run";
    // A stopped run writes no result line.
    EXPECT_TRUE(ReadBack(output.get()).isEmpty());
    EXPECT_EQ(emitters(), before);
}

// A relative name is the file in the folder the program was started from,
// whatever the settings' default folder holds; so is a relative picture name.
TEST_F(CliEndsTest, RelativeNamesAreTheFilesOfTheFolderTheProgramStartedIn) {
    // Two identical projects share the name p.tavrin, one in the start folder and one in the
    // folder the settings name as default; before, read from the first, serves for both.
    const QString start = dir_.filePath(QStringLiteral("start"));
    const QString other = dir_.filePath(QStringLiteral("domyslny"));
    ASSERT_TRUE(QDir().mkpath(start));
    ASSERT_TRUE(QDir().mkpath(other));
    const QString here = start + QStringLiteral("/p.tavrin");
    const QString there = other + QStringLiteral("/p.tavrin");
    CreateProject(here, StandardProject());
    CreateProject(there, StandardProject());
    const RunTables before = ReadRunTables(here);
    ASSERT_TRUE(QDir().mkpath(home_.programFolder()));
    QFile settings(home_.programFolder() + QStringLiteral("obroty.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // encodeName gives the folder in the file system's encoding, as it is written into the
    // settings file.
    settings.write("[DATABASE]\nDEFAULTPATH=" + QFile::encodeName(other) + "\n");
    settings.close();

    QProcess cli;
    cli.setWorkingDirectory(start);
    // Both the picture and the project are named relative to start, the working directory set
    // above.
    cli.start(kCli, {"--plot", "obraz.svg", "--dx", "1", "p.tavrin"});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(start + QStringLiteral("/obraz.svg")));
    // The same QProcess is started again once its first run has finished; this run, confirmed with
    // --yes, changes the project.
    cli.start(kCli, {"--dx", "1", "--yes", "p.tavrin"});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_NE(ReadRunTables(here), before);
    EXPECT_EQ(ReadRunTables(there), before);
}

// Writes to /dev/full always fail, so the result line is lost after the project has been changed;
// that case has a status of its own, separate from CliFailed.
TEST_F(CliEndsTest, AResultLineThatCannotBeWrittenIsReportedWithItsOwnStatus) {
    CreateProject(project_, StandardProject());
    const Rows before = emitters();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> full(std::fopen("/dev/full", "w"),
                                                         &std::fclose);
    ASSERT_TRUE(full);
    CliResult result = Cli({"--dx", "1", "--yes", project_}, full.get());
    EXPECT_EQ(result.exit, CliResultLost);
    EXPECT_TRUE(result.err.contains(QStringLiteral("Projekt został zmieniony")))
        << result.err.toStdString();
    EXPECT_NE(emitters(), before) << "the change itself stands";
    EXPECT_TRUE(CliUsageText().contains(QStringLiteral("4 projekt zmieniony"))) << "documented";

    // Nothing changed: an ordinary failure.
    const Rows changed = emitters();
    result = Cli({"--dx", "1", "--dry-run", project_}, full.get());
    EXPECT_EQ(result.exit, CliFailed);
    result = Cli({"--info", project_}, full.get());
    EXPECT_EQ(result.exit, CliFailed);
    EXPECT_EQ(emitters(), changed);
}

// Runs the program with its standard output on a pipe whose reading end is
// already closed (as `obroty-cli ... | true` can be); returns the wait status.
int RunIntoAClosedPipe(const QStringList& arguments) {
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    // The reading end is closed before the spawn, so the child's first write to standard output
    // meets a pipe with no reader, which raises SIGPIPE and fails with EPIPE.
    close(pipeEnds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions run in the child before exec: the pipe becomes standard output, and
    // standard error and input go to /dev/null.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ProgramArguments argv(arguments);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    EXPECT_EQ(spawned, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST_F(CliEndsTest, AClosedOutputPipeEndsWithTheResultLostStatusNotSigpipe) {
    CreateProject(project_, StandardProject());
    const Rows before = emitters();
    const int status = RunIntoAClosedPipe({"--dx", "1", "--yes", project_});
    // The program must exit by itself; the default SIGPIPE action would end it by the signal
    // instead.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), CliResultLost);
    EXPECT_NE(emitters(), before);
}

TEST_F(CliEndsTest, AProjectThatCannotGrowPastTheFileSizeLimitIsLeftAsItWasWithTheReason) {
    CreateProject(project_, StandardProject());
    SetFullPages(project_);
    AddGeneratedRows(project_, QStringLiteral("PUNKTY"), 20000,
                     {{"ID", "1000 + :I"}, {"TYP", "MOD(:I, 11)"}, {"X", ":I * 0.25"}, {"Y", "1"}});
    const RunTables before = ReadRunTables(project_);
    const qint64 size = QFileInfo(project_).size();
    // The limit equals the project's present size, so any write that would make the file larger
    // fails, while writes within its present size still work.
    const ChildEnd finished = RunCliChild({"--dx", "1", "--yes", project_}, rlim_t(size));
    // Passing the limit raises SIGXFSZ, whose default action ends the process; the program must
    // instead exit with CliFailed and name the limit.
    ASSERT_TRUE(WIFEXITED(finished.status))
        << "killed by signal " << WTERMSIG(finished.status) << "; " << finished.err.toStdString();
    EXPECT_EQ(WEXITSTATUS(finished.status), CliFailed) << finished.err.toStdString();
    EXPECT_TRUE(finished.err.contains(QStringLiteral("limit rozmiaru pliku")))
        << finished.err.toStdString();
    EXPECT_TRUE(ReadRunTables(project_) == before) << "the project changed";
    // The same run without the limit: the project had to grow.
    const ChildEnd unlimited = RunCliChild({"--dx", "1", "--yes", project_}, RLIM_INFINITY);
    EXPECT_TRUE(WIFEXITED(unlimited.status) && WEXITSTATUS(unlimited.status) == CliDone)
        << unlimited.err.toStdString();
    EXPECT_GT(QFileInfo(project_).size(), size);
}

// The threadsafe death-test style re-executes the test binary for each EXPECT_EXIT. Exit codes are
// 128 plus the signal number: SIGTERM 15 gives 143, SIGHUP 1 gives 129.
TEST(RunInterruptionTest, OutsideARunOrWaitingForAnAnswerASignalEndsTheProgramAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With no run entered, signalled ends the process at once.
    EXPECT_EXIT(RunInterruption().signalled(SIGTERM), ::testing::ExitedWithCode(143), "");
    EXPECT_EXIT(
        {
            RunInterruption interruption;
            interruption.enterRun();
            interruption.enterWait();
            interruption.signalled(SIGHUP);
        },
        ::testing::ExitedWithCode(129), "");
}

// With a 50 ms grace period and no call to check, signalled ends the process with 143 and the
// interrupted message once the grace runs out.
TEST(RunInterruptionTest, ARunThatDoesNotStopWithinTheGracePeriodIsEndedThere) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Nobody looks at the signal: the run could be waiting for a server.
    EXPECT_EXIT(
        {
            RunInterruption interruption(std::chrono::milliseconds(50));
            interruption.enterRun();
            interruption.signalled(SIGTERM);
        },
        ::testing::ExitedWithCode(143), "Przerwano sygnałem SIGTERM");
}

TEST(RunInterruptionTest, DuringARunASignalStopsItAtTheNextRowOrBeforeTheCommit) {
    // An hour's grace keeps the timeout out of play; the watcher thread is released by leaveRun
    // instead.
    RunInterruption interruption(std::chrono::hours(1));
    interruption.enterRun();
    interruption.check();
    // As the watcher does: it waits for the run to stop, on its own thread.
    std::thread watcher([&] { interruption.signalled(SIGINT); });
    // Spins until the signal is recorded, so the next check is sure to see it.
    while (interruption.pending() == 0) {
        std::this_thread::yield();
    }
    try {
        interruption.check();
        ADD_FAILURE() << "no stop";
    } catch (const RunInterrupted& stop) {
        EXPECT_EQ(stop.signal, SIGINT);
    }
    // Once the run is interrupted, neither the commit nor a wait for an answer may begin.
    EXPECT_THROW(interruption.enterCommit(), RunInterrupted);
    EXPECT_THROW(interruption.enterWait(), RunInterrupted);
    interruption.leaveRun();  // rolled back: the watcher is free again
    // The join comes only after leaveRun; before it, the watcher would still be waiting out the
    // hour's grace.
    watcher.join();

    RunInterruption committing;
    committing.enterRun();
    committing.enterCommit();
    committing.signalled(SIGTERM);  // too late to stop anything: noted only
    // During a commit, signalled returns at once and leaves the signal for pending to report.
    EXPECT_EQ(committing.pending(), SIGTERM);
}

// --- The program itself, signalled in the middle of its point pass ---

constexpr int kManyPoints = 150000;

// 150000 extra point rows make the point pass long enough for a signal sent after it begins to
// arrive inside it.
class CliSignalTest : public CliEndsTest {
protected:
    void SetUp() override {
        CliEndsTest::SetUp();
        CreateProject(project_, StandardProject());
        AddGeneratedRows(
            project_, QStringLiteral("PUNKTY"), kManyPoints,
            {{"ID", "1000 + :I"}, {"TYP", "MOD(:I, 11)"}, {"X", ":I * 0.25"}, {"Y", "1"}});
    }
};

// For each end signal, the run is killed once the point pass has started. It must exit normally
// with 128 plus the signal number, print exactly one interrupted line as its last, write no result
// and leave both tables as they were.
TEST_F(CliSignalTest, AnEndSignalDuringARunRollsItBackWithOneLineAndTheSignalsStatus) {
    const Rows pointsBefore = points();
    const Rows emittersBefore = emitters();
    const struct {
        int signal;
        int exit;
        const char* name;
    } cases[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess cli;
        cli.start(kCli, {"--dx", "1", "--yes", project_});
        ASSERT_TRUE(cli.waitForStarted());
        cli.setReadChannel(QProcess::StandardError);
        QByteArray errors;
        // The point pass has begun (the emitter and drawing rows are written).
        while (!errors.contains("Współrzędne punktów...")) {
            // Progress text arrives in pieces, so it is gathered until the marker appears; 60 s of
            // silence fails the test.
            ASSERT_TRUE(cli.waitForReadyRead(60000)) << errors.toStdString();
            errors += cli.readAllStandardError();
        }
        ASSERT_EQ(kill(pid_t(cli.processId()), c.signal), 0);
        ASSERT_TRUE(cli.waitForFinished(60000));
        errors += cli.readAllStandardError();
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), c.exit) << errors.toStdString();
        const QString text = QString::fromUtf8(errors);
        const QStringList lines = text.trimmed().split(QLatin1Char('\n'));
        EXPECT_EQ(lines.last(), QStringLiteral("Przerwano sygnałem %1: przebieg wycofany, projekt "
                                               "bez zmian")
                                    .arg(QLatin1String(c.name)));
        EXPECT_EQ(lines.filter(QStringLiteral("Przerwano")).size(), 1);
        EXPECT_TRUE(cli.readAllStandardOutput().isEmpty());
        EXPECT_EQ(emitters(), emittersBefore);
        EXPECT_EQ(points(), pointsBefore);
    }
    // The file is free and whole: a run to the end works.
    QProcess cli;
    cli.start(kCli, {"--dx", "1", "--yes", project_});
    ASSERT_TRUE(cli.waitForFinished(120000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_NE(points(), pointsBefore);
}

}  // namespace
