#include "transform/transformation_run.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cmath>

#include "numbers/general_format.h"
#include "settings/file_operations.h"
#include "settings/project_name.h"
#include "settings/system_code_page.h"
#include "transform/db/database_name.h"
#include "transform/db/server_backup.h"
#include "transform/input_limits.h"
#include "transform/moved_columns.h"
#include "transform/point_transform.h"
#include "transform/project_backup.h"
#include "transform/transaction_guard.h"

namespace obroty {
namespace {

class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A coordinate that overflowed would otherwise be written over the stored one.
void RequireFinite(double value, const QString& table, const QString& column) {
    if (!std::isfinite(value)) {
        throw RunError(QStringLiteral("Wynik przekształcenia nie jest skończoną liczbą: "
                                      "tabela %1, kolumna %2")
                           .arg(table, column)
                           .toStdString());
    }
}

struct MovedPair {
    double x;
    double y;
    bool present;
};

// Transforms the pair of the current row; a pair with a NULL in it stays as it is.
MovedPair Move(const Table& table, const Pair& pair, const PointTransform& transform,
               const QString& tableName) {
    if (PairHasNull(table, pair)) {
        return {0, 0, false};
    }
    MovedPair moved{0, 0, true};
    transform.apply(moved.x, moved.y, table.asDouble(pair.x), table.asDouble(pair.y));
    RequireFinite(moved.x, tableName, pair.xName);
    RequireFinite(moved.y, tableName, pair.yName);
    return moved;
}

void Write(Table& table, const Pair& pair, const MovedPair& moved) {
    if (moved.present) {
        table.setDouble(pair.x, moved.x);
        table.setDouble(pair.y, moved.y);
    }
}

// Moves a row's main pair and its optional second pair, writing them unless
// this is a dry run; true when the row had a pair to move.
bool MovePairs(Table& table, const PointTransform& transform, const QString& tableName,
               const Pair& main, const std::optional<Pair>& second, bool dryRun) {
    const MovedPair movedMain = Move(table, main, transform, tableName);
    const MovedPair movedSecond =
        second ? Move(table, *second, transform, tableName) : MovedPair{0, 0, false};
    if (!movedMain.present && !movedSecond.present) {
        return false;
    }
    if (!dryRun) {
        table.edit();
        Write(table, main, movedMain);
        if (second) {
            Write(table, *second, movedSecond);
        }
        table.post();
    }
    return true;
}

// The walk shared by the emitter and point passes: every row for which `moves`
// is true has its main pair and optional second pair moved; the host may let
// events run after every row, moved or not. The pairs' columns are looked up
// at the first moved row. Returns the number of rows changed.
template <typename RowFilter>
qint64 MoveRows(Table& table, RunHost& host, const QString& tableName, const PairNames& main,
                const PairNames& second, const PointTransform& transform, bool dryRun,
                RowFilter moves) {
    std::optional<Pair> mainPair;
    std::optional<Pair> secondPair;
    qint64 done = 0;
    qint64 changed = 0;
    while (!table.eof()) {
        if (moves()) {
            if (!mainPair) {
                mainPair = RequiredPair(table, main);
                secondPair = OptionalPair(table, second);
            }
            if (MovePairs(table, transform, tableName, *mainPair, secondPair, dryRun)) {
                ++changed;
            }
        }
        table.next();
        host.afterRow(++done);
    }
    return changed;
}

// Some process (an engine) holds the project file's lock.
bool HeldOpenElsewhere(const QString& path) {
    return LockedFile(path, LockedFile::Lock::Exclusive).error() == EWOULDBLOCK;
}

QString ErrorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

}  // namespace

QString BackupPathFor(const QString& path) {
    const qsizetype nameStart =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char(':'))) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot >= nameStart ? path.left(dot) : path;
    return stem + QStringLiteral(".tavrin.bak");
}

