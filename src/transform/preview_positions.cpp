#include "transform/preview_positions.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <optional>

#include "settings/file_operations.h"
#include "transform/moved_columns.h"

namespace obroty {
namespace {

// Keeps every stride-th of the positions offered; when the kept ones would
// exceed the limit, every other one is dropped and the stride doubles.
class StrideSampler {
public:
    StrideSampler(PositionSample& sample, qsizetype limit)
        : sample_(sample), limit_(std::max<qsizetype>(limit, 2)) {}

    void offer(double x, double y) {
        const qint64 index = sample_.total++;
        if (index % sample_.stride != 0) {
            return;
        }
        if (qsizetype(sample_.kept.size()) == limit_) {
            thin();
            if (index % sample_.stride != 0) {
                return;
            }
        }
        sample_.kept.push_back({x, y});
    }

private:
    void thin() {
        std::vector<PlanPosition>& kept = sample_.kept;
        std::size_t out = 0;
        for (std::size_t i = 0; i < kept.size(); i += 2) {
            kept[out++] = kept[i];
        }
        kept.resize(out);
        sample_.stride *= 2;
    }

    PositionSample& sample_;
    qsizetype limit_;
};

// Offers the current row's pair unless a NULL is in it (the run leaves such a pair).
void Offer(const Table& table, const Pair& pair, StrideSampler& sampler) {
    if (PairHasNull(table, pair)) {
        return;
    }
    sampler.offer(table.asDouble(pair.x), table.asDouble(pair.y));
}

class Reader {
public:
    Reader(Connection& connection, int scope, const PreviewReadOptions& options)
        : table_(connection), scope_(scope), options_(options) {
        positions_.scope = scope;
    }

    PreviewPositions read() {
        emitters();
        if (scope_ == ScopeEverything) {
            drawings();
        }
        points();
        table_.close();
        return std::move(positions_);
    }

private:
    StrideSampler sampler(PositionKind kind) {
        return StrideSampler(positions_.of(kind), options_.keptPerKind);
    }

    void open(const QString& name, const QStringList& fields) {
        table_.close();
        table_.setTableName(name);
        table_.setFieldsToRead(fields);
        table_.setFieldsToWrite({});  // the picture only reads
        table_.open();
        table_.first();
    }

    void emitters() {
        open(kEmitters, {kEmitterPosition.x, kEmitterPosition.y, kSymbol.x, kSymbol.y});
        StrideSampler main = sampler(PositionKind::Emitter);
        StrideSampler symbols = sampler(PositionKind::EmitterSymbol);
        std::optional<Pair> position;
        std::optional<Pair> symbol;
        for (; !table_.eof(); table_.next()) {
            if (!position) {
                position = RequiredPair(table_, kEmitterPosition);
                symbol = OptionalPair(table_, kSymbol);
            }
            Offer(table_, *position, main);
            if (symbol) {
                Offer(table_, *symbol, symbols);
            }
        }
    }

    void drawings() {
        // The label angle is read so that a table without it fails here as it
        // fails the run.
        open(kDrawings, {kDrawingPosition.x, kDrawingPosition.y, kLabelAngle});
        StrideSampler main = sampler(PositionKind::Drawing);
        std::optional<Pair> position;
        for (; !table_.eof(); table_.next()) {
            if (!position) {
                position = RequiredPair(table_, kDrawingPosition);
                table_.fieldByName(kLabelAngle);
            }
            Offer(table_, *position, main);
        }
    }

    void points() {
        open(kPoints, {kPointType, kPointPosition.x, kPointPosition.y, kLabel.x, kLabel.y});
        StrideSampler main = sampler(PositionKind::Point);
        StrideSampler labels = sampler(PositionKind::PointLabel);
        int type = -1;
        std::optional<Pair> position;
        std::optional<Pair> label;
        for (; !table_.eof(); table_.next()) {
            if (type < 0) {
                type = table_.fieldByName(kPointType);
            }
            if (!MovesPointType(scope_, table_.asInteger(type))) {
                continue;
            }
            if (!position) {
                position = RequiredPair(table_, kPointPosition);
                label = OptionalPair(table_, kLabel);
            }
            Offer(table_, *position, main);
            if (label) {
                Offer(table_, *label, labels);
            }
        }
    }

