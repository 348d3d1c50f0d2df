// kBuildTurb: one thread per cell of the 64^3 turbulence field.
#include "gpu/turbulence.h"

namespace gale {

__global__ void kBuildTurb(float4* out, unsigned int seed) {
  const int x = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  const int y = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
  const int z = static_cast<int>(blockIdx.z);
  if (x >= kTurbSize || y >= kTurbSize || z >= kTurbSize) return;
  const float3 c = turbCurl(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), seed);
  out[(z * kTurbSize + y) * kTurbSize + x] = make_float4(kTurbGain * c.x, kTurbGain * c.y, kTurbGain * c.z, 0.0f);
}

}  // namespace gale
