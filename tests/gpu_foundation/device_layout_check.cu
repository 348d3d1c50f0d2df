// Compiled by nvcc as a test: the record layouts are asserted in the headers, so this translation unit
// compiling for sm_86 proves the device compiler lays the records out as the host compiler does, and that
// the shared wind and turbulence code builds as device code.
#include "gpu/random.h"
#include "gpu/records.h"
#include "gpu/turbulence.h"
#include "gpu/wind.h"
#include "gpu/wind_device.h"

namespace gale {

__global__ void kLayoutProbe(VortexParams vp, GridRef grid, unsigned long long turb, float3* io, unsigned int* sizes) {
  io[threadIdx.x] = windAt(vp, io[threadIdx.x], turb, grid);
  if (threadIdx.x == 0) {
    sizes[0] = sizeof(VortexParams);
    sizes[1] = sizeof(PartD) + sizeof(EmitD) + sizeof(MoveD) + sizeof(GridRef) + sizeof(HFD) + sizeof(ViewD) +
               sizeof(Burst) + sizeof(DomD);
    sizes[2] = hash32(threadIdx.x) + static_cast<unsigned int>(turbLatticeValue(1, 2, 3, turbLatticeSeed(1u, 2u, 1u)));
  }
}

}  // namespace gale