    Table table_;
    int scope_;
    PreviewReadOptions options_;
    PreviewPositions positions_;
};

// Ends the read: the transaction is rolled back (it wrote nothing) and the
// connection detached. Never commits: a transaction this reader did not finish
// is not its to keep.
void Finish(Connection& connection) {
    if (connection.transaction().active()) {
        connection.transaction().rollback();
    }
    connection.detach();
}

// A copy of a local project file in a private temporary folder, taken while
// no engine has the file open. Even a read-only attach makes the engine write
// its counters into the file's header and transaction pages; reading a copy
// leaves the project itself exactly as it was.
class PrivateCopy {
public:
    explicit PrivateCopy(const QString& path) {
        if (!folder_.isValid()) {
            throw DatabaseError(QStringLiteral("Nie można utworzyć folderu tymczasowego: %1")
                                    .arg(folder_.errorString()));
        }
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly)) {
            throw DatabaseError(
                QStringLiteral("Nie można otworzyć pliku %1: %2").arg(path, source.errorString()));
        }
        // An engine holding the file has it locked exclusively; the shared
        // lock keeps any engine out until the copy is whole.
        const LockedFile lock(path, LockedFile::Lock::Shared);
        if (lock.error() != 0) {
            throw DatabaseError(
                lock.error() == EWOULDBLOCK
                    ? QStringLiteral("Projekt jest otwarty w innym programie: %1").arg(path)
                    : QStringLiteral("Nie można zablokować pliku %1: %2")
                          .arg(path, SystemErrorText(lock.error())));
        }
        path_ = folder_.filePath(QStringLiteral("podglad.tavrin"));
        QFile target(path_);
        if (!target.open(QIODevice::WriteOnly)) {
            throw DatabaseError(QStringLiteral("Nie można utworzyć kopii roboczej %1: %2")
                                    .arg(path_, target.errorString()));
        }
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const qint64 got = source.read(buffer.data(), qint64(buffer.size()));
            if (got < 0) {
                throw DatabaseError(QStringLiteral("Nie można odczytać pliku %1: %2")
                                        .arg(path, source.errorString()));
            }
            if (got == 0) {
                break;
            }
            if (target.write(buffer.data(), got) != got) {
                throw DatabaseError(QStringLiteral("Nie można zapisać kopii roboczej %1: %2")
                                        .arg(path_, target.errorString()));
            }
        }
        if (!target.flush()) {
            throw DatabaseError(QStringLiteral("Nie można zapisać kopii roboczej %1: %2")
                                    .arg(path_, target.errorString()));
        }
        // The lock goes with this constructor.
    }

    const QString& path() const { return path_; }

private:
    QTemporaryDir folder_;
    QString path_;
};

// After a failure: finish what can be finished; the read's own error is the
// one to report.
void Abandon(Connection& connection, const QString& path) noexcept {
    try {
        Finish(connection);
        connection.setDatabaseName(path);
    } catch (...) {
    }
}

}  // namespace

bool PreviewPositions::sampled() const {
    for (const PositionSample& sample : kinds) {
        if (sample.sampled()) {
            return true;
        }
    }
    return false;
}

PreviewPositions ReadPreviewPositions(Connection& connection, const QString& path, int scope,
                                      const PreviewReadOptions& options) {
    connection.detach();
    // A local file is read from a private copy; a name the engine reads as a
    // server's goes to that server.
    std::optional<PrivateCopy> copy;
    if (QFileInfo(path).isFile()) {
        copy.emplace(path);
    }
    connection.setDatabaseName(copy ? copy->path() : path);
    try {
        connection.attach();
        connection.transaction().startReadOnly();
        PreviewPositions positions = Reader(connection, scope, options).read();
        Finish(connection);
        connection.setDatabaseName(path);
        return positions;
    } catch (const DatabaseError& error) {
        Abandon(connection, path);
        // The engine names the file it opened: the user knows the project.
        throw copy ? DatabaseError(error.message().replace(copy->path(), path)) : error;
    } catch (...) {
        Abandon(connection, path);
        throw;
    }
}

}  // namespace obroty
