#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "transform/point_transform.h"

namespace {

struct Pair {
    double x;
    double y;
};

// Plan coordinates of the size a project holds, with a few decimals.
std::vector<Pair> MakePairs() {
    std::mt19937_64 engine(7);
    std::uniform_real_distribution<double> coordinate(-500000.0, 500000.0);
    std::vector<Pair> pairs(1 << 16);
    for (Pair& pair : pairs) {
        pair = {coordinate(engine), coordinate(engine)};
    }
    return pairs;
}

// The rule as a run calls it for every row: shift, rotate, round.
void BM_TransformPoint(benchmark::State& state) {
    const std::vector<Pair> pairs = MakePairs();
    const double angle = obroty::DegreesToRadians(12.5);
    for (auto _ : state) {
        for (const Pair& pair : pairs) {
            double newX;
            double newY;
            obroty::TransformPoint(newX, newY, pair.x, pair.y, angle, 120.25, -33.5);
            benchmark::DoNotOptimize(newX);
            benchmark::DoNotOptimize(newY);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pairs.size());
}
BENCHMARK(BM_TransformPoint);

// The same with the cosine and sine worked out once.
void BM_PointTransformApply(benchmark::State& state) {
    const std::vector<Pair> pairs = MakePairs();
    const obroty::PointTransform transform(obroty::DegreesToRadians(12.5), 120.25, -33.5);
    for (auto _ : state) {
        for (const Pair& pair : pairs) {
            double newX;
            double newY;
            transform.apply(newX, newY, pair.x, pair.y);
            benchmark::DoNotOptimize(newX);
            benchmark::DoNotOptimize(newY);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pairs.size());
}
BENCHMARK(BM_PointTransformApply);

}  // namespace

BENCHMARK_MAIN();
