// The analytic vortex wind: funnel axis, core profile, meso, inflow, updraft and eye, suction vortices
// and storm travel. Written once for host and device; the host twins VortexWindAt and AxisCentre sit
// at the end of this file and the device-only terms (turbulence, grid blend) in wind_device.h.
#pragma once

#include "gpu/records.h"

#include <cuda_runtime.h>
#include <math.h>

namespace gale {

constexpr float kWindPi = 3.14159265358979f;
constexpr float kWindTwoPi = 6.28318530717959f;
constexpr int kMaxSuctionVortices = 8;

// The wind of the closed-form terms at one point, plus the local quantities the turbulence term reuses.
struct AnalyticWind {
  float ux, uy, uz;  // wind in world axes, m/s
  float dx, dy;      // offset of the point from the funnel axis at its height
  float r;           // distance from the axis (+1e-4, never 0)
  float rc;          // core radius at this height
  float zr;          // height above the vortex base
  float t;           // normalised height in [0, 1]
  float vt;          // tangential speed magnitude of core + meso
  float vz;          // vertical speed of updraft and eye (without the suction vortices)
  float sign;        // +1 counter-clockwise, -1 clockwise
};

__host__ __device__ __forceinline__ float windClamp01(float x) { return fminf(fmaxf(x, 0.0f), 1.0f); }

// Smoothstep on a clamped argument; a NaN argument counts as 0.
__host__ __device__ __forceinline__ float windSmoothstep(float x) {
  const float h = windClamp01(x);
  return h * h * (3.0f - 2.0f * h);
}

// Negative spinSign turns clockwise; every other value, 0 included, counter-clockwise.
__host__ __device__ __forceinline__ float windSpinSign(int spinSign) { return spinSign < 0 ? -1.0f : 1.0f; }

// Height above the base over the cloud base, clamped to [0, 1] after the division.
__host__ __device__ __forceinline__ float windNormalisedHeight(const VortexParams& vp, float zr) {
  return windClamp01(zr / fmaxf(vp.cloudBase, 1.0f));
}

// Core radius at normalised height t: the funnel flares toward the cloud base.
__host__ __device__ __forceinline__ float windCoreRadius(const VortexParams& vp, float t) {
  return vp.coreRadius * (1.0f + vp.flare * t * sqrtf(t));
}

// World position of the funnel axis at normalised height t: the lean curve plus the travelling rope
// wiggle, which vanishes at the ground and at the cloud base.
__host__ __device__ inline float2 axisCentre(const VortexParams& vp, float t) {
  const float a = powf(t, vp.leanPower);
  float cx = a * vp.leanX + vp.baseX;
  float cy = a * vp.leanY + vp.baseY;
  if (vp.ropeAmount > 0.0f) {
    const float phi = kWindTwoPi * (vp.ropeSpeed * vp.time - 1.3f * t);
    const float m = sinf(kWindPi * t);
    cx += vp.ropeAmount * m * cosf(phi);
    // The y wave runs 1.13 times as fast and is shifted, so the axis snakes instead of swinging in a plane.
    cy += vp.ropeAmount * m * sinf(1.13f * phi + 0.7f);
  }
  float2 c;
  c.x = cx;
  c.y = cy;
  return c;
}

// 2 x / (1 + x^2) with x = r / rc: 1 at the core radius. A zero, infinite or NaN core radius gives 0
// instead of inf / inf; for x beyond 1e18 the true value is below 2e-18 anyway.
__host__ __device__ __forceinline__ float windRadialShape(float r, float rc) {
  const float x = r / rc;
  return x <= 1e18f && x >= -1e18f ? 2.0f * x / (1.0f + x * x) : 0.0f;
}

// Terms 1 to 8 of the wind: everything that needs nothing but the record.
__host__ __device__ inline AnalyticWind analyticWind(const VortexParams& vp, float x, float y, float z) {
  AnalyticWind w;
  const float sign = windSpinSign(vp.spinSign);
  const float zr = z - vp.baseZ;
  const float hc = fmaxf(vp.cloudBase, 1.0f);
  const float t = windClamp01(zr / hc);

  // Geometry around the axis at this height.
  const float2 c = axisCentre(vp, t);
  const float dx = x - c.x;
  const float dy = y - c.y;
  const float r = sqrtf(dx * dx + dy * dy) + 0.0001f;
  const float rc = windCoreRadius(vp, t);
  const float q = fmaxf(r / fmaxf(rc, 0.001f), 0.000001f);
  const float rm = fmaxf(vp.mesoRadius, 1.0f);

  // Tangential speed: a core profile peaking at the core radius, cut above the cloud base, plus the
  // mesocyclone, which only appears in the upper part of the funnel.
  const float a = vp.profileRise;
  const float b = vp.profileFall;
  float core = (1.0f - 0.35f * t) * vp.maxWind * powf(q, a) * expf((a / b) * (1.0f - powf(q, b)));
  core *= expf(-fmaxf(zr - hc, 0.0f) / (0.25f * hc));
  const float meso = vp.mesoWind * (r / rm) * expf(1.0f - r / rm) * windSmoothstep((t - 0.15f) / 0.75f);
  const float vt = core + meso;

  // Radial speed (positive outward): outflow aloft minus inflow near the ground.
  const float g = windRadialShape(r, rc);
  const float aloft = (zr - hc) / (0.18f * hc);
  const float outflow =
      0.3f * vp.inflow * g * expf(-aloft * aloft) * (r < vp.mesoRadius ? 1.0f : vp.mesoRadius / r);
  const float inflow = vp.inflow * g * expf(-(zr * zr) / (vp.inflowDepth * vp.inflowDepth + 0.001f));
  const float vr = outflow - inflow;

  // Vertical speed: core updraft minus the eye downdraft, both cut above the cloud base.
  const float e = expf(-fmaxf(zr - hc, 0.0f) / (0.1f * hc));
  const float upWidth = rc * vp.updraftWidth;
  const float eyeWidth = 0.45f * rc;
  const float up = e * vp.updraft * (1.0f - expf(-fmaxf(zr, 0.0f) / (0.5f * vp.inflowDepth + 1.0f))) *
                   expf(-(r * r) / (upWidth * upWidth));
  const float eye = e * vp.updraft * vp.eyeDowndraft * expf(-(r * r) / (eyeWidth * eyeWidth)) *
                    windSmoothstep((t - 0.05f) / 0.45f);
  const float vz = up - eye;

  // Horizontal wind from the radial and tangential speeds.
  const float ex = dx / r;
  const float ey = dy / r;
  float ux = ex * vr - ey * sign * vt;
  float uy = ey * vr + ex * sign * vt;
  float uz = vz;

  // Suction vortices: small Rankine vortices orbiting the core in its own sense at half the angular
  // speed maxWind would give at the orbit radius.
  if (vp.suctionCount >= 1) {
    const float ro = rc * vp.suctionOrbit;
    const float omega = sign * vp.maxWind / fmaxf(ro, 1.0f);
    const float rs = fmaxf(rc * vp.suctionSize, 0.5f);
    const float count = static_cast<float>(vp.suctionCount);
    const float fade = e * (1.0f - 0.5f * t);
    const float reach = 1.5f * ro + 1.0f;
    const float lift = (1.0f - t) * 0.6f * vp.updraft;
    for (int k = 0; k < vp.suctionCount && k < kMaxSuctionVortices; ++k) {
      const float theta = kWindTwoPi * static_cast<float>(k) / count + 0.5f * omega * vp.time;
      const float sx = x - (c.x + ro * cosf(theta));
      const float sy = y - (c.y + ro * sinf(theta));
      const float d = sqrtf(sx * sx + sy * sy) + 0.0001f;
      const float speed = d < rs ? vp.suctionWind * d / rs : vp.suctionWind * rs / d;
      const float amp = sign * speed * fade * expf(-d / reach);
      ux -= amp * sy / d;
      uy += amp * sx / d;
      uz += lift * expf(-(d * d) / (rs * rs));
    }
  }

  // Storm travel, felt near the funnel only.
  const float rn = r / rm;
  const float drift = expf(-rn * rn);
  ux += vp.driftX * drift;
  uy += vp.driftY * drift;

  w.ux = ux;
  w.uy = uy;
  w.uz = uz;
  w.dx = dx;
  w.dy = dy;
  w.r = r;
  w.rc = rc;
  w.zr = zr;
  w.t = t;
  w.vt = vt;
  w.vz = vz;
  w.sign = sign;
  return w;
}

// ---- Host twins --------------------------------------------------------------------------------
// The CPU side of the same wind, for the storm, lightning, bridge and city code. They evaluate the
// closed-form terms above and nothing else: no turbulence texture and no grid blend.

// Wind at world point (x, y, z), written to out[0..2]. Pure; safe from any thread.
void VortexWindAt(const VortexParams& vp, float x, float y, float z, float out[3]);

// Funnel axis at `height` metres above baseZ (not a normalised height: it is divided by the cloud
// base and clamped first). Writes cx and cy (either pointer may be null) and returns cy.
float AxisCentre(const VortexParams& vp, float height, float* cx, float* cy);

}  // namespace gale