TransformationRun::TransformationRun(RunHost& host, Connection& connection, RunOptions options)
    : host_(host), connection_(connection), options_(options) {}

bool TransformationRun::valuesAllZero() const {
    return host_.value(RunValue::ShiftX) == 0 && host_.value(RunValue::ShiftY) == 0 &&
           host_.value(RunValue::Angle) == 0;
}

bool TransformationRun::valuesFinite() const {
    for (const RunValue which : {RunValue::ShiftX, RunValue::ShiftY, RunValue::Angle}) {
        if (!std::isfinite(static_cast<double>(host_.value(which)))) {
            return false;
        }
    }
    return true;
}

QString TransformationRun::confirmationText() const {
    QString text = QStringLiteral("Przesunąć  współrzędne emitorów");
    if (host_.scope() == ScopeEverything) {
        text += QStringLiteral(", rysunków, szorstkości");
    }
    text += QStringLiteral(" o X") + FormatGeneral(host_.value(RunValue::ShiftX)) +
            QStringLiteral(" m , Y o ") + FormatGeneral(host_.value(RunValue::ShiftY)) +
            QStringLiteral(" m ") + QLatin1Char('\r') + QStringLiteral(" lub/i obrócić o ") +
            FormatGeneral(host_.value(RunValue::Angle)) + QStringLiteral(" stopni");
    return text;
}

