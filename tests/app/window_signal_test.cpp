// The window program as a real process, sent SIGTERM or SIGHUP: a close
// request, carried out after a run in progress has returned.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

#include <utility>

#include "project_fixture.h"
#include "temporary_home.h"
#include "transform/db/database.h"
#include "shift_along_x_host.h"
#include "transform/run_host.h"
#include "transform/transformation_run.h"

using namespace obroty;
using namespace obroty::test;

namespace {

constexpr int kManyPoints = 150000;

// Each test owns a temporary home for the program's settings, a temporary folder for its projects,
// and everything the current probe has written to standard error so far.
class WindowSignalTest : public ::testing::Test {
protected:
    // The recent-projects list in the temporary home; each round removes it before starting the
    // probe, so finding it after the exit shows the program wrote it on its way out.
    QString historyFile() const { return home_.programFolder() + QStringLiteral("obroty.history"); }

    // Starts the probe (with these settings of its environment) and waits for
    // the line that starts with `until`.
    void start(QProcess& probe, const QStringList& arguments, const QByteArray& until, bool run,
               const QList<std::pair<QString, QString>>& settings = {}) {
        // Offscreen, the probe needs no display; with `run`, OBROTY_PROBE_DX = 1 makes it start a
        // run with dX = 1 on the project named in `arguments`.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (run) {
            environment.insert(QStringLiteral("OBROTY_PROBE_DX"), QStringLiteral("1"));
        }
        // Inserted last, so a case's own setting overrides a system variable of the same name.
        for (const auto& [name, value] : settings) {
            environment.insert(name, value);
        }
        probe.setProcessEnvironment(environment);
        // The probe writes its "ready", "status:", "box:" and "shown:" lines to standard error, so
        // that is the channel read.
        probe.setReadChannel(QProcess::StandardError);
        probe.start(QStringLiteral(OBROTY_WINDOW_PROBE_PATH), arguments);
        ASSERT_TRUE(probe.waitForStarted());
        // errors_ keeps all that was read, so later checks also see the lines that came before
        // `until`; each wait for more output may take up to a minute.
        while (!errors_.contains(until)) {
            ASSERT_TRUE(probe.waitForReadyRead(60000)) << errors_.toStdString();
            errors_ += probe.readAllStandardError();
        }
    }

    TemporaryHome home_;
    QTemporaryDir dir_;
    QByteArray errors_;
};

TEST_F(WindowSignalTest, AnEndSignalDuringARunClosesTheWindowOnceTheRunHasReturned) {
    // The expected tables come from the same run (dX = 1, everything, confirmed) made undisturbed
    // in this process on a copy of the original.
    const QString original = dir_.filePath(QStringLiteral("wzór.tavrin"));
    CreateProject(original, StandardProject());
    AddGeneratedRows(original, QStringLiteral("PUNKTY"), kManyPoints,
                     {{"ID", "1000 + :I"}, {"TYP", "MOD(:I, 11)"}, {"X", ":I * 0.25"}, {"Y", "1"}});
    const QString expected = dir_.filePath(QStringLiteral("oczekiwany.tavrin"));
    ASSERT_TRUE(QFile::copy(original, expected));
    {
        ShiftAlongXHost host(expected);
        Connection connection({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
        ASSERT_EQ(TransformationRun(host, connection).execute(), RunOutcome::Succeeded);
    }
    const RunTables after = ReadRunTables(expected);

    // Each signal gets a fresh project named after the signal's number, and no history file, so
    // the history checked afterwards can only come from this round.
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        errors_.clear();
        QFile::remove(historyFile());
        const QString project = dir_.filePath(QStringLiteral("projekt %1.tavrin").arg(signal));
        ASSERT_TRUE(QFile::copy(original, project));
        QProcess probe;
        // Waiting for the run's status line means the signal arrives while the run is going.
        start(probe, {project}, "status: Współrzędne punktów...", true);
        ASSERT_EQ(kill(pid_t(probe.processId()), signal), 0);
        // Generous, since the run has to finish all its rows before the window closes.
        ASSERT_TRUE(probe.waitForFinished(120000));
        errors_ += probe.readAllStandardError();
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0) << errors_.toStdString();
        // The two lines together, in this order, show the run reached its end and ObrocbtnClick
        // had returned before the program ended.
        EXPECT_TRUE(errors_.contains("status: Gotowe.\nrun returned")) << errors_.toStdString();
        // The probe answers each box itself and prints one "box:" line for it.
        EXPECT_EQ(errors_.count("box:"), 1) << "the confirmation only, no error on the way";
        EXPECT_EQ(ReadRunTables(project), after) << "the run went to its end, every row moved";
        QFile history(historyFile());
        ASSERT_TRUE(history.open(QIODevice::ReadOnly)) << "the recent projects are saved";
        EXPECT_TRUE(QString::fromUtf8(history.readAll()).contains(project));
    }
}

