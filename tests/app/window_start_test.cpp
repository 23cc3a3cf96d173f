// The window program as a real process: what its start does before the
// window shows.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temporary_home.h"

namespace {

// A copy left by a program killed outright (its process is gone) is removed
// when the window program starts.
TEST(WindowStartTest, TheStartRemovesTheCopiesOfAKilledProgram) {
    obroty::test::TemporaryHome home;
    QTemporaryDir temporary;
    QTemporaryDir runtime;
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const QString left =
        temporary.filePath(QStringLiteral("obroty-podglad-%1-12345-Ab12Cd").arg(gone));
    ASSERT_TRUE(QDir().mkpath(left));
    QFile copy(left + QStringLiteral("/podglad.tavrin"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.close();

    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    window.setProcessEnvironment(environment);
    window.start(QStringLiteral(OBROTY_WINDOW_PATH), {});
    ASSERT_TRUE(window.waitForStarted());
    // The window stays open: wait for the folder to go, as long as it runs
    // and for a generous while at most.
    const QDeadlineTimer deadline(30000);
    while (QFileInfo::exists(left) && !deadline.hasExpired() && !window.waitForFinished(5)) {
    }
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_EQ(window.state(), QProcess::Running) << window.readAllStandardError().toStdString();
    ::kill(pid_t(window.processId()), SIGKILL);
    window.waitForFinished(60000);
}

}  // namespace
