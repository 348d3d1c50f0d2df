// Internal: array storage and the texture-object table of the CPU runtime.
#pragma once

#include <cuda_runtime.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace cpurt {
namespace detail {

// Texels of a CUDA array: x fastest, then y, then z; unused dimensions have size 1.
struct ArrayData {
  cudaChannelFormatDesc desc{};
  size_t width = 0, height = 1, depth = 1;
  int dims = 1;
  size_t elemBytes = 0;
  uint64_t bytes = 0;
  std::unique_ptr<unsigned char[]> texels;
};

cudaError_t CreateTexture(std::shared_ptr<ArrayData> array, const cudaTextureDesc& desc, cudaTextureObject_t* out);
bool DestroyTexture(cudaTextureObject_t tex);
size_t LiveTextureCount();
size_t ReleaseAllTextures();

}  // namespace detail
}  // namespace cpurt