TEST_F(WindowSignalTest, AnEndSignalWithNoRunClosesTheWindowAtOnceAndSavesTheRecentProjects) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        errors_.clear();
        QFile::remove(historyFile());
        QProcess probe;
        // With no project and no run, "ready" is the earliest point at which the window is up.
        start(probe, {}, "ready", false);
        ASSERT_EQ(kill(pid_t(probe.processId()), signal), 0);
        ASSERT_TRUE(probe.waitForFinished(60000));
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0);
        EXPECT_TRUE(QFile::exists(historyFile())) << "written when the window went";
    }
}

// A box or a dialog open over the window does not hold the program: it is
// closed as if cancelled, a run waiting for its confirmation is declined, and
// the program ends as it does when nothing is open.
TEST_F(WindowSignalTest, AnEndSignalClosesWhateverIsOpenAndNoRunFollows) {
    const QString original = dir_.filePath(QStringLiteral("wzór.tavrin"));
    CreateProject(original, StandardProject());
    const RunTables before = ReadRunTables(original);
    // missing and history default to false, so most cases give only their name, whether to run,
    // settings and the line to wait for.
    const struct {
        const char* name;
        bool run;
        QList<std::pair<QString, QString>> settings;
        QByteArray open;       // the line that says it is open
        bool missing = false;  // the project named is not there
        bool history = false;  // the recent-projects list holds the project
    } cases[] = {
        {"the confirmation of a run", true, {}, "shown: Potwierdzenie"},
        {"a message box", true, {}, "shown: Błąd", true},
        {"the control-points dialog",
         false,
         {{QStringLiteral("OBROTY_PROBE_CLICK"), QStringLiteral("PunktyBtn")}},
         "shown: Przesunięcie i kąt z punktów"},
        {"the recent-projects list",
         false,
         {{QStringLiteral("OBROTY_PROBE_CLICK"), QStringLiteral("HistoryBtn")}},
         "shown: Wybierz plik",
         false,
         true},
        {"the preview",
         false,
         {{QStringLiteral("OBROTY_PROBE_CLICK"), QStringLiteral("PodgladBtn")}},
         "shown: Podgląd przesunięcia i obrotu"},
    };
    for (const auto& c : cases) {
        // SIGINT takes SIGHUP's place here.
        for (const int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(signal);
            errors_.clear();
            QFile::remove(historyFile());
            const QString project = dir_.filePath(QStringLiteral("projekt.tavrin"));
            QFile::remove(project);
            ASSERT_TRUE(QFile::copy(original, project));
            // The recent-projects case needs one entry in the list for the list to show.
            if (c.history) {
                ASSERT_TRUE(QDir().mkpath(home_.programFolder()));
                QFile history(historyFile());
                ASSERT_TRUE(history.open(QIODevice::WriteOnly));
                history.write(QFile::encodeName(project) + "\n");
            }
            QProcess probe;
            auto settings = c.settings;
            // Real boxes stay open, so the signal arrives while the box or dialog is actually over
            // the window.
            settings.append({QStringLiteral("OBROTY_PROBE_REAL_BOXES"), QStringLiteral("1")});
            const QString named =
                c.missing ? dir_.filePath(QStringLiteral("nie ma.tavrin")) : project;
            start(probe, {named}, c.open, c.run, settings);
            ASSERT_EQ(kill(pid_t(probe.processId()), signal), 0);
            const bool ended = probe.waitForFinished(30000);
            errors_ += probe.readAllStandardError();
            EXPECT_TRUE(ended) << "the program is still there: " << errors_.toStdString();
            // A probe that hangs is killed, so the next round starts clean; the expectations below
            // still report this round.
            if (!ended) {
                probe.kill();
                probe.waitForFinished();
            }
            EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(probe.exitCode(), 0) << errors_.toStdString();
            // The project matches the original and "Gotowe." never appeared, so no run happened
            // after the signal.
            EXPECT_EQ(ReadRunTables(project), before) << "no run after the signal";
            EXPECT_FALSE(errors_.contains("status: Gotowe.")) << errors_.toStdString();
            EXPECT_TRUE(QFile::exists(historyFile())) << "the recent projects are saved";
            // For the cases that start a run, ObrocbtnClick still returned, with the confirmation
            // or the error box closed.
            if (c.run) {
                EXPECT_TRUE(errors_.contains("run returned")) << errors_.toStdString();
            }
        }
    }
}

}  // namespace
