// Kernel launches: shape checks, thread indexing, block barriers and shared memory per block, the faults a
// GPU would hang on, atomics under many workers, and results that do not depend on the worker count.
#include <cuda_runtime.h>

#include <cfenv>
#include <cstdint>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "gpu/launch.h"
#include "runtime_fixture.h"

namespace {

using LaunchTest = RuntimeTest;

__global__ void kCountThreads(int* hits, int* ran, int width, int height) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  const int z = blockIdx.z * blockDim.z + threadIdx.z;
  atomicAdd(ran, 1);
  atomicAdd(&hits[(z * height + y) * width + x], 1);
}

// Device buffer with host mirror, freed by the destructor.
template <class T> struct Buffer {
  explicit Buffer(size_t n, T fill = T()) : host(n, fill) {
    EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&dev), n * sizeof(T)), cudaSuccess);
    Upload();
  }
  ~Buffer() { cudaFree(dev); }
  void Upload() { EXPECT_EQ(cudaMemcpy(dev, host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess); }
  std::vector<T>& Download() {
    EXPECT_EQ(cudaMemcpy(host.data(), dev, host.size() * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
    return host;
  }
  std::vector<T> host;
  T* dev = nullptr;
};

TEST_F(LaunchTest, InvalidShapesFailWithInvalidConfigurationAndRunNothing) {
  Buffer<int> hits(1 << 16), ran(1);
  struct Shape {
    dim3 grid, block;
  };
  const Shape bad[] = {
      {dim3(1), dim3(0)},          {dim3(0), dim3(32)},          {dim3(1), dim3(1025)},
      {dim3(1), dim3(32, 32, 2)},  {dim3(1), dim3(1, 1, 65)},    {dim3(1, 65536), dim3(1)},
      {dim3(1, 1, 65536), dim3(1)}, {dim3(1, 0, 1), dim3(1)},
  };
  for (const Shape& s : bad) {
    SCOPED_TRACE(testing::Message() << s.grid.x << "x" << s.grid.y << "x" << s.grid.z << " / " << s.block.x << "x"
                                    << s.block.y << "x" << s.block.z);
    GALE_LAUNCH(kCountThreads, s.grid, s.block, hits.dev, ran.dev, 1, 1);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
    EXPECT_STREQ(cudaGetErrorString(cudaErrorInvalidConfiguration), "invalid configuration argument");
  }
  EXPECT_EQ(ran.Download()[0], 0);
  GALE_LAUNCH(kCountThreads, 1, dim3(32, 32, 1), hits.dev, ran.dev, 32, 32);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "1024 threads per block is allowed";
}

TEST_F(LaunchTest, EveryThreadOfAThreeDimensionalGridRunsOnce) {
  const dim3 grid(5, 3, 2), block(8, 4, 2);
  const int w = 40, h = 12, d = 4;
  Buffer<int> hits(size_t(w) * h * d), ran(1);
  GALE_LAUNCH(kCountThreads, grid, block, hits.dev, ran.dev, w, h);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(ran.Download()[0], w * h * d);
  for (int v : hits.Download()) ASSERT_EQ(v, 1);
}

// Tree reduction over a block in shared memory: exact only if every barrier waits for the whole block.
__global__ void kBlockSum(const int* in, int n, long long* blockSums, long long* total) {
  __shared__ long long s[256];
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  s[threadIdx.x] = i < n ? in[i] : 0;
  __syncthreads();
  for (unsigned w = blockDim.x / 2; w > 0; w >>= 1) {
    if (threadIdx.x < w) s[threadIdx.x] += s[threadIdx.x + w];
    __syncthreads();
  }
  if (threadIdx.x == 0) {
    blockSums[blockIdx.x] = s[0];
    atomicAdd(reinterpret_cast<unsigned long long*>(total), static_cast<unsigned long long>(s[0]));
  }
}

TEST_F(LaunchTest, BarrierReductionGivesExactSumsPerBlock) {
  const int n = 50000, blocks = (n + 255) / 256;
  Buffer<int> in(n);
  for (int i = 0; i < n; ++i) in.host[i] = (i * 7919) % 1000 - 300;
  in.Upload();
  for (unsigned workers : {1u, 4u, 0u}) {
    SCOPED_TRACE(workers);
    cpurt::SetWorkerCount(workers);
    Buffer<long long> sums(blocks), total(1);
    GALE_LAUNCH_BARRIER(kBlockSum, blocks, 256, in.dev, n, sums.dev, total.dev);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    long long all = 0;
    for (int b = 0; b < blocks; ++b) {
      long long want = 0;
      for (int i = b * 256; i < n && i < (b + 1) * 256; ++i) want += in.host[i];
      ASSERT_EQ(sums.Download()[b], want) << "block " << b;
      all += want;
    }
    EXPECT_EQ(total.Download()[0], all);
  }
}

// Thread 0 writes its block's number into shared memory; after the barrier everyone reads it. Another
// block's value showing up means shared memory leaked between blocks.
__global__ void kSharedPerBlock(int* out) {
  __shared__ int owner;
  __shared__ int arrivals;
  if (threadIdx.x == 0) {
    owner = blockIdx.x;
    arrivals = 0;
  }
  __syncthreads();
  atomicAdd(&arrivals, 1);
  __syncthreads();
  out[blockIdx.x * blockDim.x + threadIdx.x] = owner * 1000 + arrivals;
}

TEST_F(LaunchTest, SharedMemoryBelongsToOneBlock) {
  const int blocks = 64, threads = 128;
  Buffer<int> out(blocks * threads, -1);
  GALE_LAUNCH_BARRIER(kSharedPerBlock, blocks, threads, out.dev);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  const std::vector<int>& got = out.Download();
  for (int i = 0; i < blocks * threads; ++i) ASSERT_EQ(got[i], (i / threads) * 1000 + threads) << i;
}

// Threads past the end return after the last barrier: allowed.
__global__ void kReturnAfterLastBarrier(int n, int* out) {
  __shared__ int s;
  if (threadIdx.x == 0) s = 0;
  __syncthreads();
  if (static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x) >= n) return;
  atomicAdd(out, 1 + s);
}

__global__ void kReturnBeforeBarrier(int n, int* out) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i >= n) return;  // the mistake: these threads never reach the barrier
  __syncthreads();
  atomicAdd(out, 1);
}

