// The GPU simulation context: creation with the particle ring and turbulence texture, destruction,
// reset, the statistics copy, the device query and the error-text convention shared by the host API.
#include "gpu/gpu_sim.h"

#include "gpu/gpu_sim_context.h"
#include "gpu/kernels.h"
#include "gpu/launch.h"
#include "gpu/turbulence.h"

#include <cuda_runtime.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr size_t kTurbBytes = static_cast<size_t>(gale::kTurbCells) * sizeof(float4);  // 4,194,304
constexpr size_t kTurbRowPitch = static_cast<size_t>(gale::kTurbSize) * sizeof(float4);

void KillAllParticles(GpuSim* ctx) {
  GALE_LAUNCH(gale::kKillAll, dim3(BlocksFor(ctx->part.capacity)), dim3(kBlock1D), ctx->part.pos,
              ctx->part.capacity);
}

// The step state that creation and reset start from.
void ClearStepState(GpuSim* ctx) {
  ctx->cursor = 0;
  ctx->emitted = 0;
  ctx->carry[0] = ctx->carry[1] = ctx->carry[2] = 0.0f;
  ctx->pendingBursts.clear();
  ctx->gridPlaced = false;
  ctx->stats = GpuSimStats{};
  ctx->stats.capacity = ctx->part.capacity;
}

bool AllocateRing(GpuSim* ctx, std::string& err) {
  const size_t n = static_cast<size_t>(ctx->part.capacity);
  return CheckCuda(cudaMalloc(reinterpret_cast<void**>(&ctx->part.pos), n * sizeof(float4)), "particles", err) &&
         CheckCuda(cudaMalloc(reinterpret_cast<void**>(&ctx->part.vel), n * sizeof(float4)), "particles", err) &&
         CheckCuda(cudaMalloc(reinterpret_cast<void**>(&ctx->part.info), n * sizeof(unsigned int)), "particles",
                   err) &&
         CheckCuda(cudaMalloc(reinterpret_cast<void**>(&ctx->dAlive), 3 * sizeof(int)), "scratch", err) &&
         CheckCuda(cudaMalloc(reinterpret_cast<void**>(&ctx->dMaxWind), sizeof(float)), "scratch", err) &&
         CheckCuda(cudaMalloc(reinterpret_cast<void**>(&ctx->dViewCount), sizeof(int)), "scratch", err);
}

// Builds the curl-noise field in a temporary buffer, copies it into a 3-D array and wraps it in a
// texture (wrap addressing, trilinear filtering, normalised coordinates).
bool BuildTurbulence(GpuSim* ctx, std::string& err) {
  float4* field = nullptr;
  if (!CheckCuda(cudaMalloc(reinterpret_cast<void**>(&field), kTurbBytes), "turbulence", err)) return false;
  GALE_LAUNCH(gale::kBuildTurb, dim3(8, 8, 64), dim3(8, 8, 1), field, gale::kTurbSeed);

  const cudaChannelFormatDesc channels = cudaCreateChannelDesc<float4>();
  const cudaExtent extent = make_cudaExtent(gale::kTurbSize, gale::kTurbSize, gale::kTurbSize);
  bool ok = CheckCuda(cudaMalloc3DArray(&ctx->turbArray, &channels, extent, 0), "turbulence array", err);
  if (ok) {
    cudaMemcpy3DParms copy{};
    copy.srcPtr = make_cudaPitchedPtr(field, kTurbRowPitch, gale::kTurbSize, gale::kTurbSize);
    copy.dstArray = ctx->turbArray;
    copy.extent = extent;
    copy.kind = cudaMemcpyDeviceToDevice;
    ok = CheckCuda(cudaMemcpy3D(&copy), "turbulence copy", err);
  }
  cudaFree(field);
  if (!ok) return false;

  cudaResourceDesc resource{};
  resource.resType = cudaResourceTypeArray;
  resource.res.array.array = ctx->turbArray;
  cudaTextureDesc texture{};
  texture.addressMode[0] = cudaAddressModeWrap;
  texture.addressMode[1] = cudaAddressModeWrap;
  texture.addressMode[2] = cudaAddressModeWrap;
  texture.filterMode = cudaFilterModeLinear;
  texture.readMode = cudaReadModeElementType;
  texture.normalizedCoords = 1;
  return CheckCuda(cudaCreateTextureObject(&ctx->turbTexture, &resource, &texture, nullptr), "turbulence texture",
                   err);
}

}  // namespace

