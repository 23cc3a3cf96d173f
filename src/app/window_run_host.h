#pragma once

#include <QElapsedTimer>

#include "transform/run_host.h"

namespace obroty {

class TfrmZamiana;

// The main window's side of a transformation run: the inputs come from its
// controls, the status from the run goes to its status line and progress bar,
// messages go to the program's boxes and the run's path to its recent-projects
// list. The action button's state the run asks for is kept here and applied by
// the window when the run has returned, since the window holds the button
// disabled while the run goes.
class WindowRunHost : public RunHost {
public:
    explicit WindowRunHost(TfrmZamiana& window);

    QString fileBoxText() const override;
    // The window's ProjectName: a relative name is taken in the default folder.
    QString projectPath() const override;
    bool backupWanted() const override;
    int scope() const override;
    Extended value(RunValue which) const override;

    void setStatus(const QString& text) override;
    // Once the program has been asked to end (TfrmZamiana::EndProgram) no box
    // is shown: a message goes to standard error, a question is answered No.
    void showBox(const QString& caption, const QString& text) override;
    bool confirmYesNo(const QString& caption, const QString& question) override;
    bool confirmYesNoDefaultNo(const QString& caption, const QString& question) override;

    void appendToHistory(const QString& path) override;
    void setActionEnabled(bool enabled) override { actionEnabled_ = enabled; }
    // The action button's state as the run last set it (as it was before the
    // run when the run did not touch it).
    bool actionEnabled() const { return actionEnabled_; }

    bool wantsProgress() const override { return true; }
    void passStarted(const QString& table, qint64 rowCount) override;
    // Shows the progress and lets the window's pending events run, at most once
    // per time slice; between slices it costs a counter test.
    void afterRow(qint64 rowsDone) override;

    // Rows between two looks at the clock (a power of two) and the time between
    // two rounds of events.
    static constexpr qint64 kRowsPerClockCheck = 16;
    static constexpr qint64 kEventSliceMs = 30;

private:
    void showProgress(qint64 rowsDone);

    TfrmZamiana& window_;
    bool actionEnabled_;
    qint64 passRows_ = 0;
    qint64 progressDivisor_ = 1;
    QElapsedTimer sinceEvents_;
};

}  // namespace obroty
