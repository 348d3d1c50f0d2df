// Terrain upload: replaces the context's height field with a 2-D float texture (clamped, point filtered,
// texel coordinates) and the HFD record through which the kernels find the ground.
#include "gpu/gpu_sim.h"

#include "gpu/gpu_sim_context.h"

#include <cuda_runtime.h>

#include <cmath>

void DropHeightField(GpuSim* ctx) {
  // The texture refers to the array, so it goes first.
  if (ctx->hf.texture) cudaDestroyTextureObject(ctx->hf.texture);
  if (ctx->hfArray) cudaFreeArray(ctx->hfArray);
  ctx->hf = gale::HFD{};
  ctx->hfArray = nullptr;
}

bool UploadHeightField(GpuSim* ctx, const HeightFieldDesc& desc, std::string& err) {
  if (!ctx) return false;
  DropHeightField(ctx);
  // No terrain: no heights, no cells, or a cell size without a finite inverse (which would turn every
  // lookup into a NaN texel coordinate).
  const float texelsPerUnit = 1.0f / desc.cellSize;
  if (!desc.heights || desc.width <= 0 || desc.height <= 0 || !(desc.cellSize > 0.0f) ||
      !std::isfinite(texelsPerUnit)) {
    return true;
  }

  const size_t width = static_cast<size_t>(desc.width);
  const size_t rows = static_cast<size_t>(desc.height);
  const cudaChannelFormatDesc channel = cudaCreateChannelDesc<float>();
  if (!CheckCuda(cudaMallocArray(&ctx->hfArray, &channel, width, rows, 0), "height field", err)) return false;
  const size_t rowBytes = width * sizeof(float);
  if (!CheckCuda(cudaMemcpy2DToArray(ctx->hfArray, 0, 0, desc.heights, rowBytes, rowBytes, rows,
                                     cudaMemcpyHostToDevice),
                 "height field copy", err)) {
    return false;
  }

  cudaResourceDesc resource{};
  resource.resType = cudaResourceTypeArray;
  resource.res.array.array = ctx->hfArray;
  cudaTextureDesc texture{};
  texture.addressMode[0] = cudaAddressModeClamp;
  texture.addressMode[1] = cudaAddressModeClamp;
  texture.filterMode = cudaFilterModePoint;
  texture.readMode = cudaReadModeElementType;
  texture.normalizedCoords = 0;
  cudaTextureObject_t object = 0;
  if (!CheckCuda(cudaCreateTextureObject(&object, &resource, &texture, nullptr), "height texture", err)) return false;

  ctx->hf.width = desc.width;
  ctx->hf.height = desc.height;
  ctx->hf.originX = desc.originX;
  ctx->hf.originY = desc.originY;
  ctx->hf.texelsPerUnit = texelsPerUnit;
  ctx->hf.texture = object;
  ctx->hf.active = 1;
  return true;
}
