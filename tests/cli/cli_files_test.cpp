// The files the command line makes and the ones it makes for itself: the
// picture never replaces the project and is no more readable than it; the
// preview's private copy of the project is the user's alone and never
// outlives the program, however it ends.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "project_fixture.h"
#include "temporary_home.h"
#include "test_files.h"

using namespace obroty;
using namespace obroty::test;

namespace {

const QString kCli = QStringLiteral(OBROTY_CLI_PATH);

mode_t ModeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode;
}

class CliFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid() && temporary_.isValid());
        project_ = dir_.filePath(QStringLiteral("projekt.tavrin"));
    }

    // The program with its own temporary folder, so that what it leaves
    // there can be seen; without a display.
    void start(QProcess& cli, const QStringList& arguments) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("TMPDIR"), temporary_.path());
        // Else Qt makes its own runtime folder in TMPDIR.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        cli.setProcessEnvironment(environment);
        cli.start(kCli, arguments);
        ASSERT_TRUE(cli.waitForStarted());
    }
    int run(const QStringList& arguments, QString* errors = nullptr) const {
        QProcess cli;
        start(cli, arguments);
        EXPECT_TRUE(cli.waitForFinished(120000));
        if (errors != nullptr) {
            *errors = QString::fromUtf8(cli.readAllStandardError());
        }
        return cli.exitCode();
    }
    QStringList leftInTemporary() const {
        return QDir(temporary_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // The preview's copy once it exists, waiting for it as long as the
    // program runs; empty when the program ended without one.
    QString waitForTheCopy(QProcess& cli) const {
        for (;;) {
            for (const QString& folder : leftInTemporary()) {
                const QString copy = temporary_.path() + QLatin1Char('/') + folder +
                                     QStringLiteral("/podglad.tavrin");
                if (QFileInfo::exists(copy)) {
                    return copy;
                }
            }
            if (cli.state() == QProcess::NotRunning || cli.waitForFinished(2)) {
                return {};
            }
        }
    }

    TemporaryHome home_;
    QTemporaryDir dir_;
    QTemporaryDir temporary_;
    QTemporaryDir runtime_;
    QString project_;
};

// The picture's name may lead to the project in any way: a link, the
// project's own name, a second hard link. The project is never replaced, and
// nothing is read or written.
TEST_F(CliFilesTest, APictureInThePlaceOfTheProjectIsRefused) {
    CreateProject(project_, StandardProject());
    const QByteArray project = ReadFile(project_);
    ASSERT_EQ(::symlink("projekt.tavrin", QFile::encodeName(dir_.filePath("out.svg")).constData()),
              0);
    const QString sameFile = dir_.filePath(QStringLiteral("proj.png"));
    ASSERT_TRUE(QFile::copy(project_, sameFile));
    ASSERT_EQ(::link(QFile::encodeName(project_).constData(),
                     QFile::encodeName(dir_.filePath("twardy.png")).constData()),
              0);
    const struct {
        QString picture;
        QString project;
    } cases[] = {
        {dir_.filePath(QStringLiteral("out.svg")), project_},
        {sameFile, sameFile},
        {dir_.filePath(QStringLiteral("twardy.png")), project_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture.toStdString());
        const QByteArray before = ReadFile(c.project);
        QString errors;
        EXPECT_EQ(run({"--plot", c.picture, "--dx", "1", c.project}, &errors), 1);
        EXPECT_TRUE(errors.contains(QStringLiteral("plik projektu"))) << errors.toStdString();
        EXPECT_EQ(ReadFile(c.project), before);
        EXPECT_EQ(leftInTemporary(), QStringList{}) << "refused before the project was copied";
    }
    EXPECT_EQ(ReadFile(project_), project);
    EXPECT_TRUE(QFileInfo(dir_.filePath(QStringLiteral("out.svg"))).isSymLink());
    EXPECT_EQ(leftInTemporary(), QStringList{});

    // A link that leads elsewhere is replaced by the picture, never written through.
    WriteFile(dir_.filePath(QStringLiteral("inny.svg")), "inny");
    QFile::remove(dir_.filePath(QStringLiteral("out.svg")));
    ASSERT_EQ(::symlink("inny.svg", QFile::encodeName(dir_.filePath("out.svg")).constData()), 0);
    EXPECT_EQ(run({"--plot", dir_.filePath(QStringLiteral("out.svg")), "--dx", "1", project_}), 0);
    EXPECT_FALSE(QFileInfo(dir_.filePath(QStringLiteral("out.svg"))).isSymLink());
    EXPECT_TRUE(ReadFile(dir_.filePath(QStringLiteral("out.svg"))).startsWith("<?xml"));
    EXPECT_EQ(ReadFile(dir_.filePath(QStringLiteral("inny.svg"))), "inny");
}

// A private project gives a private picture; a read-only picture stays.
TEST_F(CliFilesTest, ThePictureIsNoMoreReadableThanTheProject) {
    CreateProject(project_, StandardProject());
    const QString picture = dir_.filePath(QStringLiteral("obraz.png"));
    const mode_t umask = ::umask(0);
    ::umask(umask);
    for (const mode_t project : {mode_t(0600), mode_t(0640), mode_t(0644)}) {
        SCOPED_TRACE(testing::Message() << std::oct << project);
        ASSERT_EQ(::chmod(QFile::encodeName(project_).constData(), project), 0);
        QFile::remove(picture);
        EXPECT_EQ(run({"--plot", picture, "--dx", "1", project_}), 0);
        EXPECT_EQ(ModeOf(picture) & 07777, project & ~umask)
            << "the project's bits, less the umask";
    }
    ASSERT_EQ(::chmod(QFile::encodeName(picture).constData(), 0444), 0);
    const QByteArray old = ReadFile(picture);
    QString errors;
    EXPECT_EQ(run({"--plot", picture, "--dx", "2", project_}, &errors), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("tylko do odczytu"))) << errors.toStdString();
    EXPECT_EQ(ReadFile(picture), old);
}

