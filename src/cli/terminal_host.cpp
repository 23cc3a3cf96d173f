/*
 * Implements the command line's RunHost: run inputs come from the parsed options, and every status
 * text, message and question is written to the errors stream one line at a time, with answers read
 * from the input stream. The run calls passStarted at the start of each pass, afterRow after each
 * row and beforeCommit before committing. These calls feed the RunInterruption, so a noted end
 * signal surfaces there as RunInterrupted. The progress line has no line feed of its own, so
 * printLine erases it before writing a whole line.
 */
#include "cli/terminal_host.h"

#include <unistd.h>

#include "settings/line_breaks.h"

namespace obroty {
namespace {

// This is the least time between two progress updates; afterRow also reads the clock only on every
// 1024th row.
constexpr qint64 kProgressEveryMs = 200;

}  // namespace

TerminalHost::TerminalHost(const CliOptions& options, std::FILE* input, std::FILE* errors,
                           RunInterruption* interruption)
    : options_(options),
      input_(input),
      errors_(errors),
      interruption_(interruption),
      showProgress_(isatty(fileno(errors)) != 0) {}

Extended TerminalHost::value(RunValue which) const {
    switch (which) {
        case RunValue::ShiftX:
            return options_.dx;
        case RunValue::ShiftY:
            return options_.dy;
        case RunValue::Angle:
            return options_.angle;
    }
    // This is the result for a RunValue the switch does not handle.
    return 0;
}

void TerminalHost::printLine(const QString& text) {
    // Otherwise a progress line left without a line feed would run into this text.
    clearProgress();
    std::fputs(WithLineFeeds(text).toLocal8Bit().constData(), errors_);
    std::fputc('\n', errors_);
    std::fflush(errors_);
}

void TerminalHost::setStatus(const QString& text) {
    printLine(text);
}

void TerminalHost::printMessage(const QString& caption, const QString& text) {
    printLine(caption);
    printLine(text);
}

void TerminalHost::showBox(const QString& caption, const QString& text) {
    printMessage(caption, text);
}

bool TerminalHost::confirmYesNo(const QString& caption, const QString& question) {
    printMessage(caption, question);
    if (options_.yes) {
        printLine(QStringLiteral("Tak (--yes)"));
        return true;
    }
    // A dry run changes nothing, so there is nothing to confirm.
    if (options_.dryRun) {
        printLine(QStringLiteral("Tak (--dry-run)"));
        return true;
    }
    // Without a terminal on input nobody can answer, so the question is refused; the flag lets the
    // caller tell this refusal from a typed No.
    if (isatty(fileno(input_)) == 0) {
        refusedWithoutTerminal_ = true;
        printLine(QStringLiteral("Nie: brak terminala do potwierdzenia, użyj --yes"));
        return false;
    }
    std::fputs("Tak/Nie [t/N]: ", errors_);
    std::fflush(errors_);
    char answer[64] = {};
    // While the question waits, an end signal ends the program at once.
    if (interruption_ != nullptr) {
        // If a signal already came, enterWait throws RunInterrupted here, before anything is read.
        interruption_->enterWait();
    }
    const bool answered = std::fgets(answer, sizeof answer, input_) != nullptr;
    if (interruption_ != nullptr) {
        interruption_->leaveWait();
    }
    // End of input or a read error counts as No.
    if (!answered) {
        return false;
    }
    // Only t, tak, y or yes (in any letter case, with surrounding space trimmed) mean yes, so an
    // empty line is No.
    const QString word = QString::fromLocal8Bit(answer).trimmed().toLower();
    return word == QLatin1String("t") || word == QLatin1String("tak") ||
           word == QLatin1String("y") || word == QLatin1String("yes");
}

void TerminalHost::passStarted(const QString& table, qint64 rowCount) {
    passTable_ = table;
    passRows_ = rowCount;
    sinceProgress_.start();
}

void TerminalHost::afterRow(qint64 rowsDone) {
    if (interruption_ != nullptr) {
        interruption_->check();
    }
    // Checked once per row: keep the common case to a counter test.
    if (!showProgress_ || (rowsDone & 0x3FF) != 0 || sinceProgress_.elapsed() < kProgressEveryMs) {
        return;
    }
    sinceProgress_.restart();
    // With a known total this gives "table: 2048 / 10000 (20%)" with a whole-number percentage. A
    // count of 0 or less (passRows_ starts at -1) prints the count alone, so there is never a
    // division by zero.
    const QString line = passRows_ > 0 ? QStringLiteral("\r%1: %2 / %3 (%4%)")
                                             .arg(passTable_)
                                             .arg(rowsDone)
                                             .arg(passRows_)
                                             .arg(rowsDone * 100 / passRows_)
                                       : QStringLiteral("\r%1: %2").arg(passTable_).arg(rowsDone);
    std::fputs(line.toLocal8Bit().constData(), errors_);
    std::fflush(errors_);
    progressShown_ = true;
}

void TerminalHost::beforeCommit() {
    if (interruption_ != nullptr) {
        interruption_->enterCommit();
    }
}

void TerminalHost::clearProgress() {
    if (progressShown_) {
        // The carriage return goes back to the start of the line, and ESC [K erases to its end.
        std::fputs("\r\033[K", errors_);
        progressShown_ = false;
    }
}

}  // namespace obroty
