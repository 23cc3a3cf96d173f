#include "transform/preview_positions.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "settings/file_operations.h"
#include "settings/private_temporary_folder.h"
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

// Why the project could not be opened and locked for its copy.
QString LockFailure(const QString& path, const LockedFile& project) {
    if (project.error() == EWOULDBLOCK) {
        return QStringLiteral("Projekt jest otwarty w innym programie: %1").arg(path);
    }
    return QStringLiteral("%1 %2: %3")
        .arg(project.handle() < 0 ? QStringLiteral("Nie można otworzyć pliku")
                                  : QStringLiteral("Nie można zablokować pliku"),
             path, SystemErrorText(project.error()));
}

// A copy of a local project file in a private temporary folder, taken while
// no engine has the file open. Even a read-only attach makes the engine write
// its counters into the file's header and transaction pages; reading a copy
// leaves the project itself exactly as it was. The copy is the user's alone
// (0600) and goes with the object, with the end of the program on a signal,
// and, after a kill, with the next start of the program.
class PrivateCopy {
public:
    explicit PrivateCopy(const QString& path) : folder_(MakeFolder()) {
        // An engine holding the file has it locked exclusively; the shared
        // lock keeps any engine out until the copy is whole. The copy is read
        // through the locked descriptor itself.
        const LockedFile project(path, LockedFile::Lock::Shared);
        if (project.error() != 0) {
            throw DatabaseError(LockFailure(path, project));
        }
        path_ = folder_.path() + QStringLiteral("/podglad.tavrin");
        try {
            const int copy = folder_.createFile(QStringLiteral("podglad.tavrin"));
            try {
                CopyFileData(project.handle(), copy);
            } catch (...) {
                ::close(copy);
                throw;
            }
            if (::close(copy) != 0) {
                const int code = errno;
                throw InOutError(code, SystemErrorText(code));
            }
        } catch (const InOutError& error) {
            throw DatabaseError(QStringLiteral("Nie można utworzyć kopii roboczej %1: %2")
                                    .arg(path_, QString::fromUtf8(error.what())));
        }
        // The lock goes with this constructor.
    }

    const QString& path() const { return path_; }

private:
    static PrivateTemporaryFolder MakeFolder() {
        try {
            return PrivateTemporaryFolder(QStringLiteral("podglad"));
        } catch (const InOutError& error) {
            throw DatabaseError(QStringLiteral("Nie można utworzyć folderu tymczasowego: %1")
                                    .arg(QString::fromUtf8(error.what())));
        }
    }

    PrivateTemporaryFolder folder_;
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
