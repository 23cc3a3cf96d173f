#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <memory>

#include "transform/db/database.h"
#include "transform/db/database_name.h"
#include "transform/point_transform.h"
#include "transform/run_host.h"

namespace obroty {

// How a run ended when it did not throw. A failure after the emitter pass
// (a missing table or column, a rejected update, a failing commit) is rolled
// back and then thrown on to the caller's error reporting. A failure once the
// commit went through changes nothing of that: the run has Succeeded, and a
// box ("Uwaga") says the change was saved and what failed after it.
enum class RunOutcome {
    FileNotFound,
    NameRefused,  // an existing file the engine would not open by this name
    BackupDeclined,
    BackupFailed,  // the host does not ask about a failed backup
    ZeroValues,
    InvalidValues,
    ValuesOutOfRange,  // finite, but beyond the plausible range (input_limits.h)
    ConfirmationDeclined,
    AttachFailed,
    EmitterPassFailed,
    Succeeded,
};

// Rows changed by a run, per table (with a dry run: rows that would change).
struct RunCounts {
    qint64 emitters = 0;
    qint64 drawings = 0;
    qint64 points = 0;
    bool drawingsWalked = false;
};

struct RunOptions {
    // Walk and transform everything but write nothing: no backup, no update,
    // and the transaction is rolled back at the end.
    bool dryRun = false;
};

// One press of the action button: takes the inputs from the host, checks them,
// confirms, backs up the file, and rewrites EMITORY, RYSUNKI and PUNKTY in one
// transaction on the given connection. The connection is detached when the run
// ends, so the project file is free again for whoever opens it next.
class TransformationRun {
public:
    TransformationRun(RunHost& host, Connection& connection, RunOptions options = {});

    RunOutcome execute();

    // The project path of this run, as the host gives it.
    const QString& path() const { return path_; }
    const RunCounts& counts() const { return counts_; }

private:
    bool valuesAllZero() const;
    bool valuesFinite() const;
    QString confirmationText() const;
    void emitterPass(Table& table, const PointTransform& transform);
    void drawingPass(Table& table, const PointTransform& transform, double degrees);
    void pointPass(Table& table, const PointTransform& transform);
    // Each pass sets its status text either before or after opening its table.
    enum class StatusShown { BeforeOpening, AfterOpening };
    // Opens a table for a pass reading `fields` and writing `written` among
    // them, tells the host how many rows it has and goes to its first row.
    void beginPass(Table& table, const QString& name, const QStringList& fields,
                   const QStringList& written, const QString& status, StatusShown shown);
    QStringList tablesWalked() const;
    // Notes the rows of each table the run walks, before its first write,
    // when a trigger could add rows during the run.
    void takeRowsAtStart();
    void rollBackAndDetach() noexcept;
    bool attachProject();
    RunOutcome backUp();

    RunHost& host_;
    Connection& connection_;
    RunOptions options_;
    QString path_;
    DatabaseLocation location_;  // where path_ leads
    RunCounts counts_;
    std::map<QString, std::shared_ptr<const TableRows>> rowsAtStart_;
};

// The backup name: the path with its extension replaced by ".tavrin.bak".
QString BackupPathFor(const QString& path);

}  // namespace obroty