// --- The preview's private copy, on a project large enough to be caught ---

class CliPreviewCopyTest : public CliFilesTest {
protected:
    void SetUp() override {
        CliFilesTest::SetUp();
        CreateProject(project_, StandardProject());
        AddGeneratedRows(
            project_, QStringLiteral("PUNKTY"), 150000,
            {{"ID", "1000 + :I"}, {"TYP", "MOD(:I, 11)"}, {"X", ":I * 0.25"}, {"Y", "1"}});
        picture_ = dir_.filePath(QStringLiteral("obraz.png"));
    }
    QString picture_;
};

TEST_F(CliPreviewCopyTest, AnEndSignalRemovesTheCopyAndEndsWithTheSignalsStatus) {
    const struct {
        int signal;
        int exit;
    } cases[] = {{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        QProcess cli;
        start(cli, {"--plot", picture_, "--dx", "1", project_});
        const QString copy = waitForTheCopy(cli);
        ASSERT_FALSE(copy.isEmpty()) << "the program ended before it made its copy";
        EXPECT_EQ(ModeOf(copy) & 07777, mode_t(0600));
        EXPECT_EQ(ModeOf(QFileInfo(copy).path()) & 07777, mode_t(0700));
        ASSERT_EQ(::kill(pid_t(cli.processId()), c.signal), 0);
        ASSERT_TRUE(cli.waitForFinished(60000));
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), c.exit) << cli.readAllStandardError().toStdString();
        EXPECT_EQ(leftInTemporary(), QStringList{});
        EXPECT_FALSE(QFileInfo::exists(picture_));
    }
    // And at a normal end.
    EXPECT_EQ(run({"--plot", picture_, "--dx", "1", project_}), 0);
    EXPECT_EQ(leftInTemporary(), QStringList{});
}

TEST_F(CliPreviewCopyTest, AfterAKillTheNextStartRemovesTheCopy) {
    QProcess cli;
    start(cli, {"--plot", picture_, "--dx", "1", project_});
    const QString copy = waitForTheCopy(cli);
    ASSERT_FALSE(copy.isEmpty()) << "the program ended before it made its copy";
    const qint64 pid = cli.processId();
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(cli.waitForFinished(60000));
    // What a kill leaves is named after the process that is gone.
    const QStringList left = leftInTemporary();
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0].startsWith(QStringLiteral("obroty-podglad-%1-").arg(pid)))
        << left[0].toStdString();

    // Any start of the program, even one that only prints its help.
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_EQ(leftInTemporary(), QStringList{});
}

}  // namespace
