// Particle ring kernels: birth around the funnel and from debris bursts, motion through the wind and
// against the ground, emptying the ring, the viewport sample and the density splat.
#include "gpu/ground.h"
#include "gpu/kernels.h"
#include "gpu/particle_motion.h"
#include "gpu/random.h"
#include "gpu/records.h"
#include "gpu/wind.h"
#include "gpu/wind_device.h"

#include <cuda_runtime.h>
#include <math.h>

namespace gale {
namespace {

constexpr float kTwoPi = 6.28318530717959f;

// 1-D thread index in 64 bits, so that launches past 2^31 threads cannot wrap.
__device__ __forceinline__ long long threadIndex1D() {
  return static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x;
}

// A colour channel in [0, 1] as a byte, rounded; NaN becomes 0.
__device__ __forceinline__ unsigned int channelByte(float c) {
  return static_cast<unsigned int>(windClamp01(c) * 255.0f + 0.5f);
}

// A colour byte scaled by a brightness in [0.8, 1.2), truncated and held at 255.
__device__ __forceinline__ unsigned int brightenedChannel(unsigned int channel, float f) {
  const unsigned int c = static_cast<unsigned int>(f * static_cast<float>(channel));
  return c > 255u ? 255u : c;
}

struct Birth {
  float x, y, z;
  float vz;
  unsigned int colour;  // 0xRRGGBB
};

// Dust or debris on a ring around the funnel foot, 0.5 to 2.5 m above the ground.
__device__ Birth bornAtFoot(const EmitD& e, const VortexParams& vp, const HFD& hf, unsigned int kind,
                            RandomStream& rng) {
  const float2 c = axisCentre(vp, 0.0f);
  const float rc0 = vp.coreRadius;
  const float ri = 0.25f * rc0;
  const float ro = kind == 0u ? e.pickupRadius * rc0 : 1.6f * rc0;
  const float angle = rng.next() * kTwoPi;
  const float radius = sqrtf(ri * ri + rng.next() * (ro * ro - ri * ri));  // uniform over the ring's area
  Birth b;
  b.x = c.x + radius * cosf(angle);
  b.y = c.y + radius * sinf(angle);
  b.z = fmaxf(e.floorZ, groundHeight(hf, b.x, b.y)) + 0.5f + 2.0f * rng.next();
  if (kind == 0u) {
    b.vz = 0.0f;
    b.colour = kDustBirthColour;
  } else {
    b.vz = 5.0f + 10.0f * rng.next();
    const float grey = (0.18f + 0.25f * rng.next()) * 255.0f;
    const float f = rng.next();  // warm tint: more red, less blue
    const unsigned int red = static_cast<unsigned int>(grey * (1.0f + 0.4f * f));
    const unsigned int green = static_cast<unsigned int>(grey);
    const unsigned int blue = static_cast<unsigned int>(grey * (1.0f - 0.3f * f));
    b.colour = ((red << 16) | (green << 8) | blue) & 0xFFFFFFu;
  }
  return b;
}

// Condensation: mostly the visible funnel, the rest a ragged disc under the cloud base.
__device__ Birth bornAsCondensation(const EmitD& e, const VortexParams& vp, RandomStream& rng) {
  const float u1 = rng.next();
  const float u2 = rng.next();  // drawn before the shape is chosen
  Birth b;
  if (u1 < 0.62f) {
    const float hn = powf(u2, 0.7f);  // crowds points toward the top of the funnel
    const float zr = hn * vp.cloudBase;
    const float t = windNormalisedHeight(vp, zr);
    const float2 c = axisCentre(vp, t);
    const float width = e.funnelWidth * windCoreRadius(vp, t) * (0.3f + 0.7f * sqrtf(hn));
    const float angle = rng.next() * kTwoPi;
    const float radius = (0.75f + 0.35f * rng.next()) * width;
    b.x = c.x + radius * cosf(angle);
    b.y = c.y + radius * sinf(angle);
    b.z = vp.baseZ + zr;
  } else {
    const float angle = u2 * kTwoPi;
    const float t1 = windNormalisedHeight(vp, vp.cloudBase);
    const float rmax = fminf(0.7f * vp.mesoRadius, 6.0f * windCoreRadius(vp, t1));
    const float s = sqrtf(rng.next());
    const float radius = rmax * s;
    const float2 c = axisCentre(vp, t1);
    b.x = c.x + radius * cosf(angle);
    b.y = c.y + radius * sinf(angle);
    // The disc sags under the funnel and is more ragged toward the centre.
    b.z = vp.baseZ + vp.cloudBase * (1.0f - 0.16f * expf(-3.0f * s * s) +
                                     (rng.next() - 0.3f) * (0.05f + 0.1f * (1.0f - s)));
  }
  b.vz = 0.0f;
  b.colour = kCondensationBirthColour;
  return b;
}

}  // namespace

__global__ void kEmit(PartD part, EmitD emit, VortexParams vp, HFD hf) {
  const long long i = threadIndex1D();
  const long long nDust = emit.nDust;
  const long long nDustDebris = nDust + emit.nDebris;
  if (i >= nDustDebris + emit.nCondensation) return;
  const unsigned int kind = i < nDust ? 0u : (i < nDustDebris ? 1u : 2u);
  const long long slot = (static_cast<long long>(emit.start) + i) % emit.capacity;

  RandomStream rng(emitStreamSeed(vp.seed, emit.seed, static_cast<unsigned int>(i)));
  const Birth b = kind == 2u ? bornAsCondensation(emit, vp, rng) : bornAtFoot(emit, vp, hf, kind, rng);
  const float lifespan = lifeOfKind(emit, kind) * (0.6f + 0.8f * rng.next());

  part.pos[slot] = make_float4(b.x, b.y, b.z, 0.0f);
  part.vel[slot] = make_float4(0.0f, 0.0f, b.vz, lifespan);
  part.info[slot] = makeInfoWord(kind, b.colour);
}

__global__ void kEmitBursts(PartD part, const Burst* bursts, const int* prefix, int burstCount, int total,
                            int firstSlot, unsigned long long birthsSoFar) {
  const long long i = threadIndex1D();
  if (i >= total) return;

  // The last burst whose prefix sum is <= i; bursts with fewer than one particle own no thread.
  int b = 0;
  if (burstCount >= 2) {
    int lo = 0;
    int hi = burstCount - 1;
    while (lo < hi) {
      const int mid = lo + (hi - lo + 1) / 2;
      if (prefix[mid] <= i) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    b = lo;
  }
  const Burst burst = bursts[b];
  const long long slot = (static_cast<long long>(firstSlot) + i) % part.capacity;
  RandomStream rng(burstStreamSeed(birthsSoFar, static_cast<unsigned int>(i)));

  const float px = burst.centre[0] + (2.0f * rng.next() - 1.0f) * burst.halfExtent[0];
  const float py = burst.centre[1] + (2.0f * rng.next() - 1.0f) * burst.halfExtent[1];
  const float pz = burst.centre[2] + (2.0f * rng.next() - 1.0f) * burst.halfExtent[2];
  const float vx = 3.0f * (rng.next() - 0.5f);
  const float vy = 3.0f * (rng.next() - 0.5f);
  const float vz = 2.0f * rng.next();
  const float lifespan = 30.0f * (0.6f + 0.8f * rng.next());  // burst debris ignores debrisLife
  const float f = 0.8f + 0.4f * rng.next();
  const unsigned int red = brightenedChannel(hostRed(burst.colour), f);
  const unsigned int green = brightenedChannel(hostGreen(burst.colour), f);
  const unsigned int blue = brightenedChannel(hostBlue(burst.colour), f);

  part.pos[slot] = make_float4(px, py, pz, 0.0f);
  part.vel[slot] = make_float4(vx, vy, vz, lifespan);
  part.info[slot] = makeInfoWord(static_cast<unsigned int>(ParticleKind::Debris), (red << 16) | (green << 8) | blue);
}

__global__ void kMove(PartD part, MoveD move, VortexParams vp, unsigned long long turbTexture, GridRef grid, HFD hf,
                      int* alive, float* maxWind) {
  // Live particles per kind counted by this block; added to the global counts once per block.
  __shared__ int sAlive[3];
  if (threadIdx.x < 3) sAlive[threadIdx.x] = 0;
  __syncthreads();

  // No early return: every thread of the block must reach the closing barrier.
  const long long i = threadIndex1D();
  if (i < part.capacity) {
    float speed = 0.0f;
    const int kind = moveSlot(part, move, vp, turbTexture, grid, hf, i, &speed);
    if (kind >= 0) {
      atomicAdd(&sAlive[kind], 1);
      // A speed is never negative, so its bit pattern orders like a signed int.
      if ((i & 63) == 0) atomicMax(reinterpret_cast<int*>(maxWind), __float_as_int(speed));
    }
  }

  __syncthreads();
  if (threadIdx.x < 3 && sAlive[threadIdx.x] != 0) atomicAdd(&alive[threadIdx.x], sAlive[threadIdx.x]);
}

__global__ void kKillAll(float4* pos, int count) {
  const long long i = threadIndex1D();
  if (i >= count) return;
  pos[i].w = -1.0f;
}

__global__ void kView(PartD part, ViewD view, float* xyzOut, unsigned int* colourOut, int* slotCounter) {
  const long long i = threadIndex1D();
  if (i >= part.capacity) return;
  const float4 p = part.pos[i];
  if (!(p.w >= 0.0f)) return;
  const unsigned int info = part.info[i];
  const unsigned int kind = info >> 24;
  if (!(viewKeepNumber(static_cast<unsigned int>(i)) < view.keepFraction[kind])) return;

  // The counter keeps counting past the budget; the host clamps what it reads back.
  const int n = atomicAdd(slotCounter, 1);
  if (n >= view.maxPoints) return;
  const long long o = 3LL * n;
  xyzOut[o] = p.x;
  xyzOut[o + 1] = p.y;
  xyzOut[o + 2] = p.z;

  unsigned int r8, g8, b8;
  if (kind == static_cast<unsigned int>(ParticleKind::Debris)) {
    r8 = infoRed(info);
    g8 = infoGreen(info);
    b8 = infoBlue(info);
  } else {
    const unsigned int c = view.kindColour[kind];
    r8 = hostRed(c);
    g8 = hostGreen(c);
    b8 = hostBlue(c);
  }
  float r = static_cast<float>(r8) / 255.0f;
  float g = static_cast<float>(g8) / 255.0f;
  float b = static_cast<float>(b8) / 255.0f;
  if (view.shadeByHeight != 0) {
    const float h = windClamp01((p.z - view.shadeBaseZ) / fmaxf(view.shadeRange, 1.0f));
    const float factor =
        kind == static_cast<unsigned int>(ParticleKind::Condensation) ? 0.55f + 0.45f * h : 0.75f + 0.35f * h;
    r *= factor;
    g *= factor;
    b *= factor;
  }
  colourOut[n] = (info & 0xFF000000u) | (channelByte(b) << 16) | (channelByte(g) << 8) | channelByte(r);
}

__global__ void kSplat(PartD part, float* density, int nx, int ny, int nz, float originX, float originY,
                       float originZ, float invCell, float dustWeight, float debrisWeight, float condensationWeight) {
  const long long i = threadIndex1D();
  if (i >= part.capacity) return;
  const float4 p = part.pos[i];
  if (!(p.w >= 0.0f)) return;
  const unsigned int kind = part.info[i] >> 24;
  const float weight = kind == 0u ? dustWeight : (kind == 1u ? debrisWeight : condensationWeight);
  if (!(weight > 0.0f)) return;

  const float gx = (p.x - originX) * invCell - 0.5f;
  const float gy = (p.y - originY) * invCell - 0.5f;
  const float gz = (p.z - originZ) * invCell - 0.5f;
  // Only g in [-1, n) can reach a cell; anything else (NaN and infinities included) adds nothing, and
  // testing first keeps the float-to-int conversions below in range.
  if (!(gx >= -1.0f && gx < static_cast<float>(nx) && gy >= -1.0f && gy < static_cast<float>(ny) && gz >= -1.0f &&
        gz < static_cast<float>(nz))) {
    return;
  }
  const float flx = floorf(gx);
  const float fly = floorf(gy);
  const float flz = floorf(gz);
  const int i0 = static_cast<int>(flx);
  const int j0 = static_cast<int>(fly);
  const int k0 = static_cast<int>(flz);
  const float fx = gx - flx;
  const float fy = gy - fly;
  const float fz = gz - flz;

  for (int corner = 0; corner < 8; ++corner) {
    const int di = corner & 1;
    const int dj = (corner >> 1) & 1;
    const int dk = (corner >> 2) & 1;
    const int ci = i0 + di;
    const int cj = j0 + dj;
    const int ck = k0 + dk;
    if (ci < 0 || cj < 0 || ck < 0 || ci >= nx || cj >= ny || ck >= nz) continue;
    const float wx = di ? fx : 1.0f - fx;
    const float wy = dj ? fy : 1.0f - fy;
    const float wz = dk ? fz : 1.0f - fz;
    const long long cell = (static_cast<long long>(ck) * ny + cj) * nx + ci;
    atomicAdd(&density[cell], weight * (wx * wy * wz));
  }
}

}  // namespace gale
