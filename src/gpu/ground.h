// Terrain height under a world point, as the particle and grid kernels read it from the height field.
#pragma once

#include "gpu/records.h"

#include <cuda_runtime.h>

namespace gale {

constexpr float kNoGround = -1e30f;

// Height of the terrain texel under world (x, y), or kNoGround when no field is loaded or the point lies
// outside it. The texture clamps, so the bounds test here is what makes "outside" mean no terrain; it is
// written so that a NaN coordinate also counts as outside.
__device__ __forceinline__ float groundHeight(const HFD& hf, float x, float y) {
  if (hf.active == 0) return kNoGround;
  const float u = hf.texelsPerUnit * (x - hf.originX);
  const float v = hf.texelsPerUnit * (y - hf.originY);
  if (!(u >= 0.0f && v >= 0.0f && u < static_cast<float>(hf.width) && v < static_cast<float>(hf.height))) {
    return kNoGround;
  }
  return tex2D<float>(hf.texture, u, v);
}

}  // namespace gale
