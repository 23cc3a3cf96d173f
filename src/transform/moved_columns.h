#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

#include "transform/db/database.h"
#include "transform/run_host.h"

// What a run moves: its three tables, the coordinate pairs of each and the
// point types of each scope. The run and the preview of a run both read these,
// so the picture shows exactly the positions the run would rewrite.

namespace obroty {

inline const QString kEmitters = QStringLiteral("EMITORY");
inline const QString kDrawings = QStringLiteral("RYSUNKI");
inline const QString kPoints = QStringLiteral("PUNKTY");

// The columns of one coordinate pair.
struct PairNames {
    QString x;
    QString y;
};

// EMITORY: the position, and the symbol's position when the table has it.
inline const PairNames kEmitterPosition{QStringLiteral("XE"), QStringLiteral("YE")};
inline const PairNames kSymbol{QStringLiteral("X_SYMBOLU"), QStringLiteral("Y_SYMBOLU")};
// RYSUNKI (scope "Wszystko" only): the position and the label's angle.
inline const PairNames kDrawingPosition{QStringLiteral("POZX"), QStringLiteral("POZY")};
inline const QString kLabelAngle = QStringLiteral("KAT_NAPISU");
// PUNKTY: the type, the position, and the label's position when the table has it.
inline const QString kPointType = QStringLiteral("TYP");
inline const PairNames kPointPosition{QStringLiteral("X"), QStringLiteral("Y")};
inline const PairNames kLabel{QStringLiteral("X_NAPISU"), QStringLiteral("Y_NAPISU")};

// Point types moved by the point pass, by scope: 2 and 5 for "Tylko emitory",
// every type from 1 to 9 except 6 otherwise.
inline bool MovesPointType(int scope, qint32 type) {
    if (scope == ScopeEmittersOnly) {
        return type == 2 || type == 5;
    }
    return type >= 1 && type <= 9 && type != 6;
}

// Field indices of a coordinate pair in an open table, looked up at the first
// row a pass moves (a missing column is an error only when there is a row).
struct Pair {
    int x = -1;
    int y = -1;
    QString xName;
    QString yName;
};

inline Pair RequiredPair(const Table& table, const PairNames& names) {
    return {table.fieldByName(names.x), table.fieldByName(names.y), names.x, names.y};
}

// The optional pair exists when its first column does; the second is then required.
inline std::optional<Pair> OptionalPair(const Table& table, const PairNames& names) {
    const auto xField = table.findField(names.x);
    if (!xField) {
        return std::nullopt;
    }
    return Pair{*xField, table.fieldByName(names.y), names.x, names.y};
}

// A pair with a NULL in it stays as it is: there is no position to move.
inline bool PairHasNull(const Table& table, const Pair& pair) {
    return table.isNull(pair.x) || table.isNull(pair.y);
}

}  // namespace obroty
