#include "settings/file_operations.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qt_printing.h"
#include "temporary_home.h"
#include "test_files.h"

namespace obroty {
namespace {

using test::ReadFile;
using test::WriteFile;

QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char& b : bytes) {
        b = char(generator.bounded(256));
    }
    return bytes;
}

struct stat StatOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info;
}

void SetTimes(const QString& path, time_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds - 3600, 1}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Copies through one open of the source, as the backup does.
bool CopyByName(const QString& source, const QString& target, QString* failure = nullptr) {
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (failure != nullptr) {
            *failure = SystemErrorText(errno);
        }
        return false;
    }
    const bool copied = CopyFileTo(fd, target, failure);
    ::close(fd);
    return copied;
}

class FileOperationsTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return home.home() + "/" + name; }
    QStringList entries() const {
        return QDir(home.home())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    }

    test::TemporaryHome home;
};

TEST_F(FileOperationsTest, CopyCreatesAndReplacesTheTarget) {
    // Larger than one copy chunk, and the old target larger than the new one.
    const QByteArray first = RandomBytes(3 * 1024 * 1024 + 17);
    const QByteArray second = RandomBytes(1000);
    WriteFile(path("a.tavrin"), first);
    WriteFile(path("b.tavrin"), second);

    ASSERT_TRUE(CopyByName(path("a.tavrin"), path("a.tavrin.bak")));
    EXPECT_EQ(ReadFile(path("a.tavrin.bak")), first);

    ASSERT_TRUE(CopyByName(path("b.tavrin"), path("a.tavrin.bak")));
    EXPECT_EQ(ReadFile(path("a.tavrin.bak")), second);
    EXPECT_EQ(QDir(home.home()).entryList(QDir::Files),
              (QStringList{"a.tavrin", "a.tavrin.bak", "b.tavrin"}));
}

TEST_F(FileOperationsTest, FailedCopyLeavesTheOldTargetAndNoLeftovers) {
    WriteFile(path("a.tavrin.bak"), "dobra stara kopia");
    WriteFile(path("plik"), "x");
    struct Case {
        QString source;
        QString target;
    };
    const Case cases[] = {
        // Opens, then fails on the first read: a copy that truncated the target
        // before reading would lose the old backup here.
        {"/proc/self/mem", path("a.tavrin.bak")},  {path("nie ma.tavrin"), path("a.tavrin.bak")},
        {home.home(), path("a.tavrin.bak")},  // a folder is no file to copy
        {path("plik"), path("brak/a.tavrin.bak")}, {path("plik"), path("plik/a.tavrin.bak")},
    };
    for (const Case& c : cases) {
        QString failure;
        EXPECT_FALSE(CopyByName(c.source, c.target, &failure)) << c.source.toStdString();
        // The reason says what the system refused.
        EXPECT_FALSE(failure.isEmpty()) << c.source.toStdString();
        EXPECT_EQ(ReadFile(path("a.tavrin.bak")), "dobra stara kopia") << c.source.toStdString();
        EXPECT_EQ(entries(), (QStringList{".config", "a.tavrin.bak", "plik"}))
            << c.source.toStdString();
    }
    // A folder where the copy should go stays a folder, with nothing left beside it.
    QDir().mkpath(path("folder.tavrin.bak/w"));
    QString failure;
    EXPECT_FALSE(CopyByName(path("plik"), path("folder.tavrin.bak"), &failure));
    EXPECT_NE(failure.indexOf(QStringLiteral("to jest folder")), -1) << failure.toStdString();
    EXPECT_TRUE(QFileInfo(path("folder.tavrin.bak/w")).isDir());
    EXPECT_EQ(entries(), (QStringList{".config", "a.tavrin.bak", "folder.tavrin.bak", "plik"}));
}