bool CheckCuda(cudaError_t code, const char* what, std::string& err) {
  if (code == cudaSuccess) return true;
  err = what;
  err += ": ";
  err += cudaGetErrorString(code);
  cudaGetLastError();  // read and clear, so the failure is reported once
  return false;
}

GpuSim* CreateGpuSim(const SimSettings& sim, const GridSettings& /*grid*/, std::string& err) {
  GpuSim* ctx = new (std::nothrow) GpuSim();
  if (!ctx) {
    err = std::string("particles: ") + cudaGetErrorString(cudaErrorMemoryAllocation);
    return nullptr;
  }
  ctx->simSettings = sim;
  ctx->part.capacity = sim.maxParticles > 1024 ? sim.maxParticles : 1024;
  ctx->particleBytes = static_cast<int64_t>(ctx->part.capacity) * 36;

  if (!AllocateRing(ctx, err) || !BuildTurbulence(ctx, err)) {
    DestroyGpuSim(ctx);
    return nullptr;
  }
  KillAllParticles(ctx);
  ClearStepState(ctx);
  cudaDeviceSynchronize();  // launch errors stay pending for the next step's check
  return ctx;
}

void ReleaseGrid(GpuSim* ctx) {
  if (!ctx) return;
  for (int f = 0; f < kGridFieldCount; ++f) FreeDevice(*ctx->GridField(f));
  ctx->gridAllocated = false;
  ctx->gridPlaced = false;
}

void DestroyGpuSim(GpuSim* ctx) {
  if (!ctx) return;
  ReleaseGrid(ctx);
  FreeDevice(ctx->part.pos);
  FreeDevice(ctx->part.vel);
  FreeDevice(ctx->part.info);
  if (ctx->turbTexture) cudaDestroyTextureObject(ctx->turbTexture);
  if (ctx->turbArray) cudaFreeArray(ctx->turbArray);
  DropHeightField(ctx);
  FreeDevice(ctx->dAlive);
  FreeDevice(ctx->dMaxWind);
  FreeDevice(ctx->dViewCount);
  FreeDevice(ctx->viewXyz);
  FreeDevice(ctx->viewColour);
  FreeDevice(ctx->densityBuffer);
  delete ctx;
}

void ResetGpuSim(GpuSim* ctx) {
  if (!ctx) return;
  KillAllParticles(ctx);
  // The grid keeps its arrays and contents; clearing gridPlaced re-anchors it without a shift.
  ClearStepState(ctx);
  cudaDeviceSynchronize();
}

GpuSimStats GetGpuSimStats(const GpuSim* ctx) { return ctx ? ctx->stats : GpuSimStats{}; }

bool QueryGpuDevice(char* name, int32_t nameLength, uint64_t* freeBytes) {
  int count = 0;
  if (cudaGetDeviceCount(&count) != cudaSuccess || count <= 0) {
    cudaGetLastError();
    return false;
  }
  cudaDeviceProp prop;
  std::memset(&prop, 0, sizeof(prop));
  if (cudaGetDeviceProperties(&prop, 0) != cudaSuccess) {
    cudaGetLastError();
    return false;
  }
  if (name && nameLength > 0) {
    // The runtime's name field need not be terminated within its 256 bytes.
    const size_t limit = std::min(static_cast<size_t>(nameLength - 1), sizeof(prop.name));
    const size_t len = strnlen(prop.name, limit);
    std::memcpy(name, prop.name, len);
    name[len] = '\0';
    name[nameLength - 1] = '\0';
  }
  if (freeBytes) {
    size_t freeMem = 0;
    size_t totalMem = 0;
    if (cudaMemGetInfo(&freeMem, &totalMem) != cudaSuccess) {
      freeMem = 0;
      cudaGetLastError();  // an informational query must not fail the next step
    }
    *freeBytes = freeMem;
  }
  return true;
}
