#include "settings/atomic_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qt_printing.h"
#include "settings/file_operations.h"
#include "test_files.h"
#include "unprivileged_run.h"

namespace obroty {
namespace {

using test::ReadFile;
using test::WriteFile;

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        WriteFile(path("p.tavrin"), "projekt");
        WriteFile(path("inny"), "inny plik");
        project_ = IdentityOfFile(path("p.tavrin"));
        ASSERT_TRUE(project_);
    }

    QString path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
    QStringList entries() const {
        return QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    }
    void link(const char* to, const QString& name) const {
        ASSERT_EQ(::symlink(to, QFile::encodeName(path(name)).constData()), 0);
    }
    static mode_t ModeOf(const QString& file) {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(file).constData(), &info), 0);
        return info.st_mode;
    }
    // The kind of what stands at path (not followed), 0 for nothing.
    static mode_t KindOf(const QString& file) {
        struct stat info {};
        return ::lstat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
    }
    NewFileOptions protectingTheProject() const {
        NewFileOptions options;
        options.protectedFile = project_;
        return options;
    }

    QTemporaryDir dir_;
    std::optional<FileIdentity> project_;
};

// What stands at the target's name decides: a file the user may write and a
// link (whatever it leads to, unless the project) are replaced; the project by
// any name, a read-only file, a folder, a pipe or device (never replaced by a
// file) and a missing folder are refused before anything is written, with the
// target and the project left as they were.
TEST_F(AtomicFileTest, WhatStandsAtTheTargetIsReplacedOrRefused) {
    ASSERT_EQ(::link(QFile::encodeName(path("p.tavrin")).constData(),
                     QFile::encodeName(path("twardy")).constData()),
              0);
    WriteFile(path("stary"), "stara treść, dłuższa niż nowa");
    WriteFile(path("tylko-odczyt"), "chroniony");
    ASSERT_EQ(::chmod(QFile::encodeName(path("tylko-odczyt")).constData(), 0444), 0);
    QDir(dir_.path()).mkdir(QStringLiteral("folder"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("kolejka")).constData(), 0600), 0);
    struct Case {
        QString name;
        QString linkTo;       // made a link to this first, when given
        const char* refusal;  // nullptr: the new file takes the name
    };
    const Case cases[] = {
        {"nowy", {}, nullptr},
        {"stary", {}, nullptr},
        {"do-innego", "inny", nullptr},
        {"wiszacy", "nie-ma-takiego", nullptr},
        {"p.tavrin", {}, "plik projektu"},
        {"twardy", {}, "plik projektu"},
        {"do-projektu", "p.tavrin", "plik projektu"},
        {"do-projektu-sciezka", path("p.tavrin"), "plik projektu"},
        {"tylko-odczyt", {}, "tylko do odczytu"},
        {"folder", {}, "jest folderem"},
        {"kolejka", {}, "nie jest zwykłym plikiem"},  // a device the same
        {"brak/nowy", {}, "nie ma folderu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (!c.linkTo.isEmpty()) {
            link(QFile::encodeName(c.linkTo).constData(), c.name);
        }
        const QStringList before = entries();
        const mode_t kind = KindOf(path(c.name));
        // Reading a pipe would wait for a writer.
        const QByteArray old = kind == S_IFIFO ? QByteArray() : ReadFile(path(c.name));
        try {
            WriteFileAtomically(path(c.name), "nowa treść", protectingTheProject());
            EXPECT_EQ(c.refusal, nullptr) << "written";
            EXPECT_TRUE(S_ISREG(ModeOf(path(c.name)))) << "a regular file, not a link";
            EXPECT_EQ(ReadFile(path(c.name)), "nowa treść");
        } catch (const InOutError& error) {
            ASSERT_NE(c.refusal, nullptr) << error.what();
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QString::fromUtf8(c.refusal)))
                << error.what();
            EXPECT_EQ(KindOf(path(c.name)), kind);
            if (kind != S_IFIFO) {
                EXPECT_EQ(ReadFile(path(c.name)), old);
            }
            EXPECT_EQ(entries(), before) << "nothing left behind";
        }
        EXPECT_EQ(ReadFile(path("p.tavrin")), "projekt");
        EXPECT_EQ(ReadFile(path("inny")), "inny plik");
    }
    EXPECT_EQ(entries(), (QStringList{"do-innego", "do-projektu", "do-projektu-sciezka", "folder",
                                      "inny", "kolejka", "nowy", "p.tavrin", "stary", "twardy",
                                      "tylko-odczyt", "wiszacy"}));
}

// The check alone says the same before anything is read or written.
TEST_F(AtomicFileTest, TheCheckRefusesAsTheWriterDoes) {
    link("p.tavrin", QStringLiteral("obraz.svg"));
    EXPECT_THROW(CheckNewFileTarget(path("obraz.svg"), protectingTheProject()), InOutError);
    EXPECT_THROW(CheckNewFileTarget(path("p.tavrin"), protectingTheProject()), InOutError);
    EXPECT_NO_THROW(CheckNewFileTarget(path("obraz.svg")));
    EXPECT_NO_THROW(CheckNewFileTarget(path("nowy.png"), protectingTheProject()));
    EXPECT_THROW(CheckNewFileTarget(path("brak/nowy.png")), InOutError);
    EXPECT_EQ(entries(), (QStringList{"inny", "obraz.svg", "p.tavrin"}));
}

