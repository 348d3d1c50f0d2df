// Per-frame animation of the cached storm cloud: turned about the funnel top with the storm's
// rotation, placed over the funnel and lit by the lightning flashes of the moment.
#pragma once

#include "storm/lightning.h"
#include "storm/storm_cloud.h"

#include <cstdint>
#include <vector>

namespace gale {
struct VortexParams;
}
struct StormSettings;

// Angular velocity (radians per second) of the cloud at radius r from the funnel axis.
float StormAngularVelocity(const gale::VortexParams& vp, float r, float spin);

// Fills positions (three floats per point, world metres) and colours (0x03BBGGRR words, kind 3 in
// the top byte) for every cached point, in the cache's order. Never throws: when the outputs cannot
// be allocated both are left empty.
void AnimateStormCloud(const gale::VortexParams& vp, const StormSettings& storm, const StormCloudCache& cache,
                       const std::vector<FlashLight>& lights, std::vector<float>& positions,
                       std::vector<uint32_t>& colours);