RunOutcome TransformationRun::execute() {
    counts_ = {};
    path_ = host_.projectPath();
    location_ = LocateDatabase(path_);

    if (!location_.found) {
        host_.showBox(QStringLiteral("Błąd"),
                      ThroughSystem8Bit(QStringLiteral("Nie znaleziono pliku: ") + path_));
        return RunOutcome::FileNotFound;
    }
    // Before the backup: the engine must open the file that was checked and copied.
    if (const auto refusal = ProjectNameRefusal(path_)) {
        host_.showBox(QStringLiteral("Błąd"), ThroughSystem8Bit(*refusal));
        return RunOutcome::NameRefused;
    }

    // However the run ends, the project is left detached for whoever opens it next.
    const auto detachAtTheEnd = qScopeGuard([this] {
        rowsAtStart_.clear();
        try {
            connection_.detach();
        } catch (...) {
            // The outcome or the error of the run is what the user needs to see.
        }
    });

    host_.appendToHistory(path_);
    host_.setActionEnabled(false);

    if (valuesAllZero()) {
        host_.showBox(QStringLiteral("Nie można wykonać obrotu"), QStringLiteral("dane zerowe"));
        host_.setActionEnabled(true);
        return RunOutcome::ZeroValues;
    }
    // An extended value beyond the double range would write infinities everywhere.
    if (!valuesFinite()) {
        host_.showBox(QStringLiteral("Nie można wykonać obrotu"),
                      QStringLiteral("nieprawidłowe dane"));
        host_.setActionEnabled(true);
        return RunOutcome::InvalidValues;
    }
    if (const auto refusal = MoveRefusal(static_cast<double>(host_.value(RunValue::ShiftX)),
                                         static_cast<double>(host_.value(RunValue::ShiftY)),
                                         static_cast<double>(host_.value(RunValue::Angle)))) {
        host_.showBox(QStringLiteral("Nie można wykonać obrotu"),
                      QStringLiteral("nieprawidłowe dane: ") + *refusal);
        host_.setActionEnabled(true);
        return RunOutcome::ValuesOutOfRange;
    }

    if (!host_.confirmYesNo(QStringLiteral("Potwierdzenie"), confirmationText())) {
        return RunOutcome::ConfirmationDeclined;
    }

    // From here on the status line shows the run's steps; a run that ends
    // without its change says so there instead of keeping the last step
    // (e.g. "Łączenie się do bazy Firebird..." after a failed attach).
    bool finished = false;
    const auto failedStatus = qScopeGuard([this, &finished] {
        if (!finished) {
            try {
                host_.setStatus(QStringLiteral("Błąd: nie wykonano zmian."));
            } catch (...) {
                // The run's own outcome or error is what matters.
            }
        }
    });

    // Only now, with the values accepted and the run confirmed: a refused,
    // declined or interrupted run leaves an earlier backup as it was.
    if (host_.backupWanted() && !options_.dryRun) {
        const RunOutcome backup = backUp();
        if (backup != RunOutcome::Succeeded) {
            return backup;
        }
    }

    host_.setActionEnabled(false);
    const double dx = static_cast<double>(host_.value(RunValue::ShiftX));
    const double dy = static_cast<double>(host_.value(RunValue::ShiftY));
    const double degrees = static_cast<double>(host_.value(RunValue::Angle));

    host_.setStatus(QStringLiteral("Łączenie się do bazy Firebird..."));
    if (!attachProject()) {
        return RunOutcome::AttachFailed;
    }

    // From here on the project is open: a failure in the emitter pass is shown
    // here, a later one goes on to the caller; both leave nothing changed.
    bool inEmitterPass = false;
    try {
        // A transaction left on the connection is not this run's to commit.
        if (connection_.transaction().active()) {
            connection_.transaction().rollback();
        }
        connection_.transaction().start();
        TransactionGuard guard(connection_);
        takeRowsAtStart();
        Table table(connection_);
        const PointTransform transform(DegreesToRadians(degrees), dx, dy);
        inEmitterPass = true;
        emitterPass(table, transform);
        inEmitterPass = false;
        if (host_.scope() == ScopeEverything) {
            drawingPass(table, transform, degrees);
        }
        pointPass(table, transform);
        host_.beforeCommit();
        if (options_.dryRun) {
            connection_.transaction().rollback();
        } else {
            connection_.transaction().commit();
        }
        guard.release();
    } catch (const std::exception& error) {
        if (!inEmitterPass) {
            rollBackAndDetach();
            throw;
        }
        host_.showBox(QStringLiteral("Błąd podczas otwierania tabeli"),
                      ThroughSystem8Bit(QStringLiteral("Wystąpił błąd podczas "
                                                       "otwierania/modyfikacji tabeli "
                                                       "EMITORY\r\r") +
                                        ErrorText(error)));
        rollBackAndDetach();
        return RunOutcome::EmitterPassFailed;
    } catch (...) {
        rollBackAndDetach();
        throw;
    }
    finished = true;
    if (options_.dryRun) {
        host_.setStatus(QStringLiteral("Gotowe."));
        connection_.detach();  // its error, if any, goes on to the caller: nothing was changed
        return RunOutcome::Succeeded;
    }
    // The change is saved: whatever fails from here on is told as what
    // happened after the save, never as a run that changed nothing.
    try {
        host_.setStatus(QStringLiteral("Gotowe."));
        connection_.detach();
    } catch (const std::exception& error) {
        host_.showBox(QStringLiteral("Uwaga"),
                      ThroughSystem8Bit(QStringLiteral("Zmiany w projekcie %1 zostały zapisane, "
                                                       "ale potem wystąpił błąd:\r\r")
                                            .arg(path_) +
                                        ErrorText(error)));
    }
    return RunOutcome::Succeeded;
}

void TransformationRun::rollBackAndDetach() noexcept {
    // A rollback that fails leaves the connection detached without a commit,
    // so the detach below can never commit a part of the run.
    try {
        if (connection_.transaction().active()) {
            connection_.transaction().rollback();
        }
    } catch (...) {
    }
    try {
        connection_.detach();
    } catch (...) {
        // The run's own error is what the user needs to see.
    }
}

bool TransformationRun::attachProject() {
    try {
        connection_.setDatabaseName(location_.engineName);
        connection_.attach();
    } catch (const DatabaseError& error) {
        host_.showBox(QStringLiteral("Błąd podczas połączenia"),
                      ThroughSystem8Bit(QStringLiteral("Nie można się połączyć do bazy danych: ") +
                                        path_ + QStringLiteral("\r\r") + error.message()));
        return false;
    }
    return true;
}

