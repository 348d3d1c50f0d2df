// The inside of the GPU simulation context, shared by the host-side sources of the GPU layer and by
// their tests. Nothing outside src/gpu (and its tests) looks in here; the rest uses gpu_sim.h.
#pragma once

#include "gpu/gpu_sim.h"
#include "gpu/records.h"

#include <cuda_runtime.h>

#include <cstdint>
#include <vector>

struct GpuSim {
  SimSettings simSettings{};
  gale::PartD part{};
  int32_t cursor = 0;          // next ring slot a birth writes
  uint64_t emitted = 0;        // births since creation or reset, bursts included
  float carry[3] = {0, 0, 0};  // fractional births per kind carried between substeps

  cudaArray_t turbArray = nullptr;
  cudaTextureObject_t turbTexture = 0;

  gale::DomD dom{};
  bool gridAllocated = false;
  bool gridPlaced = false;
  int32_t gridOriginX = 0;     // grid anchor in whole cells
  int32_t gridOriginY = 0;
  // The thirteen grid fields in their fixed order; the solver exchanges pointers in pairs.
  float* u = nullptr;
  float* v = nullptr;
  float* w = nullptr;
  float* density = nullptr;
  float* uNext = nullptr;
  float* vNext = nullptr;
  float* wNext = nullptr;
  float* curlX = nullptr;
  float* curlY = nullptr;
  float* curlZ = nullptr;
  float* curlMag = nullptr;
  float* divergence = nullptr;
  float* pressure = nullptr;

  cudaArray_t hfArray = nullptr;
  gale::HFD hf{};

  int* dAlive = nullptr;       // live particles per kind (3)
  float* dMaxWind = nullptr;   // peak sampled wind, updated as int bits
  int* dViewCount = nullptr;   // kView slot counter

  float* viewXyz = nullptr;
  unsigned int* viewColour = nullptr;
  int32_t viewCapacity = 0;    // points the view buffers hold; only grows

  float* densityBuffer = nullptr;
  int64_t densityCapacity = 0; // cells the density buffer holds; only grows

  std::vector<gale::Burst> pendingBursts;
  GpuSimStats stats{};
  float lastBaseZ = 0.0f;
  float lastCloudBase = 600.0f;
  int64_t particleBytes = 0;   // capacity * 36

  // The grid fields in member order, for loops that treat all thirteen alike.
  float** GridField(int index) {
    float** fields[13] = {&u, &v, &w, &density, &uNext, &vNext, &wNext,
                          &curlX, &curlY, &curlZ, &curlMag, &divergence, &pressure};
    return fields[index];
  }
};

constexpr int kGridFieldCount = 13;
constexpr int kBlock1D = 256;

// Blocks of 256 threads covering n threads, in 64-bit so that rings past 2^31 threads stay exact.
inline unsigned int BlocksFor(int64_t n) { return static_cast<unsigned int>((n + kBlock1D - 1) / kBlock1D); }

// Frees a device buffer if there is one and leaves the pointer null.
template <class T> void FreeDevice(T*& p) {
  if (p) cudaFree(p);
  p = nullptr;
}

// Destroys the height-field texture and its array and clears the record (terrain.cu).
void DropHeightField(GpuSim* ctx);
