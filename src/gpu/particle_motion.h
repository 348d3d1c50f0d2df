// One particle's substep: wind (once for debris, at the midpoint for dust and condensation), lag,
// gravity, terrain landing or wall bounce, the floor, and death by age, distance or height. kMove runs it
// for every slot; kept apart so the same code can be timed outside the kernel.
#pragma once

#include "gpu/ground.h"
#include "gpu/records.h"
#include "gpu/wind.h"
#include "gpu/wind_device.h"

#include <cuda_runtime.h>
#include <math.h>

namespace gale {

constexpr float kGravity = -9.81f;
constexpr float kDustSettling = 0.6f;  // m/s a dust grain sinks through still air
constexpr float kLandingStep = 3.0f;   // a terrain rise of this many metres or more is a wall

// Moves slot i by one substep. Returns the particle's kind when it is alive afterwards and -1 when the
// slot is (or becomes) dead; *speed receives the wind speed sampled at the old position.
__device__ inline int moveSlot(const PartD& part, const MoveD& move, const VortexParams& vp,
                               unsigned long long turbTexture, const GridRef& grid, const HFD& hf, long long i,
                               float* speed) {
  const float4 p = part.pos[i];
  if (!(p.w >= 0.0f)) return -1;  // a NaN age counts as dead
  const float4 v = part.vel[i];
  const unsigned int kind = part.info[i] >> 24;
  const float dt = move.dt;
  const float3 w1 = windAt(vp, make_float3(p.x, p.y, p.z), turbTexture, grid);

  float dvx, dvy, dvz;
  if (kind == 1u) {
    // Debris: one wind sample, heavy lag, pulled down by gravity.
    const float a = 1.0f - expf(-dt / move.debrisLag);
    dvx = (w1.x - v.x) * a;
    dvy = (w1.y - v.y) * a;
    dvz = (w1.z - v.z) * a + dt * move.debrisWeight * kGravity;
  } else {
    // Dust and condensation: the wind again at the midpoint of the step.
    const float3 pm = make_float3(p.x + 0.5f * dt * w1.x, p.y + 0.5f * dt * w1.y, p.z + 0.5f * dt * w1.z);
    const float3 w2 = windAt(vp, pm, turbTexture, grid);
    const float lag = fmaxf(lagOfKind(move, kind), 0.001f);
    const float a = 1.0f - expf(-dt / lag);
    const float settle = kind == 0u ? kDustSettling : 0.0f;
    dvx = (w2.x - v.x) * a;
    dvy = (w2.y - v.y) * a;
    dvz = (w2.z - settle - v.z) * a;
  }
  float vx = v.x + dvx;
  float vy = v.y + dvy;
  float vz = v.z + dvz;
  float px = p.x + dt * vx;
  float py = p.y + dt * vy;
  float pz = p.z + dt * vz;

  // Terrain: land when the particle came from above and the ground rose less than a wall's height;
  // otherwise it hit a wall and bounces back horizontally to where it was.
  const float gNew = groundHeight(hf, px, py);
  if (gNew > pz) {
    const float gOld = groundHeight(hf, p.x, p.y);
    const float z0 = pz - dt * vz;
    if (gOld <= z0 + 0.01f && gNew - pz < kLandingStep) {
      pz = gNew;
      vz = -vz * move.bounce;
      vx *= 1.0f - move.friction;
      vy *= 1.0f - move.friction;
    } else {
      vx = -vx * move.bounce;
      vy = -vy * move.bounce;
      px = p.x;
      py = p.y;
    }
  }
  if (pz < move.floorZ) {
    pz = move.floorZ;
    vz = -vz * move.bounce;
    vx *= 1.0f - move.friction;
    vy *= 1.0f - move.friction;
  }

  // Death by age, distance or height; written as plain <= tests so that NaN kills too.
  float age = p.w + dt;
  const float ox = px - vp.baseX;
  const float oy = py - vp.baseY;
  const bool lives =
      (age <= v.w) && (ox * ox + oy * oy <= move.killRadius * move.killRadius) && (pz <= move.killHeight);
  if (!lives) age = -1.0f;
  part.pos[i] = make_float4(px, py, pz, age);
  part.vel[i] = make_float4(vx, vy, vz, v.w);
  *speed = sqrtf(w1.x * w1.x + w1.y * w1.y + w1.z * w1.z);
  return lives ? static_cast<int>(kind) : -1;
}

}  // namespace gale
