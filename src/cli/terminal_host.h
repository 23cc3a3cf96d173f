#pragma once

#include <QElapsedTimer>

#include <cstdio>

#include "cli/cli_options.h"
#include "cli/run_interruption.h"
#include "transform/run_host.h"

namespace obroty {

// The command line's side of a run: inputs from the options, status texts and
// messages on standard error as they happen, questions on the terminal, and a
// progress line when standard error is a terminal.
class TerminalHost : public RunHost {
public:
    // interruption: where end signals are noted for the run (none in-process).
    TerminalHost(const CliOptions& options, std::FILE* input, std::FILE* errors,
                 RunInterruption* interruption = nullptr);

    QString fileBoxText() const override { return options_.project; }
    // The argument as given: a double quote is part of the name.
    QString projectPath() const override { return options_.project; }
    bool backupWanted() const override { return options_.backup && !options_.dryRun; }
    int scope() const override { return options_.scope; }
    Extended value(RunValue which) const override;

    void setStatus(const QString& text) override;
    void showBox(const QString& caption, const QString& text) override;
    bool confirmYesNo(const QString& caption, const QString& question) override;

    void appendToHistory(const QString&) override {}
    void setActionEnabled(bool) override {}

    bool wantsProgress() const override { return showProgress_; }
    void passStarted(const QString& table, qint64 rowCount) override;
    void afterRow(qint64 rowsDone) override;
    void beforeCommit() override;
    // --yes answers the confirmation only: a failed backup stops the run.
    bool asksAboutFailedBackup() const override { return false; }

    // True when a question was refused because nobody could be asked.
    bool refusedWithoutTerminal() const { return refusedWithoutTerminal_; }

    // Writes a message (caption, then text) to standard error.
    void printMessage(const QString& caption, const QString& text);

    // Writes one line to standard error.
    void printLine(const QString& text);

private:
    void clearProgress();

    const CliOptions& options_;
    std::FILE* input_;
    std::FILE* errors_;
    RunInterruption* interruption_;
    bool showProgress_;
    bool progressShown_ = false;
    bool refusedWithoutTerminal_ = false;
    QString passTable_;
    qint64 passRows_ = -1;
    QElapsedTimer sinceProgress_;
};

}  // namespace obroty
