#include "settings/file_operations.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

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

class FileOperationsTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return home.home() + "/" + name; }

    test::TemporaryHome home;
};

TEST_F(FileOperationsTest, CopyCreatesAndReplacesTheTarget) {
    // Larger than one copy chunk, and the old target larger than the new one.
    const QByteArray first = RandomBytes(3 * 1024 * 1024 + 17);
    const QByteArray second = RandomBytes(1000);
    WriteFile(path("a.tavrin"), first);
    WriteFile(path("b.tavrin"), second);

    ASSERT_TRUE(CopyFileTo(path("a.tavrin"), path("a.tavrin.bak")));
    EXPECT_EQ(ReadFile(path("a.tavrin.bak")), first);

    ASSERT_TRUE(CopyFileTo(path("b.tavrin"), path("a.tavrin.bak")));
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
        EXPECT_FALSE(CopyFileTo(c.source, c.target)) << c.source.toStdString();
        EXPECT_EQ(ReadFile(path("a.tavrin.bak")), "dobra stara kopia") << c.source.toStdString();
        EXPECT_EQ(
            QDir(home.home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{".config", "a.tavrin.bak", "plik"}))
            << c.source.toStdString();
    }
}

TEST_F(FileOperationsTest, ChangeToFolderIgnoresOneTrailingSeparatorAndMissingFolders) {
    QDir().mkpath(path("Dane/Małe"));
    const QString before = QDir::currentPath();

    ChangeToFolder(path("nie ma/"));
    EXPECT_EQ(QDir::currentPath(), before);

    ChangeToFolder(path("Dane/Małe/"));
    EXPECT_EQ(QDir::currentPath(), path("Dane/Małe"));

    ChangeToFolder("/");
    EXPECT_EQ(QDir::currentPath(), "/");
}

TEST_F(FileOperationsTest, RefusedChangeIsAnInputOutputError) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may enter any folder";
    }
    QDir().mkpath(path("zamkniety"));
    QFile::setPermissions(path("zamkniety"), QFile::ReadOwner | QFile::WriteOwner);
    const QString before = QDir::currentPath();

    try {
        ChangeToFolder(path("zamkniety"));
        ADD_FAILURE() << "no error";
    } catch (const InOutError& error) {
        EXPECT_EQ(error.code(), EACCES);
        EXPECT_NE(QString::fromUtf8(error.what()).indexOf(path("zamkniety")), -1) << error.what();
    }
    EXPECT_EQ(QDir::currentPath(), before);
    QFile::setPermissions(path("zamkniety"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace
}  // namespace obroty
