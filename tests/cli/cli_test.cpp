#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "project_fixture.h"
#include "temporary_home.h"

using namespace obroty;
using namespace obroty::test;

namespace {

TEST(CliArguments, ValuesScopesAndSwitches) {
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
    for (const char* word : {"all", "wszystko", "WSZYSTKO"}) {
        EXPECT_EQ(ParseCliArguments({"--scope", word, "p"}).options->scope, ScopeEverything);
    }
    EXPECT_EQ(ParseCliArguments({"--scope", "emitters", "p"}).options->scope, ScopeEmittersOnly);
    // Finite as an extended value: the run itself refuses what a double cannot hold.
    EXPECT_TRUE(ParseCliArguments({"--angle", "1e999", "p"}).options);
    EXPECT_TRUE(ParseCliArguments({"--help"}).options->help);
}

TEST(CliArguments, UsageErrors) {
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

// Runs the command line in-process with a non-terminal input and captured output.
struct CliResult {
    int exit;
    QString out;
    QString err;
};

QString ReadBack(std::FILE* file) {
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, qsizetype(n));
    }
    return QString::fromLocal8Bit(bytes);
}

CliResult Cli(const QStringList& arguments) {
    using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
    File input(std::fopen("/dev/null", "r"), &std::fclose);
    File output(std::tmpfile(), &std::fclose);
    File errors(std::tmpfile(), &std::fclose);
    const int exit = RunCli(arguments, input.get(), output.get(), errors.get());
    return {exit, ReadBack(output.get()), ReadBack(errors.get())};
}

class CliRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        project_ = dir_.filePath(QStringLiteral("projekt.tavrin"));
        CreateProject(project_, StandardProject());
    }
    Rows emitters() const {
        return ReadRows(project_, QStringLiteral("EMITORY"), QStringLiteral("ID"));
    }

    TemporaryHome home_;
    QTemporaryDir dir_;
    QString project_;
};

TEST_F(CliRunTest, ARunWithYesReportsAsItGoesAndCountsTheRows) {
    const Rows before = emitters();
    const CliResult result = Cli({"--dx", "10", "--dy", "-5,5", "--yes", project_});
    EXPECT_EQ(result.exit, CliDone) << result.err.toStdString();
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
    qsizetype at = 0;
    for (const QString& text : expectedInOrder) {
        const qsizetype found = result.err.indexOf(text, at);
        EXPECT_GE(found, at) << text.toStdString() << "\n" << result.err.toStdString();
        at = std::max(at, found);
    }
    EXPECT_NE(emitters(), before);
    EXPECT_EQ(emitters()[0][2], Cell(5422.35));
}

TEST_F(CliRunTest, OutcomesAndExitStatuses) {
    struct Case {
        QStringList arguments;
        int exit;
        QString inErrors;
    };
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
        EXPECT_TRUE(result.out.isEmpty());
    }
    EXPECT_EQ(emitters(), before);
}

TEST_F(CliRunTest, AFailureAfterTheEmitterPassChangesNothingAndFails) {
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
    CliResult result = Cli({"--dx", "1", "--scope", "emitters", "--backup", "--dry-run", project_});
    EXPECT_EQ(result.exit, CliRefused) << "a dry run still asks";
    result = Cli({"--dx", "1", "--scope", "emitters", "--backup", "--dry-run", "--yes", project_});
    EXPECT_EQ(result.exit, CliDone) << result.err.toStdString();
    EXPECT_TRUE(result.out.endsWith(QStringLiteral("EMITORY 3 PUNKTY 2\n")))
        << result.out.toStdString();
    EXPECT_EQ(emitters(), before);
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("projekt.tavrin.bak"))));

    result = Cli({"--info", project_});
    EXPECT_EQ(result.exit, CliDone) << result.err.toStdString();
    EXPECT_EQ(result.out, StandardSiteName() + QStringLiteral("\n3 emitorów\n"));
}

TEST_F(CliRunTest, TheProgramItselfRunsAndLeavesTheFileFreeForTheNextOne) {
    for (const QStringList& arguments :
         {QStringList{"--dx", "1", "--yes", project_}, QStringList{"--info", project_}}) {
        QProcess cli;
        cli.start(QStringLiteral(OBROTY_CLI_PATH), arguments);
        ASSERT_TRUE(cli.waitForFinished(60000));
        EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    }
    EXPECT_EQ(emitters()[0][2], Cell(5413.35));
    QProcess help;
    help.start(QStringLiteral(OBROTY_CLI_PATH), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(60000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.readAllStandardOutput().contains("--dry-run"));
}

}  // namespace