__global__ void kPlainBarrier(int* out) {
  __syncthreads();
  out[0] = 1;
}

TEST_F(LaunchTest, ThreadsMayLeaveAfterTheLastBarrier) {
  Buffer<int> out(1);
  GALE_LAUNCH_BARRIER(kReturnAfterLastBarrier, 4, 256, 1000, out.dev);
  EXPECT_EQ(out.Download()[0], 1000);
}

// Each thread fills a local array through a pointer into its own frame and reads it back after every one
// of many barriers: a thread resumed on the wrong stack, or with another's registers, reads wrong values.
__device__ __attribute__((noinline)) void FillLocals(int* a, int n, int seed) {
  for (int k = 0; k < n; ++k) a[k] = seed * 37 + k * k;
}

__global__ void kLocalsAcrossBarriers(int* out, int barriers) {
  int local[16];
  const int t = (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x;
  const int id = blockIdx.x * blockDim.x * blockDim.y * blockDim.z + t;
  FillLocals(local, 16, id);
  int* mine = local;
  long long sum = 0;
  for (int r = 0; r < barriers; ++r) {
    __syncthreads();
    const int again = (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x;
    sum += again == t ? mine[r % 16] : -1000000;
  }
  out[id] = static_cast<int>(sum);
}

TEST_F(LaunchTest, ThreadsKeepTheirOwnFramesAcrossBarriers) {
  struct Shape {
    dim3 block;
    int barriers;
  };
  // One thread alone, an odd count in three dimensions, a full warp's multiple, the largest block, and a
  // small block after the large one (the runner keeps the threads it made).
  const Shape shapes[] = {{dim3(1), 3}, {dim3(7, 3, 2), 5}, {dim3(256), 2}, {dim3(32, 32), 4}, {dim3(5), 20}};
  for (unsigned workers : {1u, 0u}) {
    cpurt::SetWorkerCount(workers);
    for (const Shape& s : shapes) {
      const int perBlock = s.block.x * s.block.y * s.block.z, blocks = 3;
      SCOPED_TRACE(testing::Message() << perBlock << " threads, " << s.barriers << " barriers, workers " << workers);
      Buffer<int> out(blocks * perBlock, -1);
      GALE_LAUNCH_BARRIER(kLocalsAcrossBarriers, blocks, s.block, out.dev, s.barriers);
      ASSERT_EQ(cudaGetLastError(), cudaSuccess);
      const std::vector<int>& got = out.Download();
      for (int id = 0; id < blocks * perBlock; ++id) {
        long long want = 0;
        for (int r = 0; r < s.barriers; ++r) want += id * 37 + (r % 16) * (r % 16);
        ASSERT_EQ(got[id], want) << "thread " << id;
      }
    }
  }
}

__global__ void kInexact(float* out) {
  __syncthreads();
  out[threadIdx.x] = 1.0f / static_cast<float>(threadIdx.x + 3);
}

// The runner holds the floating-point status steady while barrier blocks run on a worker; the launching
// thread, which is one of the workers, gets its own back: rounding mode and exception flags as they were.
TEST_F(LaunchTest, ABarrierLaunchGivesTheLaunchingThreadItsFloatStatusBack) {
  cpurt::SetWorkerCount(1);
  Buffer<float> out(64);
  const int mode = fegetround();
  ASSERT_EQ(fesetround(FE_TOWARDZERO), 0);
  feclearexcept(FE_ALL_EXCEPT);
  GALE_LAUNCH_BARRIER(kInexact, 1, 64, out.dev);
  EXPECT_EQ(fegetround(), FE_TOWARDZERO);
  EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
  fesetround(mode);
}

using LaunchDeathTest = LaunchTest;

TEST_F(LaunchDeathTest, ReturningBeforeABarrierOthersWaitAtIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Buffer<int> out(1);
        GALE_LAUNCH_BARRIER(kReturnBeforeBarrier, 4, 256, 1000, out.dev);
      },
      "24 thread\\(s\\) returned while 232 thread\\(s\\) wait at __syncthreads");
}

