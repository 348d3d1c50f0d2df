// Test helper: builds the turbulence field with kBuildTurb, reads it back, and binds it as the 3-D
// texture the wind samples (wrap addressing, linear filtering, normalised coordinates).
#pragma once

#include "gpu/launch.h"
#include "gpu/turbulence.h"

#include <cuda_runtime.h>

#include <vector>

namespace gale_test {

// Runs kBuildTurb on a fresh device buffer; returns false on any runtime error.
inline bool BuildTurbulence(unsigned int seed, std::vector<float4>* cells, dim3 grid = dim3(8, 8, 64),
                            dim3 block = dim3(8, 8, 1)) {
  float4* dev = nullptr;
  const size_t bytes = sizeof(float4) * gale::kTurbCells;
  if (cudaMalloc(reinterpret_cast<void**>(&dev), bytes) != cudaSuccess) return false;
  cudaMemset(dev, 0, bytes);
  GALE_LAUNCH(gale::kBuildTurb, grid, block, dev, seed);
  cells->assign(gale::kTurbCells, float4{});
  const bool ok = cudaMemcpy(cells->data(), dev, bytes, cudaMemcpyDeviceToHost) == cudaSuccess &&
                  cudaGetLastError() == cudaSuccess;
  cudaFree(dev);
  return ok;
}

inline const float4& Cell(const std::vector<float4>& cells, int x, int y, int z) {
  return cells[(static_cast<size_t>(z) * gale::kTurbSize + y) * gale::kTurbSize + x];
}

// The field as the simulation binds it. Owns the array and the texture object.
class TurbulenceTexture {
 public:
  bool Create(const std::vector<float4>& cells) {
    cudaChannelFormatDesc desc = cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat);
    const cudaExtent extent = make_cudaExtent(gale::kTurbSize, gale::kTurbSize, gale::kTurbSize);
    if (cudaMalloc3DArray(&array_, &desc, extent, 0) != cudaSuccess) return false;
    cudaMemcpy3DParms copy{};
    copy.srcPtr = make_cudaPitchedPtr(const_cast<float4*>(cells.data()), gale::kTurbSize * sizeof(float4),
                                      gale::kTurbSize, gale::kTurbSize);
    copy.dstArray = array_;
    copy.extent = extent;
    copy.kind = cudaMemcpyHostToDevice;
    if (cudaMemcpy3D(&copy) != cudaSuccess) return false;
    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = array_;
    cudaTextureDesc tex{};
    tex.addressMode[0] = tex.addressMode[1] = tex.addressMode[2] = cudaAddressModeWrap;
    tex.filterMode = cudaFilterModeLinear;
    tex.readMode = cudaReadModeElementType;
    tex.normalizedCoords = 1;
    return cudaCreateTextureObject(&tex_, &res, &tex, nullptr) == cudaSuccess;
  }
  ~TurbulenceTexture() {
    if (tex_) cudaDestroyTextureObject(tex_);
    if (array_) cudaFreeArray(array_);
  }
  cudaTextureObject_t handle() const { return tex_; }

 private:
  cudaArray_t array_ = nullptr;
  cudaTextureObject_t tex_ = 0;
};

}  // namespace gale_test
