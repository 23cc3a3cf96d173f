// Which file a name means: a name given on the command line is the file in the
// folder the program was started from, a relative name typed into the file
// box later is the file in the default folder, and the program never changes
// its current folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "main_window_fixture.h"
#include "numbers/widgets/floatedit.h"
#include "settings/default_path.h"
#include "settings/user_folders.h"

namespace obroty {
namespace {

using test::MainWindowTest;
using test::ReadRunTables;
using test::RunTables;

class StartNamesTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        startFolder = path(QStringLiteral("start"));
        defaultFolder = path(QStringLiteral("domyslny"));
        ASSERT_TRUE(QDir().mkpath(startFolder));
        ASSERT_TRUE(QDir().mkpath(defaultFolder));
        // The settings file of this program (named after the executable).
        SetDataSubfolder(ProgramDataSubfolder());
        ASSERT_TRUE(QDir().mkpath(UserDataFolder()));
        QFile settings(SettingsFileName());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[DATABASE]\nDEFAULTPATH=" + QFile::encodeName(defaultFolder) + "\n");
        settings.close();
        ASSERT_TRUE(QDir::setCurrent(startFolder));
    }

    // Runs dX = 1 on what the file box names.
    void run(TfrmZamiana& w) {
        w.xed->setText(QStringLiteral("1"));
        boxes.answers = {BoxResultYes};
        w.Obrocbtn->click();
    }

    QString startFolder;
    QString defaultFolder;
};

TEST_F(StartNamesTest, AStartNameIsTheStartFoldersFileATypedOneTheDefaultFolders) {
    const QString here = project(QStringLiteral("start/p.tavrin"));
    const QString there = project(QStringLiteral("domyslny/p.tavrin"));
    const QString typed = project(QStringLiteral("domyslny/q.tavrin"));
    const RunTables hereBefore = ReadRunTables(here);
    const RunTables thereBefore = ReadRunTables(there);
    const RunTables typedBefore = ReadRunTables(typed);

    TfrmZamiana& w = open({QStringLiteral("p.tavrin")});
    EXPECT_EQ(DefaultPath(), defaultFolder);
    EXPECT_EQ(QDir::currentPath(), startFolder) << "the program stays in its start folder";
    EXPECT_EQ(w.fnEd->text(), here);
    run(w);
    EXPECT_NE(ReadRunTables(here), hereBefore) << "the file named at the start is moved";
    EXPECT_EQ(ReadRunTables(there), thereBefore) << "the default folder's file is not";
    EXPECT_EQ(w.History(), QStringList{here});

    // Typed later: taken in the default folder, as the user has been told.
    w.fnEd->setText(QStringLiteral("q.tavrin"));
    w.fnEdExit();
    EXPECT_EQ(summaryLines(), (QStringList{test::StandardSiteName(), "3 emitorów"}));
    run(w);
    EXPECT_NE(ReadRunTables(typed), typedBefore);
    EXPECT_EQ(w.History(), (QStringList{here, typed}));

    // A typed name that names no file is still the default folder's.
    w.fnEd->setText(QStringLiteral("\"nie ma.tavrin\""));
    boxes.asked.clear();
    run(w);
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_EQ(boxes.asked[0].text,
              QStringLiteral("Nie znaleziono pliku: ") +
                  QDir(defaultFolder).filePath(QStringLiteral("nie ma.tavrin")));
    EXPECT_EQ(QDir::currentPath(), startFolder);
}

// A server's name is no file here: it goes to the engine as it was given, at
// the start and typed alike; a name the run refuses is refused as given.
TEST_F(StartNamesTest, ServerNamesAndRefusedNamesStayAsGiven) {
    for (const QString& name :
         {QStringLiteral("serwer:alias"), QStringLiteral("localhost:/srv/p.tavrin"),
          QStringLiteral("127.0.0.1/3050:/srv/p.tavrin"), QStringLiteral(" p.tavrin")}) {
        TfrmZamiana& w = open({name});
        EXPECT_EQ(w.fnEd->text(), name);
        EXPECT_EQ(w.ProjectName(), name);
        close();
    }
    // A local file whose name reads like a server's is that file.
    const QString local = notADatabase(QStringLiteral("start/a:b.tavrin"));
    TfrmZamiana& w = open({QStringLiteral("a:b.tavrin")});
    EXPECT_EQ(w.fnEd->text(), local);
}

}  // namespace
}  // namespace obroty
