/*
 * Carries a command line from its arguments to an exit status. The arguments are parsed, checked
 * and made absolute, and fitting or the pivot are resolved, before any settings file or project is
 * touched. Then connection parameters come from the shared settings file, and the options choose
 * one of three branches: the project summary (--info), a picture (--plot) or the transformation
 * run. Only the run is bracketed by enterRun/leaveRun on the interruption, so an end signal during
 * it is noted and then turned into the signal's exit status instead of ending the process at once.
 */
#include "cli/cli_run.h"

#include <QFileInfo>

#include "cli/cli_fit.h"
#include "cli/cli_options.h"
#include "cli/cli_plot.h"
#include "cli/result_line.h"
#include "cli/run_interruption.h"
#include "cli/terminal_host.h"
#include "settings/file_operations.h"
#include "settings/line_breaks.h"
#include "settings/project_name.h"
#include "settings/user_folders.h"
#include "signals/end_signals.h"
#include "transform/connection_settings.h"
#include "transform/db/database_name.h"
#include "transform/project_summary.h"
#include "transform/transformation_run.h"

namespace obroty {
namespace {

// Only a project that LocateDatabase finds is read. The summary is written as two lines: the site
// name, then the emitter count. A failed write gives CliFailed, because nothing was changed.
int ShowSummary(const CliOptions& options, Connection& connection, TerminalHost& host,
                std::FILE* output) {
    if (!LocateDatabase(options.project).found) {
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
    if (const auto failure =
            WriteChecked(output, WithLineFeeds(summary.siteName) + QLatin1Char('\n') +
                                     summary.emitterCount + QStringLiteral(" emitorów\n"))) {
        host.printMessage(QStringLiteral("Błąd"),
                          QStringLiteral("Nie udało się wypisać wyniku: ") + *failure);
        return CliFailed;
    }
    return CliDone;
}

// The project and the picture named as the files in the folder the program
// was started from, before anything else is done, so that whatever later
// changes the current folder cannot make them name other files. A server's
// name (by the engine's rules: a local file of that name comes first) stays as
// it is.
void MakeNamesAbsolute(CliOptions& options) {
    if (!options.project.isEmpty() && !LocateDatabase(options.project).server) {
        options.project = QFileInfo(options.project).absoluteFilePath();
    }
    if (!options.plotPath.isEmpty()) {
        options.plotPath = QFileInfo(options.plotPath).absoluteFilePath();
    }
}

// Refusals by the user or by the values give 3, values beyond a limit give 5. Failures use break
// rather than return, so they and any outcome not listed here fall through to CliFailed.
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
        case RunOutcome::ValuesOutOfRange:
            return CliBeyondLimit;
        case RunOutcome::FileNotFound:
        case RunOutcome::BackupFailed:
        case RunOutcome::AttachFailed:
        case RunOutcome::EmitterPassFailed:
            break;
    }
    return CliFailed;
}

// The interruption is null when no signal watcher is given, as in the plot branch.
void leaveRun(RunInterruption* interruption) {
    if (interruption != nullptr) {
        interruption->leaveRun();
    }
}

// The run was stopped by an end signal and rolled back: one line, and the
// signal's exit status.
int Interrupted(TerminalHost& host, RunInterruption* interruption, int signal) {
    // Said before leaving the run: a second signal then ends the program at once.
    host.printLine(QStringLiteral("Przerwano sygnałem %1: przebieg wycofany, projekt bez zmian")
                       .arg(QLatin1String(EndSignalName(signal))));
    leaveRun(interruption);
    return ExitStatusForSignal(signal);
}

// With 3 emitters and 12 points the line is "EMITORY 3 PUNKTY 12\n"; if drawings were walked, with
// 2 of them, it is "EMITORY 3 RYSUNKI 2 PUNKTY 12\n". The RYSUNKI part depends on drawingsWalked,
// not on the drawing count being nonzero.
QString CountsLine(const RunCounts& counts) {
    QString line = QStringLiteral("EMITORY %1").arg(counts.emitters);
    if (counts.drawingsWalked) {
        line += QStringLiteral(" RYSUNKI %1").arg(counts.drawings);
    }
    return line + QStringLiteral(" PUNKTY %1\n").arg(counts.points);
}

}  // namespace

