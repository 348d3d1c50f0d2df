// Frame cache: viewport samples of simulated frames, kept under a byte budget, oldest store evicted first.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include <point3.h>

// One cached frame: the viewport sample of a stepped frame and where the vortex stood then.
struct CachedFrame {
    std::vector<float> positions;   // x, y, z per sampled particle, world metres
    std::vector<uint32_t> colours;  // red in bits 0-7, green 8-15, blue 16-23, ParticleKind in 24-31
    Point3 vortexBase{0.0f, 0.0f, 0.0f};  // baseX, baseY, baseZ of that frame, metres
    // Serial number given by StoreCachedFrame, unique in the process (0 = never stored). A frame stepped
    // again gets a new one even when its sample has the same size, so the viewport can tell the two apart.
    uint64_t generation = 0;
};

using FrameCacheMap = std::map<int32_t, CachedFrame>;
using FrameCacheOrder = std::deque<int32_t>;

// Bytes a frame occupies: 4 bytes per stored float and per colour word (16 per sampled particle).
// Taken from the element counts, not the capacity, so the figure is the same on every platform.
uint64_t CachedFrameCost(const CachedFrame& frame);

// Budget in bytes for a cacheMB value; a negative value counts as 0.
uint64_t FrameCacheBudget(int cacheMB);

// Stores `frame` under number `f`, evicting the frames stored earliest until it fits. A frame that
// still does not fit is dropped unless `keep` is set (the requested frame is always stored).
// Takes over the arrays of `frame`.
void StoreCachedFrame(FrameCacheMap& cache, FrameCacheOrder& order, uint64_t& bytes, uint64_t budget,
                      int32_t f, CachedFrame&& frame, bool keep);

// Empties all three parts of the cache together.
void ClearFrameCache(FrameCacheMap& cache, FrameCacheOrder& order, uint64_t& bytes);
