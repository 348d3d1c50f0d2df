// Test and debugging controls of the CPU runtime: worker count, fault injection, allocation tracking and an
// allocation limit. Plug-in code never includes this; tests use it to walk failure paths and prove no leaks.
#pragma once

#include <cuda_runtime.h>

#include <cstddef>
#include <cstdint>

namespace cpurt {

// Worker threads that run the blocks of a grid. 0 selects the default: the environment variable
// BWT_CPURT_WORKERS when set to a positive number, otherwise std::thread::hardware_concurrency().
// 1 runs every block on the launching thread, in block order.
void SetWorkerCount(unsigned int workers);
unsigned int WorkerCount();

// Runtime operations that can be made to fail. Each public runtime call counts as one call of its kind;
// Any matches every kind except the releases (cudaFree, cudaFreeArray, cudaDestroyTextureObject), so that
// walking k = 1, 2, ... over Any fails each allocation, copy, launch and query in turn while cleanup still
// works. A release fails only when its own kind is named.
enum class Op {
  Malloc,
  Free,
  Memset,
  Memcpy,
  MallocArray,     // cudaMallocArray
  Malloc3DArray,   // cudaMalloc3DArray
  FreeArray,
  Memcpy2DToArray, // cudaMemcpy2DToArray and cudaMemcpy2DFromArray
  Memcpy3D,
  CreateTextureObject,
  DestroyTextureObject,
  Launch,
  DeviceSynchronize,
  GetDeviceCount,
  GetDeviceProperties,
  MemGetInfo,
  Any,
  Count_
};
const char* OpName(Op op);

// Makes the k-th call (1-based, counted from now) of op fail with err; with repeat, that call and every later
// call of op fail. A failing call does nothing else: an allocation allocates nothing, a free frees nothing
// (the memory stays live and counted), a copy copies nothing, a launch runs no thread. Rules add up; the
// first matching rule wins.
void FailNthCall(Op op, uint64_t k, cudaError_t err, bool repeat = false);
// Number of calls of op since the last Reset (failed ones included).
uint64_t CallCount(Op op);
// Number of calls that failed by an injected fault since the last Reset.
uint64_t InjectedFailures();

// Pretends the machine has no CUDA device: every runtime call but the error-string ones fails with
// cudaErrorNoDevice, cudaGetDeviceCount included (as the real runtime reports a machine without a GPU).
void SetDevicePresent(bool present);

// Live allocations made through the runtime and not yet freed.
struct LiveAllocations {
  size_t deviceBuffers = 0;  // cudaMalloc
  uint64_t deviceBytes = 0;
  size_t arrays = 0;         // cudaMallocArray and cudaMalloc3DArray
  uint64_t arrayBytes = 0;
  size_t textures = 0;       // cudaCreateTextureObject
  bool empty() const { return deviceBuffers == 0 && arrays == 0 && textures == 0; }
};
LiveAllocations Live();

// The device's memory size in bytes: allocations (buffers and arrays together) beyond it fail with
// cudaErrorMemoryAllocation without touching host memory, and cudaMemGetInfo reports it as the total.
// 0 restores the default, the machine's physical memory.
void SetAllocationLimit(uint64_t bytes);
uint64_t AllocationLimit();

// Clears the fault rules, call counters, allocation limit, the no-device switch and the calling thread's
// last error. Live allocations are kept (see ReleaseAll).
void Reset();
// Frees every live buffer, array and texture object; returns how many there were.
size_t ReleaseAll();

}  // namespace cpurt