int RunCli(const QStringList& arguments, std::FILE* input, std::FILE* output, std::FILE* errors,
           RunInterruption* interruption, const QList<QByteArray>& localArguments) {
    const CliParseResult parsed = ParseCliArguments(arguments, localArguments);
    // A value beyond a limit is reported alone with status 5. Every other parse error also gets
    // the usage text and status 2.
    if (!parsed.options && parsed.beyondLimit) {
        Print(errors, QStringLiteral("obroty-cli: %1\n").arg(parsed.error));
        return CliBeyondLimit;
    }
    if (!parsed.options) {
        Print(errors, QStringLiteral("obroty-cli: %1\n\n").arg(parsed.error) + CliUsageText());
        return CliUsageError;
    }
    CliOptions options = *parsed.options;
    if (options.help) {
        Print(output, CliUsageText());
        return CliDone;
    }
    // Both names are checked as typed, before MakeNamesAbsolute rewrites them.
    if (const auto refusal = ProjectNameRefusal(options.project)) {
        Print(errors, QStringLiteral("obroty-cli: %1\n").arg(WithLineFeeds(*refusal)));
        return CliUsageError;
    }
    if (const auto refusal = UnreadableNameRefusal(options.plotPath)) {
        Print(errors, QStringLiteral("obroty-cli: %1\n").arg(WithLineFeeds(*refusal)));
        return CliUsageError;
    }
    MakeNamesAbsolute(options);
    // A failed fit or pivot ends the program with its own status. With FitOnly the program also
    // stops here after a successful fit.
    if (const int status = ResolveFitAndPivot(options, output, errors);
        status != CliDone || FitOnly(options)) {
        return status;
    }

    // The command line shares the window program's per-user folder and its
    // settings file (named after that program, not after this one).
    SetDataSubfolder(ProgramDataSubfolder());
    // A settings file that cannot be read ends the program before any connection is made.
    ConnectionParameters parameters;
    try {
        parameters = ProjectConnectionParameters(UserDataFolder() + QStringLiteral("obroty.ini"));
    } catch (const InOutError& error) {
        Print(errors, QStringLiteral("Błąd\n%1\n").arg(QString::fromUtf8(error.what())));
        return CliFailed;
    }
    Connection connection(parameters);
    TerminalHost host(options, input, errors, interruption);
    // --info is checked before --plot, and either one skips the run.
    if (options.info) {
        return ShowSummary(options, connection, host, output);
    }
    if (!options.plotPath.isEmpty()) {
        return WritePlot(options, connection, host);
    }

    TransformationRun run(host, connection, RunOptions{options.dryRun});
    RunOutcome outcome;
    // From here a signal is noted as pending instead of ending the process at once.
    if (interruption != nullptr) {
        interruption->enterRun();
    }
    try {
        outcome = run.execute();
    } catch (const RunInterrupted& interrupted) {
        return Interrupted(host, interruption, interrupted.signal);
    } catch (const std::exception& error) {
        // If a signal is already pending when the run fails, it is reported as that interruption,
        // so the exit status is the signal's.
        if (interruption != nullptr && interruption->pending() != 0) {
            return Interrupted(host, interruption, interruption->pending());
        }
        leaveRun(interruption);
        host.printMessage(QStringLiteral("Błąd"), QString::fromUtf8(error.what()));
        return CliFailed;
    }
    leaveRun(interruption);
    // Read after leaveRun: from then on a new signal ends the process inside signalled itself, so
    // pending holds only a signal that came during the run.
    const int lateSignal = interruption != nullptr ? interruption->pending() : 0;
    if (outcome != RunOutcome::Succeeded) {
        // A signal that came while nothing could stop the run (a backup being
        // copied, the answer to a refusal) still ends the program as it asks.
        return lateSignal != 0 ? Interrupted(host, nullptr, lateSignal) : ExitFor(outcome);
    }
    // A signal that came during the commit did not stop it: the changes are kept, a warning is
    // printed and the result line still follows.
    if (lateSignal != 0) {
        host.printMessage(QStringLiteral("Uwaga"),
                          QStringLiteral("Sygnał %1 przyszedł w trakcie zatwierdzania: zmiany "
                                         "zostały zapisane")
                              .arg(QLatin1String(EndSignalName(lateSignal))));
    }
    // After a dry run a lost result line is a plain failure. After a real run it gets
    // CliResultLost, because the project has already changed.
    if (const auto failure = WriteChecked(output, CountsLine(run.counts()))) {
        if (options.dryRun) {
            host.printMessage(QStringLiteral("Błąd"),
                              QStringLiteral("Nie udało się wypisać wyniku: ") + *failure);
            return CliFailed;
        }
        host.printMessage(QStringLiteral("Błąd"),
                          QStringLiteral("Projekt został zmieniony, ale nie udało się wypisać "
                                         "wiersza wyniku: ") +
                              *failure);
        return CliResultLost;
    }
    return CliDone;
}

}  // namespace obroty
