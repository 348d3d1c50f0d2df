// The GPU simulation's host API: an opaque context, its statistics, the terrain description and the
// functions that create, step, read back and destroy it. Every function returns a success flag and
// leaves "what: runtime error string" in err on failure; a null context is tolerated everywhere.
#pragma once

#include "gpu/records.h"
#include "sim/sim_records.h"

#include <cstdint>
#include <string>

// The opaque simulation context: particle ring, turbulence texture, grid, terrain, counters.
struct GpuSim;

// Statistics of the last step, copied out by value.
struct GpuSimStats {
  int32_t liveDust;
  int32_t liveDebris;
  int32_t liveCondensation;
  int32_t capacity;       // ring slots
  int32_t gridCells;      // nx * ny * nz at the last grid placement
  double stepMs;          // wall time of the last StepGpuSim
  double viewMs;          // wall time of the last successful FetchView
  float maxWind;          // peak wind sampled during the last step, m/s
  float time;             // vortex time of the last step
  uint64_t deviceBytes;   // particle ring plus the grid arrays while allocated
};

// Terrain heights handed from the collider to the upload. The heights are borrowed for the call only.
struct HeightFieldDesc {
  int32_t width;          // cells along world x
  int32_t height;         // cells along world y
  float originX;          // world lower corner, metres
  float originY;
  float cellSize;         // edge of a square cell, metres
  const float* heights;   // width * height, row-major (iy * width + ix); -1e30 = no terrain; null = none
};

// On failure err becomes "what: <runtime error string>"; the runtime's last error is then cleared.
bool CheckCuda(cudaError_t code, const char* what, std::string& err);

// Context lifetime.
GpuSim* CreateGpuSim(const SimSettings& sim, const GridSettings& grid, std::string& err);
void DestroyGpuSim(GpuSim* ctx);
void ResetGpuSim(GpuSim* ctx);
void ReleaseGrid(GpuSim* ctx);
GpuSimStats GetGpuSimStats(const GpuSim* ctx);
bool QueryGpuDevice(char* name, int32_t nameLength, uint64_t* freeBytes);

// Stepping.
void QueueBursts(GpuSim* ctx, const gale::Burst* bursts, int32_t n);
bool StepGpuSim(GpuSim* ctx, const gale::VortexParams& vp, const SimSettings& sim, const GridSettings& grid,
                float dt, std::string& err);

// Terrain.
bool UploadHeightField(GpuSim* ctx, const HeightFieldDesc& desc, std::string& err);

// Hybrid grid solver (called by StepGpuSim; public for tests and tools).
bool PlaceGrid(GpuSim* ctx, const gale::VortexParams& vp, const GridSettings& grid, std::string& err);
void GridSubstep(GpuSim* ctx, const gale::VortexParams& vp, const GridSettings& grid, float subDt);

// Read-back from the state of the last step.
bool FetchView(GpuSim* ctx, const ViewSettings& view, float* xyz, uint32_t* colours, int32_t& count,
               std::string& err);
bool FetchParticles(GpuSim* ctx, float* pos, float* vel, uint8_t* kind, float* relAge, int32_t* colour,
                    int32_t& count, std::string& err);
bool SplatDensity(GpuSim* ctx, const gale::VortexParams& vp, int32_t res, float* out, int32_t& nx, int32_t& ny,
                  int32_t& nz, float& ox, float& oy, float& oz, float& cell, std::string& err);
bool SplatDensityBox(GpuSim* ctx, float ox, float oy, float oz, int32_t nx, int32_t ny, int32_t nz, float cell,
                     float* out, std::string& err);
// SplatDensity's weights (dust 0.08, debris 0.15, condensation 0.12) over a box the caller chooses, which
// SplatDensityBox refuses as it does.
bool SplatDensityInBox(GpuSim* ctx, float ox, float oy, float oz, int32_t nx, int32_t ny, int32_t nz, float cell,
                       float* out, std::string& err);
