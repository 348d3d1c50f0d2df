// The particle part of the viewport: which cached points are drawn, where (object space, scene units),
// in which colour, and the key that decides when the particle item must be rebuilt.
#pragma once

#include "sim/frame_cache.h"

#include <matrix3.h>

#include <cstdint>
#include <vector>

// Kinds stored in the top byte of a cached colour word.
constexpr uint32_t kKindDust = 0, kKindDebris = 1, kKindCondensation = 2, kKindStormCloud = 3;

// The three show flags of the display rollout (0 hides that kind).
struct ParticleShowFlags {
    int dust = 1, debris = 1, condensation = 1;
};

// A point p in world metres drawn at (p * u) * inverseObjectTM: object space in scene units.
struct DisplayTransform {
    float unitsPerMetre = 1.0f;
    Matrix3 inverseObjectTM;  // identity without a node
    Point3 Apply(float x, float y, float z) const
    {
        return Point3(x * unitsPerMetre, y * unitsPerMetre, z * unitsPerMetre) * inverseObjectTM;
    }
};

// Whether a cached point of this colour word is drawn: storm-cloud points never are, the three particle
// kinds when their flag is set.
bool ParticleShown(uint32_t colourWord, const ParticleShowFlags& show);

// Change key of the particle item: the show flags, the frame (as an unsigned 32-bit value), the cache's
// byte count and trunc(1000 x component) of every component of the object transform. A node moved by
// less than a thousandth of a unit in every component keeps the key.
uint64_t ParticleChangeKey(const ParticleShowFlags& show, int32_t frame, uint64_t cacheBytes,
                           const Matrix3& objectTM);

// Folds the serial number of the displayed cached frame into a change key, so that a re-simulated frame
// whose sample has the same size as before still rebuilds the item.
uint64_t FoldFrameGeneration(uint64_t key, uint64_t generation);

// Replaces positions and colours with the shown points of frame, moved into object space, their colour
// words carrying alpha 0xFF in place of the kind.
void BuildParticleVertices(const CachedFrame& frame, const ParticleShowFlags& show, const DisplayTransform& xf,
                           std::vector<Point3>& positions, std::vector<uint32_t>& colours);
