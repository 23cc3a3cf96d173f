/*
 * Tests the program's per-user folders against a temporary home: where the configuration folder,
 * settings file, executable folder and documents folder lie, how the data subfolder is chosen from
 * the executable's file name, and what LoadDefaultPath reads from the settings file. Each case
 * gets a fresh TemporaryHome. SetUp puts the data subfolder back to the program's own, so a
 * subfolder chosen in one case does not carry into the next. Several cases also check that loading
 * the default path leaves the current working folder where it was.
 */
#include "settings/user_folders.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include "qt_printing.h"
#include "settings/default_path.h"
#include "temporary_home.h"
#include "test_files.h"

namespace obroty {
namespace {

using test::WriteFile;

// Every entry below a folder, relative to it, sorted.
QStringList EntriesBelow(const QString& folder) {
    QStringList entries;
    // Hidden is needed because .config starts with a dot. NoDotAndDotDot keeps . and .. out, so
    // only real entries are listed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries << QDir(folder).relativeFilePath(it.next());
    }
    // Sorting makes the comparison independent of the order in which the file system returns
    // entries.
    entries.sort();
    return entries;
}

class UserFoldersTest : public ::testing::Test {
protected:
    // InitDataSubfolder in other cases changes the data subfolder, so each case starts again from
    // the program's own one.
    void SetUp() override { SetDataSubfolder(ProgramDataSubfolder()); }

    // A member, so a fresh temporary home exists for every case and goes away with the fixture.
    test::TemporaryHome home;
};

// At first start only the configuration levels are made; the projects folder under Documents is
// named as DefaultPath but not created.
TEST_F(UserFoldersTest, FirstStartCreatesBothLevelsAndNothingElse) {
    const QString before = QDir::currentPath();

    LoadDefaultPath();

    EXPECT_EQ(EntriesBelow(home.home()),
              (QStringList{".config", ".config/VELDRA NX", ".config/VELDRA NX/Tavrin_FB"}));
    EXPECT_EQ(DefaultPath(), home.home() + "/Documents/TAVRIN FB Projekty");
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST_F(UserFoldersTest, FoldersOfTheProgram) {
    // Putting the executable inside the home makes ExeFolder predictable; DocumentsFolder only
    // names the folder and does not create it.
    OverrideExecutablePath(home.home() + "/bin/obroty");

    EXPECT_EQ(RoamingAppDataFolder(), home.configHome() + "/");
    EXPECT_EQ(UserDataFolder(), home.programFolder());
    EXPECT_EQ(SettingsFileName(), home.programFolder() + "obroty.ini");
    EXPECT_EQ(ExeFolder(), home.home() + "/bin/");
    EXPECT_EQ(DocumentsFolder(), home.home() + "/Documents");
    EXPECT_FALSE(QFileInfo::exists(home.home() + "/Documents"));
}

TEST_F(UserFoldersTest, ExeFolderOfTheRunningProgram) {
    EXPECT_EQ(ExeFolder(), QCoreApplication::applicationDirPath() + "/");
}

TEST_F(UserFoldersTest, SettingsFileLosesOnlyTheLastExtension) {
    // With obroty.v2.bin only .bin is replaced by .ini, so the inner dot of the base name stays.
    OverrideExecutablePath("/opt/x/obroty.v2.bin");
    EXPECT_EQ(SettingsFileName(), home.programFolder() + "obroty.v2.ini");
}

TEST_F(UserFoldersTest, ProjectsFolderBelowADocumentsRootGetsOneSeparator) {
    struct Case {
        QByteArray documentsEntry;
        QString expected;
    };
    // A documents root of / must give /TAVRIN FB Projekty, not //TAVRIN FB Projekty; a trailing
    // slash after $HOME/Dokumenty must not be doubled either.
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"/\"\n", "/TAVRIN FB Projekty"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumenty/\"\n", home.home() + "/Dokumenty/TAVRIN FB Projekty"},
    };
    for (const Case& c : cases) {
        // Each pass overwrites user-dirs.dirs, so a case reads only its own entry.
        WriteFile(home.configHome() + "/user-dirs.dirs", c.documentsEntry);
        EXPECT_EQ(DefaultProjectsFolder(), c.expected) << c.documentsEntry.toStdString();
    }
}