RunOutcome TransformationRun::backUp() {
    // An attachment of this program's own (a summary read that failed half
    // way) holds the file's lock as well; the run attaches anew later.
    try {
        connection_.detach();
    } catch (const DatabaseError&) {
        // The connection has let go of the attachment all the same.
    }
    QString reason;
    // A project on a server, or one of this machine that a server here holds
    // open (a file copy would be taken from under a writer): the server
    // writes the backup itself, beside the project, under a name of its own.
    // Any other project is copied as a file. Only a file whose lock someone
    // holds is asked about: opening a free one in the engine would already
    // change its header.
    bool throughServer = location_.server;
    std::optional<QString> serverBackup;
    try {
        if (location_.server) {
            host_.setStatus(QStringLiteral("Kopia zapasowa na serwerze..."));
            serverBackup = BackUpOnServer(connection_, location_.engineName);
        } else if (HeldOpenElsewhere(path_)) {
            serverBackup = BackUpOnServer(connection_, location_.engineName);
        }
    } catch (const DatabaseError& error) {
        throughServer = true;
        reason = error.message();
    }
    if (serverBackup) {
        host_.setStatus(QStringLiteral("Kopia zapasowa na serwerze: ") + *serverBackup);
        return RunOutcome::Succeeded;
    }
    if (!throughServer && BackUpProject(path_, &reason)) {
        return RunOutcome::Succeeded;
    }
    if (!host_.asksAboutFailedBackup()) {
        host_.showBox(
            QStringLiteral("Błąd"),
            ThroughSystem8Bit(
                (throughServer
                     ? QStringLiteral("Nie udało się utworzyc kopii zapasowej na serwerze")
                     : QStringLiteral("Nie udało się utworzyc kopii ") + BackupPathFor(path_)) +
                QStringLiteral("\r\r") + reason));
        return RunOutcome::BackupFailed;
    }
    if (!host_.confirmYesNoDefaultNo(QStringLiteral("Potwierdzenie"),
                                     QStringLiteral("Nie udało się utworzyc kopii\r\r") + reason +
                                         QStringLiteral("\r\rKontynuować?"))) {
        return RunOutcome::BackupDeclined;
    }
    return RunOutcome::Succeeded;
}

void TransformationRun::beginPass(Table& table, const QString& name, const QStringList& fields,
                                  const QStringList& written, const QString& status,
                                  StatusShown shown) {
    if (shown == StatusShown::BeforeOpening) {
        host_.setStatus(status);
    }
    table.setTableName(name);
    const auto atStart = rowsAtStart_.find(name);
    const std::shared_ptr<const TableRows> rows =
        atStart != rowsAtStart_.end() ? atStart->second : nullptr;
    table.setRowsToWalk(rows);
    table.setFieldsToRead(fields);
    // A dry run writes nothing, so its walks need no writing half.
    table.setFieldsToWrite(options_.dryRun ? QStringList() : written);
    table.open();
    if (shown == StatusShown::AfterOpening) {
        host_.setStatus(status);
    }
    qint64 rowCount = -1;
    if (rows) {
        rowCount = rows->size();
    } else if (host_.wantsProgress()) {
        Query count(connection_);
        count.setSql(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(name));
        count.open();
        rowCount = count.text(0).toLongLong();
        count.close();
    }
    host_.passStarted(name, rowCount);
    table.first();
}

QStringList TransformationRun::tablesWalked() const {
    QStringList tables{kEmitters};
    if (host_.scope() == ScopeEverything) {
        tables << kDrawings;
    }
    return tables << kPoints;
}

