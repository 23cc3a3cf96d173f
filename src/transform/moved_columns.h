#pragma once

#include <QString>
#include <QtGlobal>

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

}  // namespace obroty