// Permission bits: the umask's share for an ordinary file and for bits asked
// for, none for exact bits; never more than asked.
TEST_F(AtomicFileTest, PermissionsFollowTheOptionsAndTheUmask) {
    struct Case {
        mode_t umask;
        mode_t asked;
        bool exact;
        mode_t expected;
    };
    const Case cases[] = {
        {022, 0666, false, 0644}, {077, 0666, false, 0600}, {022, 0600, false, 0600},
        {022, 0640, false, 0640}, {077, 0640, true, 0640},  {0, 0444, true, 0444},
        {0, 0777, true, 0666},  // never an execute bit
    };
    const mode_t saved = ::umask(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.umask << " " << c.asked << " " << c.exact);
        ::umask(c.umask);
        QFile::remove(path("plik"));
        NewFileOptions options;
        options.permissions = c.asked;
        options.exactPermissions = c.exact;
        WriteFileAtomically(path("plik"), "x", options);
        EXPECT_EQ(ModeOf(path("plik")) & 07777, c.expected);
    }
    ::umask(saved);
    // A project's own bits, and 0600 for what is no local file.
    ASSERT_EQ(::chmod(QFile::encodeName(path("p.tavrin")).constData(), 04750), 0);
    EXPECT_EQ(PermissionsFollowingProject(path("p.tavrin")), mode_t(0640));
    EXPECT_EQ(PermissionsFollowingProject(QStringLiteral("serwer:/srv/p.tavrin")), mode_t(0600));
    EXPECT_EQ(PermissionsFollowingProject(dir_.path()), mode_t(0600));
}

// Something put at the target while the data is written is looked at again
// before the rename: a link to the project put there meanwhile is not replaced,
// and the temporary goes.
TEST_F(AtomicFileTest, TheTargetIsCheckedAgainBeforeTheRename) {
    AtomicFile file(path("obraz.png"), protectingTheProject());
    file.write("obraz");
    link("p.tavrin", QStringLiteral("obraz.png"));
    EXPECT_THROW(file.commit(), InOutError);
    EXPECT_EQ(ReadFile(path("p.tavrin")), "projekt");
    EXPECT_TRUE(QFileInfo(path("obraz.png")).isSymLink());
    EXPECT_EQ(entries(), (QStringList{"inny", "obraz.png", "p.tavrin"}));
}

// Written through Qt's device and left uncommitted: nothing shows, then or after.
TEST_F(AtomicFileTest, AnUncommittedFileLeavesNothing) {
    WriteFile(path("stary"), "stary");
    {
        AtomicFile file(path("stary"));
        file.device().write("nowy");
        file.write(QByteArray(100000, 'x'));
    }
    EXPECT_EQ(ReadFile(path("stary")), "stary");
    EXPECT_EQ(entries(), (QStringList{"inny", "p.tavrin", "stary"}));

    AtomicFile file(path("stary"));
    file.device().write("nowy ");
    file.write("i dalej");
    file.commit();
    EXPECT_EQ(ReadFile(path("stary")), "nowy i dalej");
}

// A process killed in the middle of writing leaves the old file and nothing
// else: the data had no name yet.
TEST_F(AtomicFileTest, AKilledWriterLeavesTheOldFileAndNothingElse) {
    WriteFile(path("p.tavrin.bak"), "dobra stara kopia");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            AtomicFile file(path("p.tavrin.bak"));
            file.write(QByteArray(1 << 20, 'n'));
            (void)!::write(ready[1], "w", 1);
            ::pause();  // killed here
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(ready[1]);
    char written = 0;
    ASSERT_EQ(::read(ready[0], &written, 1), 1) << "the child could not write";
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFile(path("p.tavrin.bak")), "dobra stara kopia");
    EXPECT_EQ(entries(), (QStringList{"inny", "p.tavrin", "p.tavrin.bak"}));
}

TEST_F(AtomicFileTest, AFolderTheUserMayNotChangeIsRefusedBeforeWriting) {
    if (test::RanAsUnprivilegedUser()) {
        return;
    }
    QDir(dir_.path()).mkdir(QStringLiteral("zamkniety"));
    WriteFile(path("zamkniety/plik"), "stary");
    ASSERT_EQ(::chmod(QFile::encodeName(path("zamkniety")).constData(), 0555), 0);
    EXPECT_THROW(CheckNewFileTarget(path("zamkniety/plik")), InOutError);
    EXPECT_THROW(WriteFileAtomically(path("zamkniety/plik"), "nowy"), InOutError);
    EXPECT_EQ(ReadFile(path("zamkniety/plik")), "stary");
    ::chmod(QFile::encodeName(path("zamkniety")).constData(), 0755);
}

}  // namespace
}  // namespace obroty
