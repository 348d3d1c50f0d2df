// Speed of the viewport's per-redraw work: a full rebuild of the particle item from a cached frame (the
// largest default sample is 1,500,000 points), the change key that avoids it, and the badge geometry.
#include "display/icon_badge.h"
#include "display/particle_points.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

CachedFrame MakeFrame(size_t n)
{
    CachedFrame f;
    f.positions.resize(3 * n);
    f.colours.resize(n);
    uint32_t s = 12345u;
    for (size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            s = s * 1664525u + 1013904223u;
            // Each step keeps the top 24 bits of the 32-bit state, so r / 16777216 lies in [0, 1)
            // and each coordinate in [0, 1000).
            f.positions[3 * i + k] = static_cast<float>(s >> 8) * (1.0f / 16777216.0f) * 1000.0f;
        }
        // The top byte cycles 0, 1, 2 with the point index and the low 24 bits stay 0x808080, so
        // point 4 gets 0x01808080.
        f.colours[i] = (static_cast<uint32_t>(i % 3) << 24) | 0x808080u;
    }
    return f;
}

void BM_ParticleVertices(benchmark::State& state)
{
    // The frame is built before the timed loop, so only the vertex rebuild is measured.
    const CachedFrame frame = MakeFrame(static_cast<size_t>(state.range(0)));
    DisplayTransform xf;
    xf.unitsPerMetre = 39.37f;
    Matrix3 tm = RotateZMatrix(0.4f);
    tm.SetTrans(Point3(120.0f, 40.0f, 0.0f));
    xf.inverseObjectTM = Inverse(tm);
    ParticleShowFlags show;
    std::vector<Point3> pos;
    // Both outputs live outside the loop, so every iteration writes into the same two vectors.
    std::vector<uint32_t> col;
    for (auto _ : state) {
        BuildParticleVertices(frame, show, xf, pos, col);
        benchmark::DoNotOptimize(pos.data());
    }
    // Items count points, so the 1,500,000 case reports 1.5 million points per iteration.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParticleVertices)->Arg(100000)->Arg(1500000)->Unit(benchmark::kMillisecond);

void BM_ParticleChangeKey(benchmark::State& state)
{
    Matrix3 tm = RotateZMatrix(0.4f);
    int32_t frame = 0;
    // Pre-incrementing the frame gives each call a different frame number.
    for (auto _ : state) benchmark::DoNotOptimize(ParticleChangeKey(ParticleShowFlags{}, ++frame, 24000000u, tm));
}
BENCHMARK(BM_ParticleChangeKey);

void BM_Badge(benchmark::State& state)
{
    std::vector<Point3> v;
    for (auto _ : state) {
        v.clear();
        BuildLogoEmblem(v, 0.0f, 0.0f, 3.5f);
        BuildLogoText(v, 0.0f, 0.0f, 3.5f, kBadgeText);
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_Badge);

} // namespace

BENCHMARK_MAIN();