TEST_F(FileOperationsTest, CopyKeepsPermissionsOwnerAndTimes) {
    struct Case {
        mode_t project;
        mode_t oldBackup;  // 0: none yet
    };
    // A private project over a more open old backup, an executable bit, a
    // read-only project: the copy always ends with the project's read and
    // write bits (never an execute or set-id bit).
    const Case cases[] = {{0600, 0644}, {0640, 0600}, {04751, 0}, {0444, 0600}, {0600, 0}};
    const bool root = geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.project << " over " << c.oldBackup);
        QFile::remove(path("p.tavrin"));
        QFile::remove(path("p.tavrin.bak"));
        WriteFile(path("p.tavrin"), RandomBytes(70000));
        if (c.oldBackup != 0) {
            WriteFile(path("p.tavrin.bak"), "stara");
            ASSERT_EQ(::chmod(QFile::encodeName(path("p.tavrin.bak")).constData(), c.oldBackup), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(path("p.tavrin")).constData(), c.project), 0);
        if (root) {
            // Only a privileged process can give the copy another owner.
            ASSERT_EQ(::chown(QFile::encodeName(path("p.tavrin")).constData(), 4321, 4322), 0);
        }
        SetTimes(path("p.tavrin"), 981173106, 123456789);
        const struct stat source = StatOf(path("p.tavrin"));

        QString failure;
        ASSERT_TRUE(CopyByName(path("p.tavrin"), path("p.tavrin.bak"), &failure))
            << failure.toStdString();

        const struct stat copy = StatOf(path("p.tavrin.bak"));
        EXPECT_EQ(copy.st_mode & 07777, c.project & 0666);
        EXPECT_EQ(copy.st_mtim.tv_sec, 981173106);
        EXPECT_EQ(copy.st_mtim.tv_nsec, 123456789);
        EXPECT_EQ(copy.st_uid, root ? source.st_uid : geteuid());
        EXPECT_EQ(copy.st_gid, source.st_gid);
        EXPECT_EQ(ReadFile(path("p.tavrin.bak")), ReadFile(path("p.tavrin")));
        // The project itself is left as it was.
        const struct stat after = StatOf(path("p.tavrin"));
        EXPECT_EQ(after.st_mode, source.st_mode);
        EXPECT_EQ(after.st_mtim.tv_sec, source.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
    }
    EXPECT_EQ(entries(), (QStringList{".config", "p.tavrin", "p.tavrin.bak"}));
}

// The lock and the copy use one open: a file put in the project's place after
// the lock was taken is neither copied nor taken for the project, and a
// backup name that leads to the locked file is refused whatever its name now.
TEST_F(FileOperationsTest, TheCopyIsReadThroughTheLockedDescriptor) {
    const QByteArray original = RandomBytes(2 * 1024 * 1024 + 5);
    WriteFile(path("p.tavrin"), original);
    const LockedFile project(path("p.tavrin"), LockedFile::Lock::Exclusive);
    ASSERT_EQ(project.error(), 0);
    // Another engine cannot open the locked file meanwhile.
    const LockedFile other(path("p.tavrin"), LockedFile::Lock::Shared);
    EXPECT_EQ(other.error(), EWOULDBLOCK);
    // The descriptor's offset is not where the copy starts.
    ASSERT_EQ(::lseek(project.handle(), 1000, SEEK_SET), 1000);

    // The name now leads to another file; the locked one lives on as "stary".
    ASSERT_EQ(::rename(QFile::encodeName(path("p.tavrin")).constData(),
                       QFile::encodeName(path("stary")).constData()),
              0);
    WriteFile(path("p.tavrin"), "podmieniony");

    QString failure;
    ASSERT_TRUE(CopyFileTo(project.handle(), path("p.tavrin.bak"), &failure))
        << failure.toStdString();
    EXPECT_EQ(ReadFile(path("p.tavrin.bak")), original);

    ASSERT_EQ(::symlink("stary", QFile::encodeName(path("link.bak")).constData()), 0);
    EXPECT_FALSE(CopyFileTo(project.handle(), path("link.bak"), &failure));
    EXPECT_TRUE(failure.contains(QStringLiteral("plik projektu"))) << failure.toStdString();
    EXPECT_EQ(ReadFile(path("stary")), original);
    EXPECT_EQ(entries(), (QStringList{".config", "link.bak", "p.tavrin", "p.tavrin.bak", "stary"}));
}

// The reasons a copy gives are in Polish, whatever the system's language;
// an error without a text of its own still gives its number.
TEST(SystemErrorTextTest, SaysTheCopysErrorsInPolish) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {ENOSPC, "brak miejsca na dysku"},
        {EACCES, "brak dostępu"},
        {EROFS, "system plików tylko do odczytu"},
        {ENOENT, "nie ma takiego pliku ani folderu"},
        {EWOULDBLOCK, "plik jest zablokowany przez inny program"},
        {EDQUOT, "przekroczony przydział miejsca na dysku"},
        {EXDEV, "plik i cel są na różnych systemach plików"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemErrorText(c.code), QString::fromUtf8(c.text)) << c.code;
    }
    EXPECT_EQ(SystemErrorText(ENOTSUP), QStringLiteral("błąd systemowy nr %1").arg(ENOTSUP));
}

}  // namespace
}  // namespace obroty
