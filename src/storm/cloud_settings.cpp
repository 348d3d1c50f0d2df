// Makes the storm-cloud model's settings from the storm parameters and the vortex.
#include "storm/cloud_model.h"

#include "gpu/records.h"
#include "sim/sim_records.h"

#include <cmath>

StormCloudSettings MakeStormCloudSettings(const gale::VortexParams& vp, const StormSettings& storm) {
  StormCloudSettings s;
  s.puffCellSize = std::fmax(0.9f * storm.stormRadius, 200.0f);
  s.puffRadius = std::fmax(0.45f * storm.stormRadius, 60.0f);
  s.bottomZ = vp.cloudBase + vp.baseZ;
  s.thickness = std::fmax(storm.stormDepth, 100.0f);
  s.coverage = storm.stormCoverage;
  s.noiseScale = std::fmax(storm.stormDetail, 20.0f);
  s.seed = storm.stormSeed;
  return s;
}