void TransformationRun::takeRowsAtStart() {
    rowsAtStart_.clear();
    // Only the run's own writes change what its transaction sees, and only a
    // trigger of a table it writes can turn them into rows added or changed
    // elsewhere (constraints' own triggers included, to be safe). Without
    // one, every pass meets exactly the rows its table held at the start.
    if (options_.dryRun) {
        return;
    }
    const QStringList tables = tablesWalked();
    QStringList quoted;
    for (const QString& table : tables) {
        quoted << QLatin1Char('\'') + table + QLatin1Char('\'');
    }
    Query triggers(connection_);
    triggers.setSql(
        QStringLiteral("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$RELATION_NAME IN (%1) "
                       "AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0")
            .arg(quoted.join(QLatin1Char(','))));
    triggers.open();
    const bool any = triggers.text(0).toLongLong() > 0;
    triggers.close();
    if (!any) {
        return;
    }
    // A trigger may add rows to any of the tables, before or during its
    // pass, and may change rows a pass has still to walk: each pass walks
    // the rows its table held now, by key, each once, and no other.
    for (const QString& table : tables) {
        try {
            rowsAtStart_[table] = TableRows::Read(connection_, table);
        } catch (const DatabaseError&) {
            // No such table: its pass reports that as it always has.
        }
    }
}

void TransformationRun::emitterPass(Table& table, const PointTransform& transform) {
    const QStringList pairs{kEmitterPosition.x, kEmitterPosition.y, kSymbol.x, kSymbol.y};
    beginPass(table, kEmitters, pairs, pairs, QStringLiteral("Emitory punktowe..."),
              StatusShown::AfterOpening);
    counts_.emitters = MoveRows(table, host_, kEmitters, kEmitterPosition, kSymbol, transform,
                                options_.dryRun, [] { return true; });
    table.close();
}

void TransformationRun::drawingPass(Table& table, const PointTransform& transform, double degrees) {
    counts_.drawingsWalked = true;
    const QStringList moved{kDrawingPosition.x, kDrawingPosition.y, kLabelAngle};
    beginPass(table, kDrawings, moved, moved, QStringLiteral("Rysunki"),
              StatusShown::BeforeOpening);
    std::optional<Pair> position;
    int labelAngle = -1;
    qint64 done = 0;
    while (!table.eof()) {
        if (!position) {
            position = RequiredPair(table, kDrawingPosition);
            labelAngle = table.fieldByName(kLabelAngle);
        }
        const MovedPair moved = Move(table, *position, transform, kDrawings);
        // A NULL label angle stays NULL: there is no angle to turn.
        const bool hasAngle = !table.isNull(labelAngle);
        const double turned = hasAngle ? TurnLabelAngle(table.asDouble(labelAngle), degrees) : 0;
        if (hasAngle) {
            RequireFinite(turned, kDrawings, QStringLiteral("KAT_NAPISU"));
        }
        if (moved.present || hasAngle) {
            if (!options_.dryRun) {
                table.edit();
                Write(table, *position, moved);
                if (hasAngle) {
                    table.setDouble(labelAngle, turned);
                }
                table.post();
            }
            ++counts_.drawings;
        }
        table.next();
        host_.afterRow(++done);
    }
    table.close();
}

void TransformationRun::pointPass(Table& table, const PointTransform& transform) {
    const QStringList pairs{kPointPosition.x, kPointPosition.y, kLabel.x, kLabel.y};
    beginPass(table, kPoints, QStringList{kPointType} + pairs, pairs,
              QStringLiteral("Współrzędne punktów..."), StatusShown::BeforeOpening);
    const int scope = host_.scope();
    int type = -1;
    counts_.points =
        MoveRows(table, host_, kPoints, kPointPosition, kLabel, transform, options_.dryRun, [&] {
            if (type < 0) {
                type = table.fieldByName(kPointType);
            }
            return MovesPointType(scope, table.asInteger(type));
        });
    // The table stays open until the commit, as the run's last step closes it.
}

}  // namespace obroty
