#pragma once

#include <QString>
#include <QtGlobal>

#include "numbers/extended.h"
#include "settings/strip_quotes.h"

namespace obroty {

// The three numbers a run takes from its host.
enum class RunValue { ShiftX, ShiftY, Angle };

// Scope of a run: the selected item of the scope choice.
enum RunScope : int { ScopeEverything = 0, ScopeEmittersOnly = 1 };

// What a transformation run needs of whoever starts it: the main window, the
// command line and the tests each implement it. The run reads its inputs
// through it, reports through it and lets the host's events run through it.
class RunHost {
public:
    virtual ~RunHost() = default;

    // Inputs. value() is asked at every use and reflects the current input.
    virtual QString fileBoxText() const = 0;
    // The project path: the file box's text under its quotes rule, unless the
    // host takes the name as given.
    virtual QString projectPath() const { return StripQuotes(fileBoxText()); }
    virtual bool backupWanted() const = 0;
    virtual int scope() const = 0;
    virtual Extended value(RunValue which) const = 0;

    // The status line.
    virtual void setStatus(const QString& text) = 0;
    // A message with one OK button; the text has already passed through the
    // system's 8-bit code page.
    virtual void showBox(const QString& caption, const QString& text) = 0;
    // A Yes/No question; true only for Yes.
    virtual bool confirmYesNo(const QString& caption, const QString& question) = 0;
    // A Yes/No question whose careless answer must be No (going on without a
    // backup): a host with a default answer makes it No. True only for Yes.
    virtual bool confirmYesNoDefaultNo(const QString& caption, const QString& question) {
        return confirmYesNo(caption, question);
    }

    virtual void appendToHistory(const QString& path) = 0;
    virtual void setActionEnabled(bool enabled) = 0;

    // Progress. passStarted is called before each table pass with the table's
    // row count when wantsProgress() is true (otherwise -1). afterRow is called
    // after each row of every pass, with the rows done so far;
    // the host lets its pending events run there and must keep it cheap when
    // nothing is due, since it runs once per row.
    virtual bool wantsProgress() const { return false; }
    virtual void passStarted(const QString& table, qint64 rowCount) {
        Q_UNUSED(table);
        Q_UNUSED(rowCount);
    }
    virtual void afterRow(qint64 rowsDone) = 0;

    // Every pass is done and the commit comes next; throwing here stops the
    // run, which then rolls back.
    virtual void beforeCommit() {}

    // A backup that could not be made: true when the host asks whether to go
    // on without it (the window); false when the run stops there (the
    // command line, where a yes to the run is no yes to losing the backup).
    virtual bool asksAboutFailedBackup() const { return true; }
};

}  // namespace obroty
