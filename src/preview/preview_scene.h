#pragma once

#include <array>
#include <vector>

#include "transform/preview_positions.h"

namespace obroty {

// The values of a run the picture shows: the shift in metres and the angle in
// degrees (counter-clockwise about the origin), as the run would take them.
struct PreviewParameters {
    double dx = 0;
    double dy = 0;
    double angle = 0;
    friend bool operator==(const PreviewParameters&, const PreviewParameters&) = default;
};

// A control point: where a position should land (target) and what is left
// between that and where the move puts it (residual = target - moved), metres.
struct ControlPointMark {
    PlanPosition target;
    PlanPosition residual;
};

// A plan rectangle; empty until something is added.
struct PlanBounds {
    double minX = 0;
    double maxX = 0;
    double minY = 0;
    double maxY = 0;
    bool empty = true;

    void add(double x, double y);
    void add(const PlanBounds& other);
};

// The two states of a picture: the positions as stored (before) and where the
// run would put them (after, by the run's own point rule, so rounded as the run
// writes them), with the bounds of both and the control points, if any.
class PreviewScene {
public:
    PreviewScene() = default;
    explicit PreviewScene(PreviewPositions positions, PreviewParameters parameters = {});

    // Moves every position anew; the positions read stay.
    void setParameters(const PreviewParameters& parameters);
    void setControlPoints(std::vector<ControlPointMark> marks);

    const PreviewPositions& positions() const { return positions_; }
    const PreviewParameters& parameters() const { return parameters_; }
    int scope() const { return positions_.scope; }
    const std::vector<PlanPosition>& before(PositionKind kind) const {
        return positions_.of(kind).kept;
    }
    const std::vector<PlanPosition>& after(PositionKind kind) const {
        return after_[std::size_t(kind)];
    }
    const std::vector<ControlPointMark>& controlPoints() const { return controlPoints_; }

    // Everything drawn: both states and the control points' targets.
    const PlanBounds& bounds() const { return bounds_; }
    // Positions kept, of every kind, in one state.
    qsizetype keptCount() const;

    // Residual vectors are drawn this many times longer than they are: a round
    // factor (1, 2 or 5 times a power of ten) making the largest at most a
    // twentieth of the picture's extent; 1 when they are that long already
    // (or when there are none).
    double residualMagnification() const { return magnification_; }

    // A point on the path of the turn: the centre of the emitters (of every
    // position when there are none) before the move. Unset for an empty scene.
    const PlanBounds& emitterBounds() const { return emitterBounds_; }

private:
    void measureBefore();
    void moveAll();
    void measure();

    PreviewPositions positions_;
    PreviewParameters parameters_;
    std::array<std::vector<PlanPosition>, kPositionKindCount> after_;
    std::vector<ControlPointMark> controlPoints_;
    PlanBounds beforeBounds_;  // the positions never change: measured once
    PlanBounds afterBounds_;   // measured as they are moved
    PlanBounds bounds_;
    PlanBounds emitterBounds_;
    double magnification_ = 1;
};

}  // namespace obroty
