#include "cli/cli_run.h"

#include <QFileInfo>

#include "cli/cli_fit.h"
#include "cli/cli_options.h"
#include "cli/terminal_host.h"
#include "settings/line_breaks.h"
#include "settings/project_name.h"
#include "settings/user_folders.h"
#include "transform/connection_settings.h"
#include "transform/project_summary.h"
#include "transform/transformation_run.h"

namespace obroty {
namespace {

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int ShowSummary(const CliOptions& options, Connection& connection, TerminalHost& host,
                std::FILE* output) {
    if (!QFileInfo(options.project).isFile()) {
        host.printMessage(QStringLiteral("Błąd"),
                          QStringLiteral("Nie znaleziono pliku: ") + options.project);
        return CliFailed;
    }
    ProjectSummary summary;
    try {
        ReadProjectSummary(connection, options.project, summary);
    } catch (const std::exception& error) {
        host.printMessage(
            QStringLiteral("Błąd podczas odczytu nazwy projektu"),
            options.project + QStringLiteral("\r\r") + QString::fromUtf8(error.what()));
        return CliFailed;
    }
    Print(output, summary.siteName + QLatin1Char('\n') + summary.emitterCount +
                      QStringLiteral(" emitorów\n"));
    return CliDone;
}

int ExitFor(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Succeeded:
            return CliDone;
        case RunOutcome::NameRefused:
        case RunOutcome::BackupDeclined:
        case RunOutcome::ZeroValues:
        case RunOutcome::InvalidValues:
        case RunOutcome::ConfirmationDeclined:
            return CliRefused;
        case RunOutcome::FileNotFound:
        case RunOutcome::AttachFailed:
        case RunOutcome::EmitterPassFailed:
            break;
    }
    return CliFailed;
}

QString CountsLine(const RunCounts& counts) {
    QString line = QStringLiteral("EMITORY %1").arg(counts.emitters);
    if (counts.drawingsWalked) {
        line += QStringLiteral(" RYSUNKI %1").arg(counts.drawings);
    }
    return line + QStringLiteral(" PUNKTY %1\n").arg(counts.points);
}

}  // namespace

int RunCli(const QStringList& arguments, std::FILE* input, std::FILE* output, std::FILE* errors) {
    const CliParseResult parsed = ParseCliArguments(arguments);
    if (!parsed.options) {
        Print(errors, QStringLiteral("obroty-cli: %1\n\n").arg(parsed.error) + CliUsageText());
        return CliUsageError;
    }
    CliOptions options = *parsed.options;
    if (options.help) {
        Print(output, CliUsageText());
        return CliDone;
    }
    if (const auto refusal = ProjectNameRefusal(options.project)) {
        Print(errors, QStringLiteral("obroty-cli: %1\n").arg(WithLineFeeds(*refusal)));
        return CliUsageError;
    }
    if (const int status = ResolveFitAndPivot(options, output, errors);
        status != CliDone || FitOnly(options)) {
        return status;
    }

    // The command line shares the window program's per-user folder and its
    // settings file (named after that program, not after this one).
    SetDataSubfolder(ProgramDataSubfolder());
    Connection connection(
        ProjectConnectionParameters(UserDataFolder() + QStringLiteral("obroty.ini")));
    TerminalHost host(options, input, errors);
    if (options.info) {
        return ShowSummary(options, connection, host, output);
    }

    TransformationRun run(host, connection, RunOptions{options.dryRun});
    RunOutcome outcome;
    try {
        outcome = run.execute();
    } catch (const std::exception& error) {
        host.printMessage(QStringLiteral("Błąd"), QString::fromUtf8(error.what()));
        return CliFailed;
    }
    if (outcome == RunOutcome::Succeeded) {
        Print(output, CountsLine(run.counts()));
    }
    return ExitFor(outcome);
}

}  // namespace obroty
