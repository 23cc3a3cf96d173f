#pragma once

#include <QColor>

#include "transform/preview_positions.h"

// The colours of a preview picture.

namespace obroty {

inline const QColor kPreviewBackground(255, 255, 255);
// Every position as it is stored now.
inline const QColor kBeforeColour(150, 150, 150);
// Where the run puts each kind.
inline QColor AfterColour(PositionKind kind) {
    switch (kind) {
        case PositionKind::Emitter:
            return {214, 39, 40};
        case PositionKind::EmitterSymbol:
            return {240, 140, 60};
        case PositionKind::Drawing:
            return {44, 160, 44};
        case PositionKind::Point:
            return {31, 119, 180};
        case PositionKind::PointLabel:
            return {120, 180, 230};
    }
    return Qt::black;
}
inline const QColor kAxisColour(60, 60, 60);
inline const QColor kTurnColour(20, 130, 60);
inline const QColor kControlColour(170, 0, 170);

}  // namespace obroty
