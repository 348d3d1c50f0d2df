// The full particle wind on the device: the closed-form terms of wind.h plus curl-noise turbulence from
// the turbulence texture and the blend with the hybrid grid's velocity. Include from kernel sources only.
#pragma once

#include "gpu/records.h"
#include "gpu/wind.h"

#include <cuda_runtime.h>
#include <math.h>

namespace gale {

// Turbulence (3 x 2 texture fetches) around the axis, to be added to the analytic wind. Two layers,
// half a period apart, fade in and out so the field renews without a jump; each layer follows the core
// rotation and the updraft since it began so the eddies ride with the flow.
__device__ inline float3 turbulenceAt(const VortexParams& vp, const AnalyticWind& w, cudaTextureObject_t turbTex) {
  float3 sum;
  sum.x = 0.0f;
  sum.y = 0.0f;
  sum.z = 0.0f;
  if (turbTex == 0 || !(vp.turbLarge + vp.turbMedium + vp.turbSmall > 0.0f)) return sum;

  const float coreReach = w.r / (2.5f * w.rc);
  const float env = w.zr > -5.0f ? expf(-coreReach * coreReach) + 0.25f : 0.0f;
  if (env == 0.0f) return sum;

  const float period = 4.0f / fmaxf(vp.turbSpeed, 0.05f);
  const float tau = vp.time / period;
  const float omega = fminf(fmaxf(w.sign * w.vt / w.r, -2.0f), 2.0f);
  const float k = 1.0f / (8.0f * fmaxf(vp.turbScale, 1.0f));

  for (int j = 0; j < 2; ++j) {
    const float q = tau + 0.5f * static_cast<float>(j);
    const float n = floorf(q);
    const float f = q - n;
    const float weight = 1.0f - fabsf(2.0f * f - 1.0f);
    if (!(weight > 0.0f)) continue;
    const float te = period * f;
    const float theta = -omega * te;
    const float ct = cosf(theta);
    const float st = sinf(theta);
    // Each new cycle of a layer moves to an unrelated part of the noise.
    const float px = w.dx * ct - w.dy * st + 37.1f * n;
    const float py = w.dy * ct + w.dx * st + 11.7f * n;
    const float pz = w.zr - 0.5f * w.vz * te + 23.3f * n;
    const float4 large = tex3D<float4>(turbTex, k * px, k * py, k * pz);
    const float4 medium = tex3D<float4>(turbTex, k * (3.1f * px + 5.0f), k * (3.1f * py), k * (3.1f * pz));
    const float4 small = tex3D<float4>(turbTex, k * (9.7f * px), k * (9.7f * py + 9.0f), k * (9.7f * pz));
    const float a = env * weight;
    sum.x += a * (vp.turbLarge * large.x + vp.turbMedium * medium.x + vp.turbSmall * small.x);
    sum.y += a * (vp.turbLarge * large.y + vp.turbMedium * medium.y + vp.turbSmall * small.y);
    sum.z += a * (vp.turbLarge * large.z + vp.turbMedium * medium.z + vp.turbSmall * small.z);
  }
  return sum;
}

// Index of cell (i, j, k), x fastest, in 64 bits.
__host__ __device__ __forceinline__ long long gridIndex(const DomD& d, int i, int j, int k) {
  return (static_cast<long long>(k) * d.ny + j) * d.nx + i;
}

// Trilinear sample of one grid array at cell-centre coordinates (gx, gy, gz), clamped inside the grid.
__host__ __device__ inline float gridSample(const float* a, const DomD& d, float gx, float gy, float gz) {
  const float cx = fminf(fmaxf(gx, 0.0f), static_cast<float>(d.nx) - 1.001f);
  const float cy = fminf(fmaxf(gy, 0.0f), static_cast<float>(d.ny) - 1.001f);
  const float cz = fminf(fmaxf(gz, 0.0f), static_cast<float>(d.nz) - 1.001f);
  // A one-cell axis clamps to -0.001; never let that become index -1.
  const int i0 = cx > 0.0f ? static_cast<int>(cx) : 0;
  const int j0 = cy > 0.0f ? static_cast<int>(cy) : 0;
  const int k0 = cz > 0.0f ? static_cast<int>(cz) : 0;
  const int i1 = i0 + 1 < d.nx ? i0 + 1 : d.nx - 1;
  const int j1 = j0 + 1 < d.ny ? j0 + 1 : d.ny - 1;
  const int k1 = k0 + 1 < d.nz ? k0 + 1 : d.nz - 1;
  const float fx = cx - static_cast<float>(i0);
  const float fy = cy - static_cast<float>(j0);
  const float fz = cz - static_cast<float>(k0);
  auto at = [&](int i, int j, int k) { return a[gridIndex(d, i, j, k)]; };
  const float x00 = at(i0, j0, k0) + fx * (at(i1, j0, k0) - at(i0, j0, k0));
  const float x10 = at(i0, j1, k0) + fx * (at(i1, j1, k0) - at(i0, j1, k0));
  const float x01 = at(i0, j0, k1) + fx * (at(i1, j0, k1) - at(i0, j0, k1));
  const float x11 = at(i0, j1, k1) + fx * (at(i1, j1, k1) - at(i0, j1, k1));
  const float y0 = x00 + fy * (x10 - x00);
  const float y1 = x01 + fy * (x11 - x01);
  return y0 + fz * (y1 - y0);
}

// Weight of the grid velocity at cell-centre coordinates G: full (1 - analyticShare) from four cells
// inside the boundary, fading to 0 at the outermost cell centres. False when G lies outside the cell
// centres, a NaN coordinate included.
__host__ __device__ inline bool gridBlendWeight(const GridRef& grid, float gx, float gy, float gz, float* weight) {
  const DomD& d = grid.dom;
  const float mx = static_cast<float>(d.nx - 1);
  const float my = static_cast<float>(d.ny - 1);
  const float mz = static_cast<float>(d.nz - 1);
  if (!(gx >= 0.0f && gy >= 0.0f && gz >= 0.0f && gx <= mx && gy <= my && gz <= mz)) return false;
  const float edge = fminf(fminf(fminf(gx, mx - gx), fminf(gy, my - gy)), fminf(gz, mz - gz));
  *weight = (1.0f - grid.analyticShare) * windClamp01(0.25f * edge);
  return true;
}

// The wind a particle feels: closed-form terms, turbulence (texture handle 0 = none) and grid blend.
__device__ inline float3 windAt(const VortexParams& vp, float3 p, cudaTextureObject_t turbTex, const GridRef& grid) {
  const AnalyticWind w = analyticWind(vp, p.x, p.y, p.z);
  const float3 turb = turbulenceAt(vp, w, turbTex);
  float3 u;
  u.x = w.ux + turb.x;
  u.y = w.uy + turb.y;
  u.z = w.uz + turb.z;

  if (grid.active != 0) {
    const DomD& d = grid.dom;
    const float gx = (p.x - d.originX) * d.invCell - 0.5f;
    const float gy = (p.y - d.originY) * d.invCell - 0.5f;
    const float gz = (p.z - d.originZ) * d.invCell - 0.5f;
    float s = 0.0f;
    if (gridBlendWeight(grid, gx, gy, gz, &s)) {
      u.x += s * (gridSample(grid.u, d, gx, gy, gz) - u.x);
      u.y += s * (gridSample(grid.v, d, gx, gy, gz) - u.y);
      u.z += s * (gridSample(grid.w, d, gx, gy, gz) - u.z);
    }
  }
  return u;
}

}  // namespace gale
