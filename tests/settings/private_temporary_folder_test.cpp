#include "settings/private_temporary_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qt_printing.h"
#include "settings/file_operations.h"
#include "test_files.h"

namespace obroty {
namespace {

// Points TMPDIR (and so the program's temporary folder) at a fresh folder.
class PrivateTemporaryFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        saved_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(root_.path()));
        ASSERT_EQ(QDir::tempPath(), root_.path());
    }
    void TearDown() override { qputenv("TMPDIR", saved_); }

    QStringList entries() const {
        return QDir(root_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    static mode_t ModeOf(const QString& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info.st_mode & 07777;
    }
    // This process's start time as the folder names carry it.
    static QString OwnStartTime(const QString& folderName) {
        return folderName.section(QLatin1Char('-'), 3, 3);
    }

    QTemporaryDir root_;
    QByteArray saved_;
};

TEST_F(PrivateTemporaryFolderTest, APrivateFolderAndFileNamedAfterTheProcessGoWithTheObject) {
    const mode_t saved = ::umask(0);  // the bits are the folder's own, not the umask's
    {
        PrivateTemporaryFolder folder(QStringLiteral("podglad"));
        const QString name = QFileInfo(folder.path()).fileName();
        EXPECT_TRUE(name.startsWith(QStringLiteral("obroty-podglad-%1-").arg(::getpid())))
            << name.toStdString();
        EXPECT_EQ(ModeOf(folder.path()), mode_t(0700));
        const int fd = folder.createFile(QStringLiteral("podglad.tavrin"));
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "kopia", 5), 5);
        ::close(fd);
        EXPECT_EQ(ModeOf(folder.path() + QStringLiteral("/podglad.tavrin")), mode_t(0600));
        EXPECT_THROW(folder.createFile(QStringLiteral("podglad.tavrin")), InOutError)
            << "never an existing file";
        QDir(folder.path()).mkpath(QStringLiteral("silnik/pod"));
        test::WriteFile(folder.path() + QStringLiteral("/silnik/pod/plik"), "x");
        EXPECT_EQ(entries(), QStringList{name});
    }
    ::umask(saved);
    EXPECT_EQ(entries(), QStringList{});
}

// The end of the program on a signal removes every folder at once, and no
// new one or new file in one is made after it (a child process: the end is
// for good).
TEST_F(PrivateTemporaryFolderTest, TheEndOfTheProgramRemovesThemAllAndRefusesNewOnes) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int result = 0;
        try {
            PrivateTemporaryFolder first(QStringLiteral("podglad"));
            PrivateTemporaryFolder second(QStringLiteral("inny"));
            ::close(first.createFile(QStringLiteral("podglad.tavrin")));
            RemovePrivateTemporaryFolders();
            result |= QFileInfo::exists(first.path()) ? 2 : 0;
            result |= QFileInfo::exists(second.path()) ? 4 : 0;
            try {
                first.createFile(QStringLiteral("nowy"));
                result |= 8;
            } catch (const InOutError&) {
            }
            try {
                PrivateTemporaryFolder third(QStringLiteral("podglad"));
                result |= 16;
            } catch (const InOutError&) {
            }
        } catch (...) {
            result |= 32;
        }
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(entries(), QStringList{});
}

// A folder whose process is gone (its id unused, or used by a later process)
// is removed at a start; a living process's folder, other names, other
// users' folders and links are left alone.
TEST_F(PrivateTemporaryFolderTest, AStartRemovesTheFoldersOfProcessesThatAreGone) {
    PrivateTemporaryFolder own(QStringLiteral("podglad"));
    const QString ownName = QFileInfo(own.path()).fileName();
    const QString started = OwnStartTime(ownName);
    ASSERT_FALSE(started.isEmpty());

    // A process id that nobody has now: a child that has ended.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);

    const QString dead = QStringLiteral("obroty-podglad-%1-%2-Ab12Cd").arg(gone).arg(started);
    const QString reused =
        QStringLiteral("obroty-podglad-%1-%2-Ab12Cd").arg(::getpid()).arg(started.toLongLong() + 1);
    const QString foreignName = QStringLiteral("obroty-cli-Ab12Cd");
    const QString aLink = QStringLiteral("obroty-podglad-%1-%2-Zz99Yy").arg(gone).arg(started);
    for (const QString& name : {dead, reused, foreignName}) {
        QDir(root_.path()).mkpath(name + QStringLiteral("/w"));
        test::WriteFile(
            root_.path() + QLatin1Char('/') + name + QStringLiteral("/w/podglad.tavrin"), "kopia");
    }
    QDir(root_.path()).mkpath(QStringLiteral("cel"));
    test::WriteFile(root_.path() + QStringLiteral("/cel/plik"), "x");
    ASSERT_EQ(
        ::symlink("cel", QFile::encodeName(root_.path() + QLatin1Char('/') + aLink).constData()),
        0);
    QStringList expected{aLink, QStringLiteral("cel"), foreignName, ownName};
    if (::geteuid() == 0) {
        // Another user's folder under a gone process's name.
        const QString otherUser =
            QStringLiteral("obroty-podglad-%1-%2-Xx11Xx").arg(gone).arg(started);
        QDir(root_.path()).mkdir(otherUser);
        ASSERT_EQ(
            ::chown(QFile::encodeName(root_.path() + QLatin1Char('/') + otherUser).constData(),
                    4321, 4321),
            0);
        expected << otherUser;
    }

    RemoveAbandonedTemporaryFolders();

    expected.sort();
    EXPECT_EQ(entries(), expected);
    EXPECT_TRUE(QFileInfo::exists(root_.path() + QStringLiteral("/cel/plik")));
}

}  // namespace
}  // namespace obroty
