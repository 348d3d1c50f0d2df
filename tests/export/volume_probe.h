// Probes for where the exported and bridged volumes put their density: dust particles placed at known
// points in a tornado's GPU ring, and the storm cloud's density model evaluated at a point.
#pragma once

#include "gpu/gpu_sim_context.h"
#include "gpu/records.h"
#include "gpu/wind.h"
#include "sim/sim_records.h"
#include "storm/cloud_model.h"
#include "storm/storm_cloud.h"

#include <cuda_runtime.h>

#include <array>
#include <vector>

namespace export_test {

using Point = std::array<float, 3>;

// Empties the ring, then puts `copies` resting dust particles at each point (simulation metres). The
// splats read the ring as the last step left it, so they see exactly these particles.
inline bool PlaceDustParticles(GpuSim* gpu, const std::vector<Point>& points, int copies)
{
    const gale::PartD& part = gpu->part;
    if (static_cast<int64_t>(points.size()) * copies > part.capacity) return false;
    std::vector<float4> pos(part.capacity, float4{0, 0, 0, -1}), vel(part.capacity, float4{0, 0, 0, 10});
    std::vector<unsigned int> info(part.capacity, 0x00808080u);  // kind 0 (dust) in the top byte
    size_t slot = 0;
    for (const Point& p : points)
        for (int c = 0; c < copies; ++c) pos[slot++] = float4{p[0], p[1], p[2], 1.0f};
    return cudaMemcpy(part.pos, pos.data(), pos.size() * sizeof(float4), cudaMemcpyHostToDevice) == cudaSuccess &&
           cudaMemcpy(part.vel, vel.data(), vel.size() * sizeof(float4), cudaMemcpyHostToDevice) == cudaSuccess &&
           cudaMemcpy(part.info, info.data(), info.size() * 4, cudaMemcpyHostToDevice) == cudaSuccess;
}

// The storm cloud's density at a point (simulation metres) when the cloud is not turned (time 0), sampled
// with the detail of cells of the given edge: what a density grid's cell centred there holds.
inline float CloudDensityAt(const gale::VortexParams& vp, const StormSettings& storm, float baseShift, float edge,
                            float x, float y, float z)
{
    const StormCloudSettings settings = MakeStormCloudSettings(vp, storm);
    float cx = 0.0f, cy = 0.0f;
    gale::AxisCentre(vp, vp.cloudBase, &cx, &cy);
    const float w = StormRadialFade(x - cx, y - cy, storm.stormRadius);
    if (!(w > 0.0f)) return 0.0f;
    return CloudDensityLayered(x - cx, y - cy, z + baseShift, settings, edge) * w;
}

}  // namespace export_test
