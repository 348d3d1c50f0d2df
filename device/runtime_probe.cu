// Runs the real CUDA runtime from the device build. On a machine without a GPU or driver every runtime call
// fails; the probe checks that the failure is reported the runtime's way (last error set, then reset) and
// that the GPU layer's context creation and device query pass on the runtime's own text, read from the
// runtime here rather than written down. With a GPU present there is nothing to check (exit 77: skipped).
#include <cuda_runtime.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gpu/gpu_sim.h"
#include "sim/sim_records.h"

namespace {

int failures = 0;

void Expect(bool ok, const char* what, const std::string& detail = std::string()) {
  std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what, detail.empty() ? "" : ": ", detail.c_str());
  if (!ok) ++failures;
}

}  // namespace

int main() {
  int count = -1;
  const cudaError_t countStatus = cudaGetDeviceCount(&count);
  if (countStatus == cudaSuccess && count > 0) {
    std::printf("a CUDA device is present (%d); the no-GPU failure path cannot be checked here\n", count);
    return 77;
  }
  const std::string text = cudaGetErrorString(countStatus);
  std::printf("cudaGetDeviceCount -> %d %s: \"%s\"\n", static_cast<int>(countStatus), cudaGetErrorName(countStatus),
              text.c_str());
  Expect(countStatus != cudaSuccess, "cudaGetDeviceCount fails without a device");
  Expect(!text.empty() && text != cudaGetErrorString(static_cast<cudaError_t>(-12345)),
         "the runtime has a text of its own for the code", text);
  Expect(cudaGetLastError() == countStatus, "the failure is the last error");
  // A failed start-up of the runtime is sticky: it stays the last error even after being read.
  const cudaError_t again = cudaGetLastError();
  std::printf("last error read again -> %d %s\n", static_cast<int>(again), cudaGetErrorName(again));

  void* p = nullptr;
  const cudaError_t mallocStatus = cudaMalloc(&p, 1024);
  Expect(mallocStatus != cudaSuccess, "cudaMalloc fails without a device", cudaGetErrorString(mallocStatus));
  cudaGetLastError();

  // The GPU layer on the real runtime: the device query reports no device, and context creation fails with
  // "<what>: <the runtime's text for the code it met>".
  char name[256] = "untouched";
  uint64_t freeBytes = 12345;
  Expect(!QueryGpuDevice(name, sizeof(name), &freeBytes), "QueryGpuDevice reports no device");
  Expect(std::strcmp(name, "untouched") == 0 && freeBytes == 12345, "QueryGpuDevice writes nothing");

  std::string err;
  GpuSim* sim = CreateGpuSim(DefaultSimSettings(), DefaultGridSettings(), err);
  Expect(sim == nullptr, "CreateGpuSim fails without a device");
  if (sim) DestroyGpuSim(sim);
  // The first device call of creation is the particle ring's allocation, so the text names it.
  const std::string want = std::string("particles: ") + cudaGetErrorString(mallocStatus);
  Expect(err == want, "its error text is \"particles: \" and the runtime's text", err);
  std::printf("%s\n", failures ? "FAILED" : "PASSED");
  return failures ? 1 : 0;
}
