/*
 * Tests the command line at three levels: argument parsing alone through ParseCliArguments, whole
 * runs in-process through Cli with captured standard output and error, and runs of the built
 * program as a separate process through QProcess or, when arguments must be raw bytes,
 * posix_spawn. CliRunTest gives each test a newly created standard project in its own temporary
 * folder, along with a TemporaryHome. Tests tell whether anything was written by comparing the
 * project's EMITORY rows or raw bytes before and after a run. Exit statuses are checked against
 * CliDone, CliRefused, CliFailed and CliUsageError, and messages are checked by substrings of the
 * program's Polish texts.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "cli_in_process.h"
#include "project_fixture.h"
#include "settings/user_folders.h"
#include "temporary_home.h"
#include "test_files.h"

using namespace obroty;
using namespace obroty::test;

namespace {

TEST(CliArguments, ValuesScopesAndSwitches) {
    // The arguments cover a decimal comma (1,5), the --name=value form with an exponent, a leading
    // plus with no integer digits, and the Polish scope word; the values are compared as long
    // double.
    const auto parsed = ParseCliArguments({"--dx", "1,5", "--dy=-2.5e1", "--angle", "+.5",
                                           "--scope", "emitory", "--backup", "--yes", "p.tavrin"});
    ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
    EXPECT_EQ(parsed.options->dx, 1.5L);
    EXPECT_EQ(parsed.options->dy, -25.0L);
    EXPECT_EQ(parsed.options->angle, 0.5L);
    EXPECT_EQ(parsed.options->scope, ScopeEmittersOnly);
    EXPECT_TRUE(parsed.options->backup && parsed.options->yes);
    EXPECT_FALSE(parsed.options->dryRun || parsed.options->info);
    EXPECT_EQ(parsed.options->project, QStringLiteral("p.tavrin"));

    const auto defaults = ParseCliArguments({"p.tavrin"});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->dx, 0.0L);
    EXPECT_EQ(defaults.options->scope, ScopeEverything);
    // The scope word is matched regardless of case, as WSZYSTKO shows, and the English and Polish
    // words map to the same scope.
    for (const char* word : {"all", "wszystko", "WSZYSTKO"}) {
        EXPECT_EQ(ParseCliArguments({"--scope", word, "p"}).options->scope, ScopeEverything);
    }
    EXPECT_EQ(ParseCliArguments({"--scope", "emitters", "p"}).options->scope, ScopeEmittersOnly);
    // Finite as an extended value: the run itself refuses what a double cannot hold.
    EXPECT_TRUE(ParseCliArguments({"--angle", "1e999", "p"}).options);
    // --help parses with no project argument.
    EXPECT_TRUE(ParseCliArguments({"--help"}).options->help);
}

TEST(CliArguments, UsageErrors) {
    // Each of these is refused with a non-empty message: no arguments at all; numbers that are
    // empty, partial, grouped by a space, beyond the extended range or not finite; an option
    // missing its value at the end; an unknown scope or option; a value given to a switch; and two
    // project names.
    const QStringList bad[] = {
        {},
        {"--dx", "abc", "p"},
        {"--dx", "", "p"},
        {"--dx", "1.2.3", "p"},
        {"--dx", "12abc", "p"},
        {"--dx", "-", "p"},
        {"--dx", "1 000", "p"},
        {"--dx", "1e99999", "p"},
        {"--dx", "nan", "p"},
        {"--dx", "inf", "p"},
        {"p", "--dx"},
        {"--scope", "half", "p"},
        {"--bogus", "p"},
        {"--yes=1", "p"},
        {"a", "b"},
    };
    for (const QStringList& arguments : bad) {
        const auto parsed = ParseCliArguments(arguments);
        EXPECT_FALSE(parsed.options) << arguments.join(' ').toStdString();
        EXPECT_FALSE(parsed.error.isEmpty());
    }
}

TEST(CliArguments, DoubleDashEndsTheOptionsAndNamesAreTakenAsGiven) {
    struct Case {
        QStringList arguments;
        QString project;  // empty: a usage error
    };
    // After --, everything is taken as the project name, even --yes or a second --, and quotes
    // stay part of the name. No name or two names after -- fail, and so does a name after an
    // earlier stray argument. A dash-led name without -- is read as an option and refused.
    const Case cases[] = {
        {{"--dx", "1", "--", "-x.tavrin"}, "-x.tavrin"},
        {{"--", "--yes"}, "--yes"},
        {{"--", "--"}, "--"},
        {{"--yes", "--", "p.tavrin"}, "p.tavrin"},
        {{"q\"1.tavrin"}, "q\"1.tavrin"},
        {{"\"a b.tavrin\""}, "\"a b.tavrin\""},
        {{"--"}, ""},
        {{"--", "a", "b"}, ""},
        {{"a", "--", "b"}, ""},
        {{"-x.tavrin"}, ""},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseCliArguments(c.arguments);
        if (c.project.isEmpty()) {
            EXPECT_FALSE(parsed.options) << c.arguments.join(' ').toStdString();
        } else {
            ASSERT_TRUE(parsed.options) << c.arguments.join(' ').toStdString();
            EXPECT_EQ(parsed.options->project, c.project);
        }
    }
    const auto afterDash = ParseCliArguments({"--", "--yes"});
    // Here --yes is the project name, so the switch itself stays off.
    EXPECT_FALSE(afterDash.options->yes);
}

TEST(CliArguments, PlotFileAndSize) {
    auto parsed = ParseCliArguments({"--plot", "obraz.PNG", "--angle", "30", "p.tavrin"});
    ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
    EXPECT_EQ(parsed.options->plotPath, QStringLiteral("obraz.PNG"));
    // With no --plot-size, the picture is 1600x1000.
    EXPECT_EQ(parsed.options->plotSize, QSize(1600, 1000));
    parsed = ParseCliArguments({"--plot=a/b.svg", "--plot-size", "640x480", "p"});
    ASSERT_TRUE(parsed.options) << parsed.error.toStdString();
    EXPECT_EQ(parsed.options->plotSize, QSize(640, 480));
    // The --plot=path form is recognized too.
    EXPECT_TRUE(CliArgumentsAskForPlot({"--dx", "1", "--plot=x.png", "p"}));
    EXPECT_FALSE(CliArgumentsAskForPlot({"--dx", "1", "p"}));
    EXPECT_TRUE(CliUsageText().contains(QStringLiteral("--plot-size")));

    // These are refused at parse time: a .jpg or no extension (the upper-case .PNG above is
    // accepted), a missing or empty path, --plot-size without --plot, a size with no height, a
    // size of 10x600 or 800x99999, and --plot combined with --info or --backup.
    const QStringList bad[] = {
        {"--plot", "obraz.jpg", "p"},
        {"--plot", "obraz", "p"},
        {"p", "--plot"},
        {"--plot", "", "p"},
        {"--plot-size", "800x600", "p"},
        {"--plot", "a.png", "--plot-size", "800", "p"},
        {"--plot", "a.png", "--plot-size", "10x600", "p"},
        {"--plot", "a.png", "--plot-size", "800x99999", "p"},
        {"--plot", "a.png", "--info", "p"},
        {"--plot", "a.png", "--backup", "p"},
    };
    for (const QStringList& arguments : bad) {
        const auto result = ParseCliArguments(arguments);
        EXPECT_FALSE(result.options) << arguments.join(' ').toStdString();
        EXPECT_FALSE(result.error.isEmpty());
    }
}

class CliRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from a newly created standard project in its own temporary folder.
        project_ = dir_.filePath(QStringLiteral("projekt.tavrin"));
        CreateProject(project_, StandardProject());
    }
    // The EMITORY rows read through ReadRows with its ID column; comparing them before and after a
    // run shows whether the emitters were written.
    Rows emitters() const {
        return ReadRows(project_, QStringLiteral("EMITORY"), QStringLiteral("ID"));
    }

    TemporaryHome home_;
    QTemporaryDir dir_;
    QString project_;
};

TEST_F(CliRunTest, ARunWithYesReportsAsItGoesAndCountsTheRows) {
    const Rows before = emitters();
    // -5,5 is read with a decimal comma as -5.5.
    const CliResult result = Cli({"--dx", "10", "--dy", "-5,5", "--yes", project_});
    EXPECT_EQ(result.exit, CliDone) << result.err.toStdString();
    // Standard output ends with the row counts per table, while the progress messages checked
    // below go to standard error.
    EXPECT_TRUE(result.out.endsWith(QStringLiteral("EMITORY 3 RYSUNKI 2 PUNKTY 8\n")))
        << result.out.toStdString();
    const QStringList expectedInOrder = {
        QStringLiteral("Potwierdzenie"),
        QStringLiteral("Przesunąć  współrzędne emitorów, rysunków, szorstkości o X10 m , Y o "),
        QStringLiteral("Łączenie się do bazy Firebird..."),
        QStringLiteral("Emitory punktowe..."),
        QStringLiteral("Rysunki"),
        QStringLiteral("Współrzędne punktów..."),
        QStringLiteral("Gotowe."),
    };
    // Each expected text must appear at or after the previous match, which proves their order. at
    // never moves back, so a missing text, found at -1, fails its own check without restarting the
    // search for the rest.
    qsizetype at = 0;
    for (const QString& text : expectedInOrder) {
        const qsizetype found = result.err.indexOf(text, at);
        EXPECT_GE(found, at) << text.toStdString() << "\n" << result.err.toStdString();
        at = std::max(at, found);
    }
    EXPECT_NE(emitters(), before);
    // Column 2 of the first emitter moves by dx: 5412.35 + 10 gives 5422.35, while the
    // separate-program test shifts by 1 and expects 5413.35.
    EXPECT_EQ(emitters()[0][2], Cell(5422.35));
}

TEST_F(CliRunTest, OutcomesAndExitStatuses) {
    struct Case {
        QStringList arguments;
        int exit;
        QString inErrors;
    };
    // Without --yes, and with standard input that is no terminal, the run is refused. All-zero
    // values and an angle no double can hold are also refused. A missing file fails, and a bad
    // number is a usage error that shows the usage text.
    const Case cases[] = {
        {{"--dx", "1", project_}, CliRefused, QStringLiteral("--yes")},
        {{"--yes", project_}, CliRefused, QStringLiteral("dane zerowe")},
        {{"--angle", "1e999", "--yes", project_}, CliRefused, QStringLiteral("nieprawidłowe dane")},
        {{"--dx", "1", "--yes", project_ + QStringLiteral(".nie")},
         CliFailed,
         QStringLiteral("Nie znaleziono pliku: ")},
        {{"--dx", "x", project_}, CliUsageError, QStringLiteral("Użycie")},
    };
    const Rows before = emitters();
    for (const Case& c : cases) {
        const CliResult result = Cli(c.arguments);
        EXPECT_EQ(result.exit, c.exit) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(result.err.contains(c.inErrors)) << result.err.toStdString();
        // In every one of these cases standard output stays empty.
        EXPECT_TRUE(result.out.isEmpty());
    }
    EXPECT_EQ(emitters(), before);
}

// The values are checked and the run confirmed before the backup is taken: a
// refused run leaves a backup of an earlier state as it was.
TEST_F(CliRunTest, ARefusedRunLeavesAnEarlierBackupAsItWas) {
    // This .bak file, with known bytes, sits where the run would write its backup; none of the
    // refused runs below may overwrite it.
    const QString backup = dir_.filePath(QStringLiteral("projekt.tavrin.bak"));
    const QByteArray earlier = "the project before an earlier run";
    WriteFile(backup, earlier);
    const QStringList cases[] = {
        {"--dx", "1", "--backup", project_},  // nobody to confirm it
        {"--backup", "--yes", project_},      // zero values
        {"--angle", "1e999", "--backup", "--yes", project_},
    };
    const Rows before = emitters();
    for (const QStringList& arguments : cases) {
        const CliResult result = Cli(arguments);
        EXPECT_EQ(result.exit, CliRefused) << arguments.join(' ').toStdString();
        EXPECT_EQ(ReadFile(backup), earlier) << arguments.join(' ').toStdString();
    }
    EXPECT_EQ(emitters(), before);
}

TEST_F(CliRunTest, AFailureAfterTheEmitterPassChangesNothingAndFails) {
    // Without RYSUNKI the run fails after the emitters have been handled, yet they must read as
    // before, so the emitter pass's writes are not kept on failure.
    ExecuteSql(project_, QStringLiteral("DROP TABLE RYSUNKI"));
    const Rows before = emitters();
    const CliResult result = Cli({"--dx", "1", "--yes", project_});
    EXPECT_EQ(result.exit, CliFailed);
    EXPECT_TRUE(result.err.contains(QStringLiteral("RYSUNKI"))) << result.err.toStdString();
    EXPECT_EQ(emitters(), before);
}

TEST_F(CliRunTest, DryRunAndInfoWriteNothing) {
    QFile file(project_);
    const Rows before = emitters();
    // --dry-run wins over --backup and --yes: counts are reported, but neither the project nor a
    // backup is written.
    CliResult result =
        Cli({"--dx", "1", "--scope", "emitters", "--backup", "--dry-run", "--yes", project_});
    EXPECT_EQ(result.exit, CliDone) << result.err.toStdString();
    // With --scope emitters only EMITORY and PUNKTY are counted, and RYSUNKI is absent.
    EXPECT_TRUE(result.out.endsWith(QStringLiteral("EMITORY 3 PUNKTY 2\n")))
        << result.out.toStdString();
    EXPECT_EQ(emitters(), before);
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("projekt.tavrin.bak"))));

    result = Cli({"--info", project_});
    EXPECT_EQ(result.exit, CliDone) << result.err.toStdString();
    // --info prints the site name, then the emitter count, and nothing else.
    EXPECT_EQ(result.out, StandardSiteName() + QStringLiteral("\n3 emitorów\n"));
}

// A site name reaches the terminal without its control characters, and in
// whatever character set the project keeps it.
TEST_F(CliRunTest, InfoShowsAnySiteNameSafely) {
    const QChar replaced = QChar::ReplacementCharacter;
    struct Case {
        const char* what;
        QByteArray databaseCharacterSet;
        QString columnType;
        QString stored;
        QString shown;
    };
    // Tab, ESC, BEL and DEL each become U+FFFD, while the rest of an escape sequence stays as
    // printable text; CR LF becomes a single LF.
    const Case cases[] = {
        {"control characters", "WIN1250", "VARCHAR(200)",
         QStringLiteral("Zakład\x1b[2J\x07 Łódź\tpółnoc\x7f"),
         QStringLiteral("Zakład%1[2J%1 Łódź%1północ%1").arg(replaced)},
        {"line breaks stay", "WIN1250", "VARCHAR(200)", QStringLiteral("Zakład\r\nDruga linia"),
         QStringLiteral("Zakład\nDruga linia")},
        {"a UTF8 project", "UTF8", "VARCHAR(200)", QStringLiteral("Zakład 東京 ✓ Ελλάδα"),
         QStringLiteral("Zakład 東京 ✓ Ελλάδα")},
        {"a UTF8 column", "WIN1250", "VARCHAR(50) CHARACTER SET UTF8",
         QStringLiteral("Kraków € ✓\x1b]0;x\x07"),
         QStringLiteral("Kraków € ✓%1]0;x%1").arg(replaced)},
        {"a Windows-1252 column", "WIN1250", "VARCHAR(200) CHARACTER SET WIN1252",
         QStringLiteral("Café Æsir"), QStringLiteral("Café Æsir")},
    };
    // Gives each case its own project file, named zestaw1.tavrin, zestaw2.tavrin and so on.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectSpec spec = StandardProject();
        // Each case sets both the database's default character set and the NAZWA column's own
        // type, so a column set that differs from the database set is exercised.
        spec.characterSet = c.databaseCharacterSet;
        spec.table(QStringLiteral("ZAKLAD")).setColumnType(QStringLiteral("NAZWA"), c.columnType);
        spec.table(QStringLiteral("ZAKLAD")).rows = {{c.stored}};
        const QString project = dir_.filePath(QStringLiteral("zestaw%1.tavrin").arg(++n));
        CreateProject(project, spec);
        const CliResult result = Cli({"--info", project});
        EXPECT_EQ(result.exit, CliDone) << result.err.toStdString();
        EXPECT_EQ(result.out, c.shown + QStringLiteral("\n3 emitorów\n"));
    }
}

TEST_F(CliRunTest, TheProgramItselfRunsAndLeavesTheFileFreeForTheNextOne) {
    // The second run opens the same file, so its success shows the first run let go of it.
    for (const QStringList& arguments :
         {QStringList{"--dx", "1", "--yes", project_}, QStringList{"--info", project_}}) {
        QProcess cli;
        cli.start(QStringLiteral(OBROTY_CLI_PATH), arguments);
        ASSERT_TRUE(cli.waitForFinished(60000));
        EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    }
    // 5412.35 + 1 from the only run that shifts.
    EXPECT_EQ(emitters()[0][2], Cell(5413.35));
    QProcess help;
    help.start(QStringLiteral(OBROTY_CLI_PATH), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(60000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.readAllStandardOutput().contains("--dry-run"));
}

// Starts the program with arguments given as raw bytes; the exit status and
// standard error.
std::pair<int, QString> RunProgramWithBytes(const std::vector<QByteArray>& arguments) {
    // argv[0] is the program path. The QByteArrays in `all` own the bytes whose data() pointers go
    // into argv, so `all` must outlive the spawn, and argv ends with a null pointer.
    std::vector<QByteArray> all{QByteArray(OBROTY_CLI_PATH)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (QByteArray& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::FILE* errors = std::tmpfile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error goes to a temporary file that is read back afterwards, and standard input
    // comes from /dev/null, so the child has no terminal.
    posix_spawn_file_actions_adddup2(&actions, fileno(errors), 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t child = 0;
    // posix_spawn takes argv[0] as a path and does not search PATH. The child gets this process's
    // environment, so a variable unset beforehand is missing in the child too.
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (started == 0) {
        waitpid(child, &status, 0);
    }
    const QString text = ReadBack(errors);
    std::fclose(errors);
    // Gives -1 when the spawn failed or the child ended by a signal, so such an outcome never
    // matches an expected status.
    return {started == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// A file only read (--fit) opens by the bytes of its name, even when they are
// no text; a picture, which is written, is refused under such a name as a
// project is; and a picture leaves standard error free of Qt's complaint
// about a missing runtime folder.
TEST_F(CliRunTest, NamesThatAreNoTextAndTheRuntimeFolder) {
    // Paths are built as bytes from the encoded folder, so a name that is no text reaches the file
    // system unchanged.
    const QByteArray folder = QFile::encodeName(dir_.path()) + '/';
    const QByteArray pointsName = folder +
                                  "punkty_\xb3\xf3"
                                  "d\x9f.txt";  // Windows-1250
    {
        // The "x" in wbx makes fopen fail if the file already exists, so the test always writes a
        // new file.
        std::FILE* file = std::fopen(pointsName.constData(), "wbx");
        ASSERT_NE(file, nullptr);
        std::fputs("1 2 3 4\n5 6 7 8\n", file);
        std::fclose(file);
    }
    // The name is passed both joined to --fit= and as a separate argument after --fit.
    for (const QByteArray& form : {QByteArray("--fit=") + pointsName, pointsName}) {
        std::vector<QByteArray> arguments{form, "--dry-run"};
        if (!form.startsWith("--")) {
            arguments.insert(arguments.begin(), "--fit");
        }
        const auto [exit, errors] = RunProgramWithBytes(arguments);
        EXPECT_EQ(exit, CliDone) << errors.toStdString();
        // The file has two lines, so the fit reports 2 pairs.
        EXPECT_TRUE(errors.contains(QStringLiteral("Dopasowanie do 2 par punktów")))
            << errors.toStdString();
    }

    const QByteArray before = ReadFile(project_);
    const QStringList filesBefore = QDir(dir_.path()).entryList(QDir::Files);
    // A picture name containing a byte that is no text must be refused as a usage error, with no
    // file created in the folder and the project's bytes unchanged.
    const auto [refused, refusal] = RunProgramWithBytes(
        {"--plot", folder + "obraz\xff.png", "--dx", "1", QFile::encodeName(project_)});
    EXPECT_EQ(refused, CliUsageError) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("Nazwy pliku nie da się zapisać w kodowaniu")))
        << refusal.toStdString();
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), filesBefore);
    EXPECT_EQ(ReadFile(project_), before);

    // The variable is removed only for this spawn and then put back, but only if it was set, since
    // qgetenv returns a null array for an unset variable.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const auto [drawn, messages] = RunProgramWithBytes(
        {"--plot", folder + "obraz.png", "--dx", "1", QFile::encodeName(project_)});
    if (!runtime.isNull()) {
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    EXPECT_EQ(drawn, CliDone) << messages.toStdString();
    // Drawing must succeed, and standard error must not mention the variable at all.
    EXPECT_FALSE(messages.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << messages.toStdString();
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("obraz.png"))));
    ::unlink(pointsName.constData());  // a name no QString can give back
}

// Settings that are there but cannot be read stop the command line with the
// file named, instead of the default credentials.
TEST_F(CliRunTest, UnreadableSettingsAreAnErrorNotTheDefaults) {
    ASSERT_EQ(Cli({"--info", project_}).exit, CliDone);  // makes the settings folder
    // A folder is created where the settings file would be, so the file exists but cannot be read
    // as one.
    const QString settings = UserDataFolder() + QStringLiteral("obroty.ini");
    ASSERT_FALSE(QFile::exists(settings));
    ASSERT_TRUE(QDir().mkdir(settings));
    for (const QStringList& arguments :
         {QStringList{"--info", project_}, QStringList{"--dx", "1", "--yes", project_}}) {
        const CliResult result = Cli(arguments);
        EXPECT_EQ(result.exit, CliFailed) << result.err.toStdString();
        EXPECT_TRUE(
            result.err.contains(QStringLiteral("Nie można odczytać pliku ustawień ") + settings))
            << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty());
    }
    QDir().rmdir(settings);
}

// The file checked, backed up and changed is the one named: a quote is part of
// the name, and names the engine would read as another file are refused
// before anything is done.
TEST_F(CliRunTest, TheNamedFileIsTheOneChangedOrTheNameIsRefused) {
    // Names are bytes here: one of them is no text at all.
    const QByteArray folder = QFile::encodeName(dir_.path()) + '/';
    // Every copy is written with these bytes, and the refused names are checked against them
    // afterwards.
    const QByteArray content = ReadFile(project_);
    // Reads a file by its byte path through stdio, which works even when the bytes are no text; a
    // file that cannot be opened gives empty bytes.
    const auto bytesOf = [](const QByteArray& path) {
        QByteArray bytes;
        if (std::FILE* file = std::fopen(path.constData(), "rb")) {
            char buffer[65536];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
                bytes.append(buffer, qsizetype(n));
            }
            std::fclose(file);
        }
        return bytes;
    };
    // Writes a new copy of the project under `name`, failing if the name already exists, and
    // returns the full byte path even when creation failed.
    const auto copyAs = [&](const QByteArray& name) {
        std::FILE* file = std::fopen((folder + name).constData(), "wbx");
        EXPECT_NE(file, nullptr) << name.data();
        if (file != nullptr) {
            std::fwrite(content.constData(), 1, size_t(content.size()), file);
            std::fclose(file);
        }
        return folder + name;
    };
    const auto rowsOf = [](const QByteArray& path) {
        return ReadRows(QFile::decodeName(path), QStringLiteral("EMITORY"), QStringLiteral("ID"));
    };
    const Rows original = emitters();
    const QByteArray quoted = copyAs("q\"1.tavrin");
    const QByteArray unquoted = copyAs("q1.tavrin");

    // The quote is part of the name: only q"1.tavrin changes and gets a .bak, while q1.tavrin, the
    // same name without the quote, stays as it was.
    auto [exit, errors] = RunProgramWithBytes({"--dx", "1", "--yes", "--backup", quoted});
    EXPECT_EQ(exit, CliDone) << errors.toStdString();
    EXPECT_NE(rowsOf(quoted), original);
    EXPECT_EQ(rowsOf(unquoted), original);
    EXPECT_TRUE(QFile::exists(QFile::decodeName(folder + "q\"1.tavrin.bak")));
    EXPECT_FALSE(QFile::exists(QFile::decodeName(folder + "q1.tavrin.bak")));

    // Both the name with the space and the one the engine would make of it exist.
    const QByteArray trailing = copyAs("p.tavrin ");
    const QByteArray leading = copyAs(" p.tavrin");
    const QByteArray plain = copyAs("p.tavrin");
    // A name that is no UTF-8 would be read as the one with the replacement
    // character, which exists too.
    const QByteArray undecodable = copyAs("r\xff.tavrin");
    const QByteArray substitute = copyAs("r\xef\xbf\xbd.tavrin");
    // A space inside a path is read as it is; at the start of the whole name
    // it is not.
    QDir::setCurrent(dir_.path());
    // Each name is refused as a usage error both for a change and for --info, with the given word
    // in the message.
    const std::pair<QByteArray, const char*> refused[] = {
        {trailing, "spacją"},
        {" p.tavrin", "spacją"},
        {undecodable, "kodowaniu systemu"},
        {substitute, "kodowaniu systemu"},
    };
    for (const auto& [name, reason] : refused) {
        for (const std::vector<QByteArray>& arguments :
             {std::vector<QByteArray>{"--dx", "1", "--yes", "--backup", name},
              std::vector<QByteArray>{"--info", name}}) {
            std::tie(exit, errors) = RunProgramWithBytes(arguments);
            EXPECT_EQ(exit, CliUsageError) << name.data();
            EXPECT_TRUE(errors.contains(QString::fromUtf8(reason))) << errors.toStdString();
        }
    }
    // As bytes: the engine itself would read another file for some of them.
    for (const QByteArray& path : {trailing, leading, plain, substitute, undecodable}) {
        EXPECT_EQ(bytesOf(path), content) << path.data();
    }
    // The temporary folder cannot name it for its removal.
    ::unlink(undecodable.constData());
    // Only the one accepted run made a backup; the refused runs made none.
    EXPECT_EQ(QDir(dir_.path()).entryList({"*.bak"}, QDir::Files), QStringList{"q\"1.tavrin.bak"});
}

TEST_F(CliRunTest, ANameBeginningWithADashFollowsTheDoubleDash) {
    // The relative name -x.tavrin is resolved against the current folder.
    QDir::setCurrent(dir_.path());
    ASSERT_TRUE(QFile::copy(project_, dir_.filePath("-x.tavrin")));
    const CliResult result = Cli({"--dx", "1", "--yes", "--", "-x.tavrin"});
    EXPECT_EQ(result.exit, CliDone) << result.err.toStdString();
    EXPECT_NE(ReadRows(dir_.filePath("-x.tavrin"), QStringLiteral("EMITORY"), QStringLiteral("ID")),
              emitters());
}

// The program as a user runs it, without any display.
struct ProgramResult {
    int exit;
    QString err;
};

// Removing DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM starts the child with no display to
// connect to and no platform forced from outside.
ProgramResult RunProgram(const QStringList& arguments) {
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(OBROTY_CLI_PATH), arguments);
    EXPECT_TRUE(cli.waitForFinished(60000));
    return {cli.exitCode(), QString::fromLocal8Bit(cli.readAllStandardError())};
}

// Width and height from a PNG's header chunk.
QSize PngSize(const QByteArray& bytes) {
    // Reads a big-endian 32-bit value at `at`; each byte goes through quint8 first, so a byte of
    // 0x80 or more is not sign-extended.
    const auto word = [&](int at) {
        return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16) |
               (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
    };
    // A PNG begins with an 8-byte signature and then the first chunk's 4-byte length, so the chunk
    // type IHDR sits at bytes 12 to 15, followed by width at 16 and height at 20. Anything
    // shorter, or with no IHDR there, gives an invalid QSize.
    return bytes.size() >= 24 && bytes.mid(12, 4) == "IHDR" ? QSize(int(word(16)), int(word(20)))
                                                            : QSize();
}

TEST_F(CliRunTest, PlotWritesAPngOrAnSvgWithoutADisplayAndChangesNothing) {
    const QByteArray project = ReadFile(project_);
    const QString png = dir_.filePath(QStringLiteral("podgląd.png"));
    ProgramResult result =
        RunProgram({"--plot", png, "--dx", "10", "--dy", "-5,5", "--angle", "30", project_});
    ASSERT_EQ(result.exit, CliDone) << result.err.toStdString();
    const QByteArray picture = ReadFile(png);
    // The fixed eight-byte PNG signature.
    EXPECT_TRUE(picture.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(PngSize(picture), QSize(1600, 1000));
    // QImage getting the same size shows the file decodes, not only that its header says
    // 1600x1000.
    EXPECT_EQ(QImage(png).size(), QSize(1600, 1000));

    const QString svg = dir_.filePath(QStringLiteral("podgląd.svg"));
    result = RunProgram({"--plot", svg, "--plot-size", "800x500", "--scope", "emitters", "--angle",
                         "-90", project_});
    ASSERT_EQ(result.exit, CliDone) << result.err.toStdString();
    const QByteArray text = ReadFile(svg);
    EXPECT_TRUE(text.startsWith("<?xml")) << text.left(80).toStdString();
    // The SVG's viewBox carries the requested 800x500 size.
    EXPECT_TRUE(text.contains("viewBox=\"0 0 800 500\"")) << text.left(400).toStdString();
    EXPECT_TRUE(text.trimmed().endsWith("</svg>"));

    EXPECT_EQ(ReadFile(project_), project) << "the project is not touched";
}

TEST_F(CliRunTest, PlotErrorsSayWhyAndLeaveNoFile) {
    const QString notADatabase = dir_.filePath(QStringLiteral("tekst.tavrin"));
    WriteFile(notADatabase, "to nie jest baza danych");
    struct Case {
        QStringList arguments;
        int exit;
        QString inErrors;
    };
    const QString out = dir_.filePath(QStringLiteral("obraz.png"));
    // A bad extension is a usage error. A missing folder, a folder that is really the project
    // file, an unwritable folder, a project that is no database and a missing project are
    // failures. An angle no double can hold is refused.
    const Case cases[] = {
        {{"--plot", dir_.filePath(QStringLiteral("obraz.gif")), project_},
         CliUsageError,
         QStringLiteral(".png albo .svg")},
        {{"--plot", dir_.filePath(QStringLiteral("brak/obraz.png")), project_},
         CliFailed,
         QStringLiteral("nie ma folderu")},
        {{"--plot", project_ + QStringLiteral("/obraz.svg"), project_},
         CliFailed,
         QStringLiteral("nie ma folderu")},
        // A folder nobody may create files in (root neither: it is the kernel's).
        {{"--plot", QStringLiteral("/proc/obraz.png"), project_},
         CliFailed,
         QStringLiteral("Błąd zapisu obrazu")},
        {{"--plot", out, notADatabase}, CliFailed, QStringLiteral("Błąd podczas odczytu projektu")},
        {{"--plot", out, project_ + QStringLiteral(".nie")},
         CliFailed,
         QStringLiteral("Nie znaleziono pliku: ")},
        {{"--plot", out, "--angle", "1e999", project_},
         CliRefused,
         QStringLiteral("nieprawidłowe dane")},
    };
    const QByteArray project = ReadFile(project_);
    // Folders are listed too, so a run that created a folder such as brak, or left any file, is
    // noticed.
    const QStringList filesBefore =
        QDir(dir_.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const Case& c : cases) {
        const ProgramResult result = RunProgram(c.arguments);
        EXPECT_EQ(result.exit, c.exit) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(result.err.contains(c.inErrors)) << result.err.toStdString();
    }
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              filesBefore);
    EXPECT_EQ(ReadFile(project_), project);
}

}  // namespace

namespace {

// A server name is not looked for on the local disk: with no server at its
// address, the message names the server and the user, not a missing file.
TEST_F(CliRunTest, ServerNamesGoToTheServer) {
    for (const QStringList& arguments :
         {QStringList{"--info", QStringLiteral("127.0.0.1/1:") + project_},
          QStringList{"--dx", "1", "--yes", QStringLiteral("127.0.0.1/1:") + project_}}) {
        const CliResult result = Cli(arguments);
        EXPECT_EQ(result.exit, CliFailed) << arguments.join(' ').toStdString();
        EXPECT_FALSE(result.err.contains(QStringLiteral("Nie znaleziono pliku")))
            << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(
            QStringLiteral("Serwer Firebird 127.0.0.1/1 jest nieosiągalny (użytkownik SYSDBA)")))
            << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty());
    }
    // The picture of a run reads the project the same way (as a program of its own:
    // a picture needs the graphical application).
    const QString out = dir_.filePath(QStringLiteral("obraz.png"));
    const ProgramResult plot =
        RunProgram({"--plot", out, QStringLiteral("127.0.0.1/1:") + project_});
    // The plot run, started as its own program, fails the same way and names the same server.
    EXPECT_EQ(plot.exit, CliFailed);
    EXPECT_TRUE(plot.err.contains(QStringLiteral("Błąd podczas odczytu projektu")) &&
                plot.err.contains(QStringLiteral("Serwer Firebird 127.0.0.1/1 jest nieosiągalny")))
        << plot.err.toStdString();
    // No picture is written when the project cannot be read.
    EXPECT_FALSE(QFile::exists(out));
}

}  // namespace