TEST_F(UserFoldersTest, FolderThatCannotBeCreatedIsUsedAllTheSame) {
    // A plain file named plik sits where a folder is needed, so nothing below plik/cfg can be
    // made; the names are still returned and used.
    WriteFile(home.home() + "/plik", "x");
    qputenv("XDG_CONFIG_HOME", (home.home() + "/plik/cfg").toUtf8());

    EXPECT_EQ(UserDataFolder(), home.home() + "/plik/cfg/VELDRA NX/Tavrin_FB/");
    LoadDefaultPath();
    EXPECT_EQ(DefaultPath(), home.home() + "/Documents/TAVRIN FB Projekty");
}

TEST_F(UserFoldersTest, StartUpSubfolderFollowsTheExecutableName) {
    struct Case {
        const char* executable;
        const char* subfolder;
    };
    // Only the last path component counts, and it loses its last extension only; certain names map
    // to the shared Tavrin subfolder instead.
    const Case cases[] = {
        {"/opt/obroty", "VELDRA NX/obroty"},
        {"/opt/Obroty.Nowe.exe", "VELDRA NX/Obroty.Nowe"},
        {"/opt/tavrin_obroty", "VELDRA NX/Tavrin"},
        {"/opt/MojDraVoLiN.exe", "VELDRA NX/Tavrin"},
        {"/opt/x-pelskaro-y", "VELDRA NX/Tavrin"},
        {"/opt/tavrin/obroty", "VELDRA NX/obroty"},  // only the file name counts
        {"/opt/TAVRI.N", "VELDRA NX/TAVRI"},
    };
    for (const Case& c : cases) {
        OverrideExecutablePath(QString::fromUtf8(c.executable));
        InitDataSubfolder();
        EXPECT_EQ(DataSubfolder().toStdString(), c.subfolder) << c.executable;
        // IsProductFamilyExe must agree with the subfolder choice: it is true exactly when the
        // subfolder ends in /Tavrin.
        EXPECT_EQ(IsProductFamilyExe(), QString::fromUtf8(c.subfolder).endsWith("/Tavrin"))
            << c.executable;
    }
}

// Settings files and what LoadDefaultPath makes of them.
class LoadDefaultPathTest : public UserFoldersTest {
protected:
    void WriteSettings(const QByteArray& content) {
        // A fresh home lacks the program folder that holds the settings file, so the folder is
        // made first.
        QDir().mkpath(home.programFolder());
        WriteFile(SettingsFileName(), content);
    }
};

TEST_F(LoadDefaultPathTest, EmptyValueGivesEmptyPathAndKeepsTheCurrentFolder) {
    WriteSettings("[DATABASE]\nDEFAULTPATH=\n");
    const QString before = QDir::currentPath();

    LoadDefaultPath();

    EXPECT_EQ(DefaultPath(), QString());
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST_F(LoadDefaultPathTest, MissingFolderIsKeptButNotEntered) {
    WriteSettings("[DATABASE]\nDEFAULTPATH=" + home.home().toUtf8() + "/nie ma\n");
    const QString before = QDir::currentPath();

    LoadDefaultPath();

    EXPECT_EQ(DefaultPath(), home.home() + "/nie ma");
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST_F(LoadDefaultPathTest, ExistingFolderIsKeptAsWrittenAndNeverEntered) {
    // Both spellings exist: the one written is the one kept.
    const QString folder = home.home() + "/Projekty Łódź";
    QDir().mkpath(folder);
    QDir().mkpath(home.home() + "/PROJEKTY ŁÓDŹ");
    // Mixed-case section and key, spaces around = and a quoted value with a trailing slash: the
    // slash is kept as written.
    WriteSettings("[Database]\ndefaultpath = \"" + folder.toUtf8() + "/\"\n");
    const QString before = QDir::currentPath();

    LoadDefaultPath();

    EXPECT_EQ(DefaultPath(), folder + "/");
    EXPECT_EQ(QDir::currentPath(), before) << "a relative name given at the start keeps its file";
}

TEST_F(LoadDefaultPathTest, SettingsFileIsNamedAfterTheExecutable) {
    OverrideExecutablePath("/opt/x/narzedzie.bin");
    QDir().mkpath(home.home() + "/a");
    WriteSettings("[DATABASE]\nDEFAULTPATH=" + home.home().toUtf8() + "/a\n");
    // Stops the case if the file did not land at narzedzie.ini, since the rest would then only
    // test the fallback.
    ASSERT_TRUE(QFileInfo::exists(home.programFolder() + "narzedzie.ini"));

    LoadDefaultPath();

    EXPECT_EQ(DefaultPath(), home.home() + "/a");
}

}  // namespace
}  // namespace obroty
