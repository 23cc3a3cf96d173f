#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <vector>

#include "transform/db/database.h"

namespace obroty {

// The kinds of stored position a run moves, one per coordinate pair.
enum class PositionKind : int {
    Emitter,        // EMITORY XE, YE
    EmitterSymbol,  // EMITORY X_SYMBOLU, Y_SYMBOLU
    Drawing,        // RYSUNKI POZX, POZY
    Point,          // PUNKTY X, Y
    PointLabel,     // PUNKTY X_NAPISU, Y_NAPISU
};
inline constexpr int kPositionKindCount = 5;

struct PlanPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const PlanPosition&, const PlanPosition&) = default;
};

// The positions of one kind. A project with more of them than the reader keeps
// is sampled by stride: every stride-th position in table order is kept, so
// the kept ones spread evenly over the whole table.
struct PositionSample {
    std::vector<PlanPosition> kept;
    qint64 total = 0;   // how many the run would move
    qint64 stride = 1;  // 1: every one is kept
    bool sampled() const { return qint64(kept.size()) < total; }
};

// Every position a run of the given scope would move, by kind, as it is stored
// now (before the run).
struct PreviewPositions {
    int scope = 0;
    std::array<PositionSample, kPositionKindCount> kinds;

    PositionSample& of(PositionKind kind) { return kinds[std::size_t(kind)]; }
    const PositionSample& of(PositionKind kind) const { return kinds[std::size_t(kind)]; }
    bool sampled() const;
};

struct PreviewReadOptions {
    // At most this many positions of each kind are kept (at least 2). Sixteen
    // bytes each: the default bounds the memory at about 80 MB for all kinds.
    qsizetype keptPerKind = 1'000'000;
};

// Reads the positions that a run of `scope` would move from the project at
// path, by the run's own rules: the same tables and pairs, an optional pair
// only where the table has its columns, the point types of the scope, and no
// pair with a NULL in it. The connection is detached first. A local file is
// copied (while no engine has it open) into a private temporary folder, and
// the copy is read, so the project stays byte for byte as it was; any other
// name goes to the engine as it is. The reading happens in a read-only
// transaction, and the connection is detached again at the end, on failure
// too. Throws DatabaseError (a missing table or column the run needs is an
// error, as it is for the run; so is a project another program has open).
PreviewPositions ReadPreviewPositions(Connection& connection, const QString& path, int scope,
                                      const PreviewReadOptions& options = {});

}  // namespace obroty
