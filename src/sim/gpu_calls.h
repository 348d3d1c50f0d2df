// The GPU host functions the simulation driver calls, gathered in one table so that a test can record
// them or make one fail; by default the table holds the real functions.
#pragma once

#include "gpu/gpu_sim.h"

#include <string>

struct GpuSimCalls {
    GpuSim* (*createGpuSim)(const SimSettings& sim, const GridSettings& grid, std::string& err);
    void (*destroyGpuSim)(GpuSim* ctx);
    void (*resetGpuSim)(GpuSim* ctx);
    bool (*uploadHeightField)(GpuSim* ctx, const HeightFieldDesc& desc, std::string& err);
    void (*queueBursts)(GpuSim* ctx, const gale::Burst* bursts, int32_t n);
    bool (*stepGpuSim)(GpuSim* ctx, const gale::VortexParams& vp, const SimSettings& sim,
                       const GridSettings& grid, float dt, std::string& err);
    bool (*fetchView)(GpuSim* ctx, const ViewSettings& view, float* xyz, uint32_t* colours, int32_t& count,
                      std::string& err);
    GpuSimStats (*getGpuSimStats)(const GpuSim* ctx);
};

// The real GPU host functions.
const GpuSimCalls& RealGpuSimCalls();

// The table the driver uses now.
const GpuSimCalls& ActiveGpuSimCalls();

// Replaces the active table (tests); null restores the real functions. Contexts made through a
// replacement must still be real ones, since the object's destructor frees them directly.
void SetGpuSimCalls(const GpuSimCalls* calls);
