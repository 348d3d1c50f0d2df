// Integer hash, the per-thread random stream and the seeding rule of every kernel that draws numbers.
// The seeding is part of the behaviour: the same settings and seed must give the same particles.
#pragma once

#include <cuda_runtime.h>

namespace gale {

// lowbias32: a cheap, well-mixed 32-bit hash. Shifts are logical and products wrap modulo 2^32.
__host__ __device__ __forceinline__ unsigned int hash32(unsigned int x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// The top 24 bits of a word as a float in [0, 1); exact, and never 1.0.
__host__ __device__ __forceinline__ float unitFromTop24(unsigned int x) {
  return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
}

// A per-thread stream of uniforms in [0, 1). It lives on the thread's stack; nothing is shared.
struct RandomStream {
  unsigned int s;

  __host__ __device__ explicit RandomStream(unsigned int state) : s(state) {}

  __host__ __device__ __forceinline__ float next() {
    s = hash32(s + 0x9E3779B9u);
    return unitFromTop24(s);
  }
};

// kEmit: birth i of an emission. userSeed is VortexParams::seed, birthsSoFar is EmitD::seed.
// Mixing the 64-bit count keeps every birth of a run on its own stream, even past 2^32 births.
__host__ __device__ __forceinline__ unsigned int emitStreamSeed(unsigned int userSeed,
                                                                unsigned long long birthsSoFar,
                                                                unsigned int i) {
  const unsigned int a = userSeed * 0x68BC21EBu;
  const unsigned int b = static_cast<unsigned int>((birthsSoFar + i) >> 32);
  const unsigned int c = (static_cast<unsigned int>(birthsSoFar) + i) * 0x9E3779B1u;
  return hash32(a ^ b ^ c);
}

// kEmitBursts: burst birth i. The user's seed is deliberately not used, so burst debris does not
// change when the user reseeds the tornado.
__host__ __device__ __forceinline__ unsigned int burstStreamSeed(unsigned long long birthsSoFar, unsigned int i) {
  return hash32((i + static_cast<unsigned int>(birthsSoFar)) * 0x9E3779B1u + 77u);
}

// kView: the fixed number of ring slot i, compared against the keep fraction of its kind. It depends
// only on the slot, so the viewport shows the same particles from frame to frame.
__host__ __device__ __forceinline__ float viewKeepNumber(unsigned int slot) {
  return unitFromTop24(hash32(slot * 0x27D4EB2Du));
}

// kBuildTurb: lattice seed of potential axis (0 x, 1 y, 2 z) and octave (0 or 1).
__host__ __device__ __forceinline__ unsigned int turbLatticeSeed(unsigned int seed, unsigned int axis,
                                                                 unsigned int octave) {
  return seed * 0xDAA66D13u + axis * 0x9E3779B1u + octave * 0x538453D7u;
}

// kBuildTurb: value at lattice point (ix, iy, iz), in [-1, 1). The lattice repeats every 8 points;
// & 7 acts on the two's-complement integer, so negative indices wrap the same way.
__host__ __device__ __forceinline__ float turbLatticeValue(int ix, int iy, int iz, unsigned int latticeSeed) {
  const unsigned int key = ((static_cast<unsigned int>(ix) & 7u) * 73856093u) ^
                           ((static_cast<unsigned int>(iy) & 7u) * 19349663u) ^
                           ((static_cast<unsigned int>(iz) & 7u) * 83492791u) ^ latticeSeed;
  return static_cast<float>(hash32(key) >> 8) * (1.0f / 8388608.0f) - 1.0f;
}

}  // namespace gale
