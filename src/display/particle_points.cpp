// Cached particles into viewport vertices, and the change key of the particle item.
#include "display/particle_points.h"

#include <cmath>

bool ParticleShown(uint32_t colourWord, const ParticleShowFlags& show)
{
    switch ((colourWord >> 24) & 3u) {
    case kKindDust: return show.dust != 0;
    case kKindDebris: return show.debris != 0;
    case kKindCondensation: return show.condensation != 0;
    default: return false;  // storm-cloud points are drawn by their own item
    }
}

namespace {

// trunc(v * 1000) as a signed 64-bit value; the product is clamped in float first so that NaN and huge
// components convert without undefined behaviour.
int64_t MilliUnits(float v)
{
    const float m = std::trunc(v * 1000.0f);
    return static_cast<int64_t>(std::fminf(std::fmaxf(m, -9.2e18f), 9.2e18f));
}

} // namespace

uint64_t ParticleChangeKey(const ParticleShowFlags& show, int32_t frame, uint64_t cacheBytes,
                           const Matrix3& objectTM)
{
    uint64_t k = ((static_cast<uint64_t>(static_cast<int64_t>(show.condensation)) * 2u |
                   static_cast<uint64_t>(static_cast<int64_t>(show.debris))) * 2u |
                  static_cast<uint64_t>(static_cast<int64_t>(show.dust))) * 2u;
    k ^= static_cast<uint64_t>(static_cast<uint32_t>(frame)) * 0x9E3779B97F4A7C15ull;
    k ^= cacheBytes;
    for (int row = 0; row < 4; ++row) {
        const Point3 r = objectTM.GetRow(row);
        for (int c = 0; c < 3; ++c) k = static_cast<uint64_t>(MilliUnits(r[c])) ^ (k * 0x4E67C6A7ull);
    }
    return k;
}

uint64_t FoldFrameGeneration(uint64_t key, uint64_t generation)
{
    return key ^ (generation * 0xD1B54A32D192ED03ull);
}

void BuildParticleVertices(const CachedFrame& frame, const ParticleShowFlags& show, const DisplayTransform& xf,
                           std::vector<Point3>& positions, std::vector<uint32_t>& colours)
{
    positions.clear();
    colours.clear();
    // Only whole points: a sample whose arrays disagree in length is drawn up to the shorter one.
    size_t n = frame.colours.size();
    if (frame.positions.size() / 3 < n) n = frame.positions.size() / 3;
    positions.reserve(n);
    colours.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t word = frame.colours[i];
        if (!ParticleShown(word, show)) continue;
        const float* p = &frame.positions[3 * i];
        positions.push_back(xf.Apply(p[0], p[1], p[2]));
        colours.push_back((word & 0x00FFFFFFu) | 0xFF000000u);
    }
}
