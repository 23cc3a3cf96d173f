#include "transform/project_backup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "project_fixture.h"
#include "recording_host.h"
#include "settings/file_operations.h"
#include "test_files.h"
#include "transform/transformation_run.h"

using namespace obroty;
using namespace obroty::test;

namespace {

mode_t ModeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode;
}

class ProjectBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        project_ = dir_.filePath(QStringLiteral("projekt.tavrin"));
        backup_ = BackupPathFor(project_);
        CreateProject(project_, StandardProject());
        original_ = ReadFile(project_);
    }
    void makeBackupALinkTo(const char* target) const {
        ASSERT_EQ(::symlink(target, QFile::encodeName(backup_).constData()), 0);
    }

    QTemporaryDir dir_;
    QString project_;
    QString backup_;
    QByteArray original_;
};

// A backup the user may not replace, a backup name that leads to the project
// and a project someone else has open: no backup, the reason in Polish, and
// everything left as it was.
TEST_F(ProjectBackupTest, WhatMayNotBeReplacedIsNotAndTheReasonIsGiven) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        QString inReason;
    };
    std::optional<LockedFile> otherProgram;
    const Case cases[] = {
        {"a read-only older backup",
         [&] {
             WriteFile(backup_, "starsza kopia");
             ASSERT_EQ(::chmod(QFile::encodeName(backup_).constData(), 0444), 0);
         },
         QStringLiteral("tylko do odczytu")},
        {"a link to the project", [&] { makeBackupALinkTo("projekt.tavrin"); },
         QStringLiteral("plik projektu")},
        {"the project open elsewhere",
         [&] {
             WriteFile(backup_, "starsza kopia");
             otherProgram.emplace(project_, LockedFile::Lock::Shared);
             ASSERT_EQ(otherProgram->error(), 0);
         },
         QStringLiteral("otwarty w innym programie")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(backup_);
        otherProgram.reset();
        c.prepare();
        const QByteArray before = ReadFile(backup_);
        const mode_t mode = ModeOf(backup_);
        QString reason;
        EXPECT_FALSE(BackUpProject(project_, &reason));
        EXPECT_TRUE(reason.contains(c.inReason)) << reason.toStdString();
        EXPECT_EQ(ReadFile(backup_), before);
        EXPECT_EQ(ModeOf(backup_), mode);
        EXPECT_EQ(ReadFile(project_), original_);
        EXPECT_EQ(
            QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"projekt.tavrin", "projekt.tavrin.bak"}));
    }
}

// A link at the backup's name is replaced by the backup, not written through;
// the backup keeps the project's permissions, a private project's too.
TEST_F(ProjectBackupTest, TheBackupIsANewFileWithTheProjectsPermissions) {
    WriteFile(dir_.filePath(QStringLiteral("inny")), "inny plik");
    makeBackupALinkTo("inny");
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664)}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        ASSERT_EQ(::chmod(QFile::encodeName(project_).constData(), mode), 0);
        QString reason;
        ASSERT_TRUE(BackUpProject(project_, &reason)) << reason.toStdString();
        EXPECT_TRUE(S_ISREG(ModeOf(backup_)));
        EXPECT_EQ(ModeOf(backup_) & 07777, mode);
        EXPECT_EQ(ReadFile(backup_), original_);
    }
    EXPECT_EQ(ReadFile(dir_.filePath(QStringLiteral("inny"))), "inny plik");
}

// In a run, a backup that cannot replace a read-only older one asks the
// backup question with the reason; the older backup and the project stay.
TEST_F(ProjectBackupTest, ARunAsksWhenAReadOnlyBackupCannotBeReplaced) {
    WriteFile(backup_, "starsza kopia");
    ASSERT_EQ(::chmod(QFile::encodeName(backup_).constData(), 0444), 0);
    const Rows before = ReadRows(project_, QStringLiteral("PUNKTY"), QStringLiteral("ID"));
    RecordingHost host;
    host.fileBox = project_;
    host.backup = true;
    host.dx = 1;
    // "Tak" to the confirmation, then "Nie" to the backup question.
    host.answers = {true, false};
    Connection connection({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
    TransformationRun(host, connection, {}).execute();
    const QStringList questions =
        host.events.filter(QStringLiteral("Nie udało się utworzyc kopii"));
    ASSERT_EQ(questions.size(), 1) << host.events.join('\n').toStdString();
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("confirm, default No: ")))
        << questions[0].toStdString();
    EXPECT_TRUE(questions[0].contains(QStringLiteral("tylko do odczytu")));
    EXPECT_EQ(ReadFile(backup_), "starsza kopia");
    EXPECT_EQ(ReadRows(project_, QStringLiteral("PUNKTY"), QStringLiteral("ID")), before);
}

}  // namespace
