// The tiling curl-noise turbulence field: its value noise, its vector potential, the curl stored per
// cell, and the kernel kBuildTurb that fills the 64^3 float4 buffer behind the turbulence texture.
#pragma once

#include "gpu/random.h"

#include <cuda_runtime.h>
#include <math.h>

namespace gale {

constexpr int kTurbSize = 64;               // cells along each axis; the field tiles over this period
constexpr int kTurbCells = kTurbSize * kTurbSize * kTurbSize;
constexpr float kTurbGain = 2.8f;           // brings the stored vectors to roughly unit size
constexpr unsigned int kTurbSeed = 1u;      // the only seed the simulation builds with

// Quintic fade: continuous up to the second derivative, so the potential's curl is smooth.
__host__ __device__ __forceinline__ float turbFade(float f) { return f * f * f * (f * (6.0f * f - 15.0f) + 10.0f); }

// 3-D value noise over a lattice of period 8, values in [-1, 1).
__host__ __device__ inline float turbValueNoise(float qx, float qy, float qz, unsigned int latticeSeed) {
  const float flx = floorf(qx);
  const float fly = floorf(qy);
  const float flz = floorf(qz);
  const int ix = static_cast<int>(flx);
  const int iy = static_cast<int>(fly);
  const int iz = static_cast<int>(flz);
  const float fx = turbFade(qx - flx);
  const float fy = turbFade(qy - fly);
  const float fz = turbFade(qz - flz);
  float plane[2];
  for (int c = 0; c < 2; ++c) {
    const float v00 = turbLatticeValue(ix, iy, iz + c, latticeSeed);
    const float v10 = turbLatticeValue(ix + 1, iy, iz + c, latticeSeed);
    const float v01 = turbLatticeValue(ix, iy + 1, iz + c, latticeSeed);
    const float v11 = turbLatticeValue(ix + 1, iy + 1, iz + c, latticeSeed);
    const float x0 = v00 + fx * (v10 - v00);
    const float x1 = v01 + fx * (v11 - v01);
    plane[c] = x0 + fy * (x1 - x0);
  }
  return plane[0] + fz * (plane[1] - plane[0]);
}

// Component `axis` (0 x, 1 y, 2 z) of the vector potential at texel coordinates (x, y, z): two octaves,
// repeating every 64 and every 32 texels, so the potential tiles over the 64-cell field.
__host__ __device__ inline float turbPotential(float x, float y, float z, unsigned int seed, unsigned int axis) {
  const float qx = x * 0.125f;
  const float qy = y * 0.125f;
  const float qz = z * 0.125f;
  return turbValueNoise(qx, qy, qz, turbLatticeSeed(seed, axis, 0u)) +
         0.5f * turbValueNoise(2.0f * qx + 3.1f, 2.0f * qy + 1.7f, 2.0f * qz + 5.3f, turbLatticeSeed(seed, axis, 1u));
}

// Curl of the potential by differences over one cell centred on (x, y, z), before the gain. The
// differences commute, so the same one-cell differences of this function of real (x, y, z) sum to
// zero divergence; the stored lattice is only a sampling of it.
__host__ __device__ inline float3 turbCurl(float x, float y, float z, unsigned int seed) {
  const float h = 0.5f;
  const float dzy = turbPotential(x, y + h, z, seed, 2u) - turbPotential(x, y - h, z, seed, 2u);
  const float dyz = turbPotential(x, y, z + h, seed, 1u) - turbPotential(x, y, z - h, seed, 1u);
  const float dxz = turbPotential(x, y, z + h, seed, 0u) - turbPotential(x, y, z - h, seed, 0u);
  const float dzx = turbPotential(x + h, y, z, seed, 2u) - turbPotential(x - h, y, z, seed, 2u);
  const float dyx = turbPotential(x + h, y, z, seed, 1u) - turbPotential(x - h, y, z, seed, 1u);
  const float dxy = turbPotential(x, y + h, z, seed, 0u) - turbPotential(x, y - h, z, seed, 0u);
  float3 c;
  c.x = dzy - dyz;
  c.y = dxz - dzx;
  c.z = dyx - dxy;
  return c;
}

// Fills out[(z * 64 + y) * 64 + x] with (2.8 * curl, 0). Launch with grid (8, 8, 64), block (8, 8, 1).
__global__ void kBuildTurb(float4* out, unsigned int seed);

}  // namespace gale
