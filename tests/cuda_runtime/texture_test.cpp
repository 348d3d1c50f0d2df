// Texture fetches: address modes, point and linear filtering, normalised and texel coordinates, weights held
// in 8 fractional bits, and defined results for NaN, infinite and huge coordinates.
#include <cuda_runtime.h>

#include <cmath>
#include <limits>
#include <vector>

#include "runtime_fixture.h"

namespace {

using TextureTest = RuntimeTest;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

}  // namespace