TEST_F(LaunchDeathTest, BarrierInAPlainLaunchStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Buffer<int> out(1);
        GALE_LAUNCH(kPlainBarrier, 2, 32, out.dev);
      },
      "__syncthreads in a kernel launched without barrier mode");
}

TEST_F(LaunchDeathTest, AForkedChildStillRunsGrids) {
  // The pool's threads exist in this process; a child forked from it (the fast death-test style) must not
  // wait for them.
  Buffer<int> warm(1);
  GALE_LAUNCH_BARRIER(kReturnAfterLastBarrier, 64, 32, 1, warm.dev);
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        bool ok;
        {
          Buffer<int> out(1);
          GALE_LAUNCH_BARRIER(kReturnAfterLastBarrier, 64, 32, 64 * 32, out.dev);
          ok = out.Download()[0] == 64 * 32;
        }
        _exit(ok ? 0 : 1);  // without exit handlers: the parent's worker threads are not in the child
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
}

__global__ void kAtomics(int* iSum, float* fSum, int* iMax, unsigned* uSum, int* exch, int* sub) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  atomicAdd(iSum, 1);
  atomicAdd(fSum, 0.5f);
  atomicMax(iMax, (i * 7919) % 100003);
  atomicAdd(uSum, 2u);
  atomicExch(exch, i);
  atomicSub(sub, 1);
}

TEST_F(LaunchTest, AtomicsAreExactUnderManyWorkers) {
  cpurt::SetWorkerCount(8);
  const int blocks = 512, threads = 256, n = blocks * threads;
  Buffer<int> iSum(1), iMax(1, -5), exch(1, -1), sub(1, n);
  Buffer<float> fSum(1);
  Buffer<unsigned> uSum(1);
  GALE_LAUNCH(kAtomics, blocks, threads, iSum.dev, fSum.dev, iMax.dev, uSum.dev, exch.dev, sub.dev);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  int wantMax = 0;
  for (int i = 0; i < n; ++i) wantMax = std::max(wantMax, (i * 7919) % 100003);
  EXPECT_EQ(iSum.Download()[0], n);
  EXPECT_EQ(fSum.Download()[0], 0.5f * n);  // exact: every partial sum is a multiple of 0.5 below 2^24
  EXPECT_EQ(iMax.Download()[0], wantMax);
  EXPECT_EQ(uSum.Download()[0], 2u * n);
  EXPECT_GE(exch.Download()[0], 0);
  EXPECT_EQ(sub.Download()[0], 0);
}

TEST(DeviceFunctions, AtomicsReturnTheOldValue) {
  int i = 5;
  EXPECT_EQ(atomicAdd(&i, 3), 5);
  EXPECT_EQ(atomicMax(&i, 2), 8);
  EXPECT_EQ(i, 8);
  EXPECT_EQ(atomicMax(&i, 20), 8);
  EXPECT_EQ(atomicCAS(&i, 20, 1), 20);
  EXPECT_EQ(atomicExch(&i, 9), 1);
  float f = 1.5f;
  EXPECT_EQ(atomicAdd(&f, 1.0f), 1.5f);
  EXPECT_EQ(f, 2.5f);
  // The peak-wind idiom: a maximum over non-negative floats taken on their bits as signed ints.
  int bits = __float_as_int(3.0f);
  atomicMax(&bits, __float_as_int(7.25f));
  atomicMax(&bits, __float_as_int(4.0f));
  EXPECT_EQ(__int_as_float(bits), 7.25f);
}

