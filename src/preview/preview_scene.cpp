/*
 * Holds the stored positions of every kind, plus a copy of each moved by the run's parameters, and
 * measures what a picture of both needs. The constructor measures the unchanging "before" bounds
 * once and then moves everything. measureBefore must run first, because measure merges
 * beforeBounds_. setParameters moves every position again, while setControlPoints only reruns
 * measure, which merges the bounds and picks the residual magnification.
 */
#include "preview/preview_scene.h"

#include <cmath>

#include "transform/point_transform.h"

namespace obroty {

void PlanBounds::add(double x, double y) {
    // Non-finite coordinates are skipped, so one NaN or infinity cannot spread into every later
    // min and max.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return;
    }
    if (empty) {
        minX = maxX = x;
        minY = maxY = y;
        empty = false;
        return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
}

void PlanBounds::add(const PlanBounds& other) {
    if (!other.empty) {
        // The two opposite corners are enough to cover the whole rectangle of other; an empty
        // other adds nothing.
        add(other.minX, other.minY);
        add(other.maxX, other.maxY);
    }
}

PreviewScene::PreviewScene(PreviewPositions positions, PreviewParameters parameters)
    : positions_(std::move(positions)), parameters_(parameters) {
    measureBefore();
    moveAll();
}

void PreviewScene::setParameters(const PreviewParameters& parameters) {
    if (parameters == parameters_) {
        return;
    }
    parameters_ = parameters;
    moveAll();
}

void PreviewScene::setControlPoints(std::vector<ControlPointMark> marks) {
    controlPoints_ = std::move(marks);
    measure();
}

qsizetype PreviewScene::keptCount() const {
    qsizetype count = 0;
    for (const PositionSample& sample : positions_.kinds) {
        count += qsizetype(sample.kept.size());
    }
    return count;
}

void PreviewScene::measureBefore() {
    beforeBounds_ = {};
    emitterBounds_ = {};
    for (int kind = 0; kind < kPositionKindCount; ++kind) {
        PlanBounds before;
        for (const PlanPosition& p : positions_.kinds[kind].kept) {
            before.add(p.x, p.y);
        }
        beforeBounds_.add(before);
        if (PositionKind(kind) == PositionKind::Emitter) {
            emitterBounds_ = before;
        }
    }
    // With no emitters, the centre falls back to all positions; with no positions at all, both
    // stay empty.
    if (emitterBounds_.empty) {
        emitterBounds_ = beforeBounds_;
    }
}

void PreviewScene::moveAll() {
    const PointTransform transform(DegreesToRadians(parameters_.angle), parameters_.dx,
                                   parameters_.dy);
    afterBounds_ = {};
    for (int kind = 0; kind < kPositionKindCount; ++kind) {
        const std::vector<PlanPosition>& from = positions_.kinds[kind].kept;
        std::vector<PlanPosition>& to = after_[kind];
        // resize keeps after_ the same length as the kept positions, so index i is the same
        // position in both states.
        to.resize(from.size());
        for (std::size_t i = 0; i < from.size(); ++i) {
            transform.apply(to[i].x, to[i].y, from[i].x, from[i].y);
            afterBounds_.add(to[i].x, to[i].y);
        }
    }
    measure();
}

// What depends on the control points too: the whole picture's bounds and the
// residuals' magnification. No pass over the positions.
void PreviewScene::measure() {
    bounds_ = afterBounds_;
    bounds_.add(beforeBounds_);
    double largest = 0;
    for (const ControlPointMark& mark : controlPoints_) {
        bounds_.add(mark.target.x, mark.target.y);
        largest = std::max(largest, std::hypot(mark.residual.x, mark.residual.y));
    }
    magnification_ = 1;
    // No control points, zero residuals or an empty picture leave the factor at 1; the extent is
    // at least 1 metre.
    if (largest > 0 && std::isfinite(largest) && !bounds_.empty) {
        const double extent =
            std::max({bounds_.maxX - bounds_.minX, bounds_.maxY - bounds_.minY, 1.0});
        // Example: an extent of 1000 m and a largest residual of 0.03 m give wanted 1666.7. Power
        // is 1000, and 2000 and 5000 both exceed wanted, so the factor is 1000. With wanted 37,
        // power is 10 and 20 fits, giving 20.
        const double wanted = extent / 20 / largest;
        if (wanted > 1) {
            // The largest round factor (1, 2 or 5 times a power of ten) not above it.
            const double power = std::pow(10.0, std::floor(std::log10(wanted)));
            magnification_ = power;
            for (const double step : {2.0, 5.0}) {
                if (power * step <= wanted) {
                    magnification_ = power * step;
                }
            }
        }
    }
}

}  // namespace obroty
