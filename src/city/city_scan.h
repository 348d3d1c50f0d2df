// The city scan: the first frame at which the tornado's wind breaks each building, with its peak wind,
// direction and damage magnitude, sampled on worker threads with results that do not depend on them.
#pragma once

#include "city/city_building.h"
#include "gpu/records.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The wind at a world point in metres: gale::VortexWindAt, or a field of a test's own.
using CityWindFunction = void (*)(const gale::VortexParams& vp, float x, float y, float z, float out[3]);

// One sampled frame: its number and the vortex at its time.
struct CityScanFrame {
    int32_t frame;
    gale::VortexParams vortex;
};

// How far from the vortex base the wind is looked for: max(12 core radii, meso radius), metres.
float CityScanReach(const gale::VortexParams& vp);

// Samples one standing building at one frame; a broken one is left as it is, whatever its break frame. A
// building whose centre lies further from the vortex base (horizontally) than its box diagonal plus `reach`
// is skipped. Otherwise 27 points are sampled (z over bottom + 1 m, centre, top in the outer loop; x over
// min, centre, max; y over min, centre, max in the inner loop); only a strictly faster sample replaces the
// best one, so ties keep the earlier sample. The peak wind grows to the best speed, and a best speed at or
// above `threshold` breaks the building here.
void SampleCityBuilding(CityBuilding& b, const CityScanFrame& frame, float reach, float threshold,
                        CityWindFunction wind);

// Samples the frames in order over every building still standing. Each building is sampled by one
// worker, frame after frame, and no building depends on another, so the result is the same for any
// `workers` (1 runs everything on the calling thread).
void ScanCityFrames(std::vector<CityBuilding>& buildings, const CityScanFrame* frames, size_t count,
                    float threshold, CityWindFunction wind, int workers);