TEST(DeviceFunctions, ConversionsSaturateAndSendNaNToZero) {
  const float nan = std::nanf("");
  EXPECT_EQ(__float2int_rz(nan), 0);
  EXPECT_EQ(__float2int_rz(3e9f), 2147483647);
  EXPECT_EQ(__float2int_rz(-3e9f), -2147483647 - 1);
  EXPECT_EQ(__float2int_rd(-0.5f), -1);
  EXPECT_EQ(__float2int_rn(2.5f), 2);
  EXPECT_EQ(__float2uint_rz(-4.0f), 0u);
  EXPECT_EQ(__float2uint_rz(1e20f), 4294967295u);
  EXPECT_EQ(__saturatef(nan), 0.0f);
  EXPECT_EQ(__saturatef(2.0f), 1.0f);
  EXPECT_EQ(__saturatef(-1.0f), 0.0f);
  EXPECT_FLOAT_EQ(rsqrtf(4.0f), 0.5f);
  EXPECT_EQ(min(3, -2), -2);
  EXPECT_EQ(max(3u, 7u), 7u);
  EXPECT_EQ(__float_as_uint(1.0f), 0x3F800000u);
}

// A deterministic kernel with a barrier and per-thread work: the result must not depend on how many
// workers run it or in which order blocks are taken.
__global__ void kDeterministic(const float* in, float* out, int n) {
  __shared__ float tile[128];
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  float v = i < n ? in[i] : 0.0f;
  for (int k = 0; k < 8; ++k) v = v * 0.75f + sinf(v + k);
  tile[threadIdx.x] = v;
  __syncthreads();
  float mix = tile[(threadIdx.x + 1) % blockDim.x] - tile[threadIdx.x];
  if (i < n) out[i] = v + mix;
}

TEST_F(LaunchTest, ResultsDoNotDependOnTheWorkerCount) {
  const int n = 100000;
  Buffer<float> in(n);
  for (int i = 0; i < n; ++i) in.host[i] = float(i % 977) * 0.01f;
  in.Upload();
  std::vector<std::vector<float>> results;
  for (unsigned workers : {1u, 3u, 8u}) {
    cpurt::SetWorkerCount(workers);
    Buffer<float> out(n);
    GALE_LAUNCH_BARRIER(kDeterministic, (n + 127) / 128, 128, in.dev, out.dev, n);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    results.push_back(out.Download());
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

struct Record {
  float a[12];
  int k;
};

__global__ void kRecordByValue(Record r, int* out) {
  r.k += 1;  // the kernel's own copy
  atomicAdd(out, r.k + static_cast<int>(r.a[11]));
}

TEST_F(LaunchTest, RecordsAreCopiedIntoTheLaunch) {
  Buffer<int> out(1);
  Record r{};
  r.a[11] = 2.0f;
  r.k = 10;
  GALE_LAUNCH(kRecordByValue, 2, 64, r, out.dev);
  EXPECT_EQ(out.Download()[0], 128 * 13);
  EXPECT_EQ(r.k, 10);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
}

struct Settings {
  double scale[18];  // large enough to be copied by a call to memcpy
  int offset;
};

__global__ void kRecordsAcrossABarrier(Record r, Settings s, int* out) {
  __shared__ int sum;
  int local[16];  // a frame laid out otherwise than the kernel's parameters alone
  FillLocals(local, 16, r.k);
  if (threadIdx.x == 0) sum = 0;
  __syncthreads();
  atomicAdd(&sum, local[0] / 37 + s.offset + static_cast<int>(r.a[11] * s.scale[4]));
  __syncthreads();
  if (threadIdx.x == 0) atomicAdd(out, sum);
}

// Each thread of a barrier block leaves its stack through frames that take the kernel's records by value
// and never return; the threads started on that stack in later blocks copy their own records into their
// frames. Under AddressSanitizer those copies must not be checked against what the finished threads left.
TEST_F(LaunchTest, ThreadStacksServeOneBlockAfterAnotherWithRecordsByValue) {
  Record r{};
  r.a[11] = 2.0f;
  r.k = 1;
  Settings s{};
  s.scale[4] = 3.0f;
  s.offset = 2;
  const int blocks = 6, threads = 64;
  for (unsigned workers : {1u, 0u}) {
    cpurt::SetWorkerCount(workers);
    Buffer<int> out(1);
    GALE_LAUNCH_BARRIER(kRecordsAcrossABarrier, blocks, threads, r, s, out.dev);
    GALE_LAUNCH_BARRIER(kRecordsAcrossABarrier, blocks, threads, r, s, out.dev);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(out.Download()[0], 2 * blocks * threads * (1 + 2 + 6)) << "workers " << workers;
  }
}

}  // namespace
