// Device memory, arrays and texture objects: argument checks, copies, the allocation limit, allocation
// tracking and fault injection of every kind of call.
#include <cuda_runtime.h>

#include <cstdint>
#include <functional>
#include <string>
#include <numeric>
#include <vector>

#include "cpurt_launch.h"
#include "runtime_fixture.h"

namespace {

using MemoryTest = RuntimeTest;

// The tracked byte count is the sum of the requests, 1000 + 24 = 1024. Only the first pointer is
// checked for 256-byte alignment.
TEST_F(MemoryTest, MallocFreeAndTracking) {
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(cudaMalloc(&a, 1000), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&b, 24), cudaSuccess);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 256, 0u);
  cpurt::LiveAllocations live = cpurt::Live();
  EXPECT_EQ(live.deviceBuffers, 2u);
  EXPECT_EQ(live.deviceBytes, 1024u);
  EXPECT_EQ(cudaFree(a), cudaSuccess);
  // Only a live base pointer can be freed: a second free of a and a pointer 4 bytes into b are
  // both refused, and b stays live until its own free.
  EXPECT_EQ(cudaFree(a), cudaErrorInvalidValue) << "double free";
  EXPECT_EQ(cudaFree(static_cast<char*>(b) + 4), cudaErrorInvalidValue) << "interior pointer";
  EXPECT_EQ(cudaFree(b), cudaSuccess);
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
  // z starts as a non-null value, so reading nullptr afterwards proves that a zero-byte allocation
  // writes null.
  void* z = reinterpret_cast<void*>(1);
  EXPECT_EQ(cudaMalloc(&z, 0), cudaSuccess);
  EXPECT_EQ(z, nullptr);
  // Clears the InvalidValue left by the rejected frees.
  cudaGetLastError();
}

TEST_F(MemoryTest, CopiesAndMemsetAreCheckedAgainstLiveBuffers) {
  std::vector<int> host(256);
  std::iota(host.begin(), host.end(), 0);
  int* dev = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&dev), 256 * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(dev, host.data(), 256 * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
  // Filling bytes with 0xFF makes ints 10..13 equal -1. The device-to-device copy then puts ints
  // 128..135 over 0..7.
  ASSERT_EQ(cudaMemset(dev + 10, 0xFF, 4 * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(dev, dev + 128, 8 * sizeof(int), cudaMemcpyDeviceToDevice), cudaSuccess);
  std::vector<int> back(256, 0);
  ASSERT_EQ(cudaMemcpy(back.data(), dev, 256 * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
  for (int i = 0; i < 256; ++i) {
    // So indices 0..7 hold 128 + i, indices 10..13 hold -1, and every other index keeps its own
    // value i.
    int want = i < 8 ? 128 + i : (i >= 10 && i < 14 ? -1 : i);
    ASSERT_EQ(back[i], want) << i;
  }

  // One rejected call: a label for the trace, a deferred call, and the code it must return. The
  // lambdas capture dev, host and back by reference.
  struct Bad {
    const char* what;
    std::function<cudaError_t()> call;
    cudaError_t want;
  };
  // Worked bounds: dev + 250 plus 8 ints reaches int 258 of 256, memset from dev + 200 for 57 ints
  // reaches 257, and 8 bytes from dev + 255 run 4 bytes past the last int. Direction 7 is the only
  // case giving InvalidMemcpyDirection rather than InvalidValue.
  const Bad bad[] = {
      {"host pointer as device destination",
       [&] { return cudaMemcpy(back.data(), host.data(), 16, cudaMemcpyHostToDevice); }, cudaErrorInvalidValue},
      {"past the end of the buffer",
       [&] { return cudaMemcpy(dev + 250, host.data(), 8 * sizeof(int), cudaMemcpyHostToDevice); },
       cudaErrorInvalidValue},
      {"device to host from host memory",
       [&] { return cudaMemcpy(back.data(), host.data(), 16, cudaMemcpyDeviceToHost); }, cudaErrorInvalidValue},
      {"unknown direction",
       [&] { return cudaMemcpy(dev, host.data(), 16, static_cast<cudaMemcpyKind>(7)); },
       cudaErrorInvalidMemcpyDirection},
      {"null source", [&] { return cudaMemcpy(dev, nullptr, 16, cudaMemcpyHostToDevice); }, cudaErrorInvalidValue},
      {"memset past the end", [&] { return cudaMemset(dev + 200, 0, 57 * sizeof(int)); }, cudaErrorInvalidValue},
      {"memset on host memory", [&] { return cudaMemset(host.data(), 0, 4); }, cudaErrorInvalidValue},
      {"default copy running off a device buffer",
       [&] { return cudaMemcpy(back.data(), dev + 255, 8, cudaMemcpyDefault); }, cudaErrorInvalidValue},
  };
  // Each rejected call must also be what cudaGetLastError reports right after it.
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    EXPECT_EQ(b.call(), b.want);
    EXPECT_EQ(cudaGetLastError(), b.want);
  }
  // host still holds its iota values after all the rejected calls.
  EXPECT_EQ(host[3], 3) << "failed copies write nothing";
  // With cudaMemcpyDefault, a copy that stays inside the device buffer succeeds.
  EXPECT_EQ(cudaMemcpy(back.data(), dev, 4, cudaMemcpyDefault), cudaSuccess);
  EXPECT_EQ(cudaFree(dev), cudaSuccess);
}

TEST_F(MemoryTest, AllocationLimitRefusesLargeRequestsWithoutAllocating) {
  // 2 << 30 = 2147483648 bytes. The 2.4e9-byte request is above it and also above any 32-bit size,
  // so a truncated size would wrongly fit.
  cpurt::SetAllocationLimit(uint64_t(2) << 30);  // a 2 GiB device
  void* p = reinterpret_cast<void*>(1);
  const size_t big = size_t(2400) * 1000 * 1000;  // 2.4 GB: needs a 64-bit size all the way through
  // On refusal the out-pointer is set to nullptr and nothing becomes live.
  EXPECT_EQ(cudaMalloc(&p, big), cudaErrorMemoryAllocation);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  EXPECT_STREQ(cudaGetErrorString(cudaErrorMemoryAllocation), "out of memory");
  EXPECT_TRUE(cpurt::Live().empty());

  // The limit counts buffers and arrays together.
  void* a = nullptr;
  ASSERT_EQ(cudaMalloc(&a, size_t(1) << 20), cudaSuccess);
  cudaChannelFormatDesc f4 = cudaCreateChannelDesc<float4>();
  cudaArray_t arr = nullptr;
  // float4 is 16 bytes, so 2048 * 2048 * 64 * 16 = 4294967296 bytes, refused while the 1 MiB
  // buffer is live.
  EXPECT_EQ(cudaMalloc3DArray(&arr, &f4, make_cudaExtent(2048, 2048, 64)), cudaErrorMemoryAllocation);  // 4 GiB
  EXPECT_EQ(arr, nullptr);
  // With the limit set to 0, a request of SIZE_MAX - 8 is still refused.
  cpurt::SetAllocationLimit(0);
  EXPECT_EQ(cudaMalloc(&p, SIZE_MAX - 8), cudaErrorMemoryAllocation) << "beyond the machine's memory";
  EXPECT_EQ(cudaFree(a), cudaSuccess);
  cudaGetLastError();
}

TEST_F(MemoryTest, ArraysTakeRowsAndPitchedVolumes) {
  // 2-D: host rows into an array and back.
  const int w = 5, h = 3;
  std::vector<float> rows(w * h);
  // rows holds 1..15; the pitch and the width in bytes are both w * 4 = 20.
  std::iota(rows.begin(), rows.end(), 1.0f);
  cudaChannelFormatDesc f1 = cudaCreateChannelDesc<float>();
  EXPECT_EQ(f1.x, 32);
  EXPECT_EQ(f1.f, cudaChannelFormatKindFloat);
  cudaArray_t a2 = nullptr;
  ASSERT_EQ(cudaMallocArray(&a2, &f1, w, h), cudaSuccess);
  ASSERT_EQ(cudaMemcpy2DToArray(a2, 0, 0, rows.data(), w * 4, w * 4, h, cudaMemcpyHostToDevice), cudaSuccess);
  std::vector<float> back(w * h, 0.0f);
  ASSERT_EQ(cudaMemcpy2DFromArray(back.data(), w * 4, a2, 0, 0, w * 4, h, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back, rows);
  // The x offset is in bytes, so 4 + 20 = 24 overruns the 20-byte row.
  EXPECT_EQ(cudaMemcpy2DToArray(a2, 4, 0, rows.data(), w * 4, w * 4, h, cudaMemcpyHostToDevice),
            cudaErrorInvalidValue) << "row overruns the array";
  // A pitch of 8 is smaller than the 20-byte width, so the pitch itself is rejected.
  EXPECT_EQ(cudaMemcpy2DToArray(a2, 0, 0, rows.data(), 8, w * 4, h, cudaMemcpyHostToDevice),
            cudaErrorInvalidPitchValue);
  // Four rows requested from a three-row array.
  EXPECT_EQ(cudaMemcpy2DToArray(a2, 0, 0, rows.data(), w * 4, w * 4, h + 1, cudaMemcpyHostToDevice),
            cudaErrorInvalidValue);

  // 3-D: a pitched device buffer into a volume (device to device), then the volume back into another buffer.
  const int n = 8;
  // n = 8 gives 512 float4 elements of 16 bytes, so bytes is 8192.
  const size_t bytes = size_t(n) * n * n * sizeof(float4);
  std::vector<float4> vol(size_t(n) * n * n);
  for (size_t i = 0; i < vol.size(); ++i) vol[i] = make_float4(float(i), -float(i), 0.5f, 1.0f);
  float4* src = nullptr;
  float4* dst = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&src), bytes), cudaSuccess);
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&dst), bytes), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(src, vol.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
  cudaChannelFormatDesc f4 = cudaCreateChannelDesc<float4>();
  EXPECT_EQ(f4.w, 32);
  cudaArray_t a3 = nullptr;
  ASSERT_EQ(cudaMalloc3DArray(&a3, &f4, make_cudaExtent(n, n, n)), cudaSuccess);
  EXPECT_EQ(cpurt::Live().arrays, 2u);
  // Array bytes add up across both arrays: 5 * 3 * 4 = 60 plus 8192 gives 8252.
  EXPECT_EQ(cpurt::Live().arrayBytes, uint64_t(w * h * 4) + bytes);
  cudaMemcpy3DParms in = {};
  // The source row pitch is n * sizeof(float4) = 128 bytes, with n rows per slice.
  in.srcPtr = make_cudaPitchedPtr(src, n * sizeof(float4), n, n);
  in.dstArray = a3;
  in.extent = make_cudaExtent(n, n, n);
  in.kind = cudaMemcpyDeviceToDevice;
  ASSERT_EQ(cudaMemcpy3D(&in), cudaSuccess);
  cudaMemcpy3DParms out = {};
  out.srcArray = a3;
  out.dstPtr = make_cudaPitchedPtr(dst, n * sizeof(float4), n, n);
  out.extent = make_cudaExtent(n, n, n);
  out.kind = cudaMemcpyDeviceToDevice;
  ASSERT_EQ(cudaMemcpy3D(&out), cudaSuccess);
  std::vector<float4> got(vol.size());
  ASSERT_EQ(cudaMemcpy(got.data(), dst, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
  // Only the x component is compared after the round trip through the volume.
  for (size_t i = 0; i < vol.size(); ++i) ASSERT_EQ(got[i].x, vol[i].x) << i;

  // Each bad case starts from the working parameters and changes one field. A depth of 9 overruns
  // the 8-deep volume, and a 16-byte pitch is below the 128-byte row.
  cudaMemcpy3DParms bad = in;
  bad.extent = make_cudaExtent(n, n, n + 1);
  EXPECT_EQ(cudaMemcpy3D(&bad), cudaErrorInvalidValue) << "extent beyond the volume";
  bad = in;
  bad.srcPtr.pitch = 16;
  EXPECT_EQ(cudaMemcpy3D(&bad), cudaErrorInvalidPitchValue);
  bad = in;
  bad.kind = cudaMemcpyDeviceToHost;
  EXPECT_EQ(cudaMemcpy3D(&bad), cudaErrorInvalidMemcpyDirection);
  bad = in;
  // Setting srcArray while srcPtr is still set gives two sources, which is refused.
  bad.srcArray = a3;
  EXPECT_EQ(cudaMemcpy3D(&bad), cudaErrorInvalidValue) << "two sources";

  // Three 32-bit float channels with no fourth is refused as a channel descriptor, while a zero
  // width is refused as a value.
  cudaChannelFormatDesc odd = cudaCreateChannelDesc(32, 32, 32, 0, cudaChannelFormatKindFloat);
  cudaArray_t a = nullptr;
  EXPECT_EQ(cudaMallocArray(&a, &odd, 4, 4), cudaErrorInvalidChannelDescriptor);
  EXPECT_EQ(cudaMallocArray(&a, &f1, 0, 4), cudaErrorInvalidValue);
  cudaGetLastError();

  EXPECT_EQ(cudaFreeArray(a2), cudaSuccess);
  EXPECT_EQ(cudaFreeArray(a3), cudaSuccess);
  // Freeing a3 a second time fails like a double cudaFree.
  EXPECT_EQ(cudaFreeArray(a3), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(src), cudaSuccess);
  EXPECT_EQ(cudaFree(dst), cudaSuccess);
  cudaGetLastError();
}

// Every kind of call, made once; used to check fault injection per kind.
struct OpCase {
  // Each case is made once per kind, and a case that creates something releases it on success, so
  // the same closure can be called again and again.
  cpurt::Op op;
  std::function<cudaError_t()> call;
};

// Owns at most one buffer, array and texture. The destructor frees only the members that are set,
// so a partly built set releases just what exists, and the texture goes before the array it reads.
class Resources {
 public:
  ~Resources() {
    if (tex) cudaDestroyTextureObject(tex);
    if (arr) cudaFreeArray(arr);
    if (buf) cudaFree(buf);
  }
  void* buf = nullptr;
  cudaArray_t arr = nullptr;
  cudaTextureObject_t tex = 0;
};

// Builds a clamped, point-sampled, element-type texture over arr. The creation status goes out
// through status, and the caller decides what to do with the handle.
cudaTextureObject_t MakeTexture(cudaArray_t arr, cudaError_t* status) {
  cudaResourceDesc res = {};
  res.resType = cudaResourceTypeArray;
  res.res.array.array = arr;
  cudaTextureDesc td = {};
  td.addressMode[0] = td.addressMode[1] = cudaAddressModeClamp;
  td.filterMode = cudaFilterModePoint;
  td.readMode = cudaReadModeElementType;
  cudaTextureObject_t t = 0;
  *status = cudaCreateTextureObject(&t, &res, &td, nullptr);
  return t;
}

// Empty kernel body, so the Launch case measures only the launch call.
void Noop(int) {}

// host is static, so the lambdas use it without capturing and it outlives this call. r is taken by
// reference, so the Resources must outlive the returned cases. Free, FreeArray and
// DestroyTextureObject pass null or 0 and are expected to succeed without a real object.
std::vector<OpCase> EveryOp(Resources& r) {
  static float host[64];
  return {
      {cpurt::Op::Malloc, [&] { void* p = nullptr; cudaError_t e = cudaMalloc(&p, 64); if (!e) cudaFree(p); return e; }},
      {cpurt::Op::Free, [&] { return cudaFree(nullptr); }},
      {cpurt::Op::Memset, [&] { return cudaMemset(r.buf, 0, 64); }},
      {cpurt::Op::Memcpy, [&] { return cudaMemcpy(r.buf, host, 64, cudaMemcpyHostToDevice); }},
      {cpurt::Op::MallocArray, [&] {
         cudaChannelFormatDesc d = cudaCreateChannelDesc<float>();
         cudaArray_t a = nullptr;
         cudaError_t e = cudaMallocArray(&a, &d, 4, 4);
         // Freed only on success, so repeated calls do not pile up live arrays.
         if (!e) cudaFreeArray(a);
         return e;
       }},
      {cpurt::Op::Malloc3DArray, [&] {
         cudaChannelFormatDesc d = cudaCreateChannelDesc<float4>();
         cudaArray_t a = nullptr;
         cudaError_t e = cudaMalloc3DArray(&a, &d, make_cudaExtent(2, 2, 2));
         if (!e) cudaFreeArray(a);
         return e;
       }},
      {cpurt::Op::FreeArray, [&] { return cudaFreeArray(nullptr); }},
      {cpurt::Op::Memcpy2DToArray,
       [&] { return cudaMemcpy2DToArray(r.arr, 0, 0, host, 16, 16, 4, cudaMemcpyHostToDevice); }},
      {cpurt::Op::Memcpy3D, [&] {
         cudaMemcpy3DParms p = {};
         p.srcPtr = make_cudaPitchedPtr(host, 16, 4, 4);
         p.dstArray = r.arr;
         p.extent = make_cudaExtent(4, 4, 1);
         p.kind = cudaMemcpyHostToDevice;
         return cudaMemcpy3D(&p);
       }},
      {cpurt::Op::CreateTextureObject, [&] {
         cudaError_t e;
         cudaTextureObject_t t = MakeTexture(r.arr, &e);
         if (!e) cudaDestroyTextureObject(t);
         return e;
       }},
      {cpurt::Op::DestroyTextureObject, [&] { return cudaDestroyTextureObject(0); }},
      {cpurt::Op::Launch, [&] { return cpurt::Launch(cpurt::LaunchMode::Plain, 1, 1, Noop, 0); }},
      {cpurt::Op::DeviceSynchronize, [&] { return cudaDeviceSynchronize(); }},
      {cpurt::Op::GetDeviceCount, [&] { int n; return cudaGetDeviceCount(&n); }},
      {cpurt::Op::GetDeviceProperties, [&] { cudaDeviceProp p; return cudaGetDeviceProperties(&p, 0); }},
      {cpurt::Op::MemGetInfo, [&] { size_t f, t; return cudaMemGetInfo(&f, &t); }},
  };
}

// Gives the Memset and Memcpy cases a 256-byte buffer and the array copies a 4x4 float array. A
// failing ASSERT returns from this helper only.
void SetUpResources(Resources& r) {
  ASSERT_EQ(cudaMalloc(&r.buf, 256), cudaSuccess);
  cudaChannelFormatDesc d = cudaCreateChannelDesc<float>();
  ASSERT_EQ(cudaMallocArray(&r.arr, &d, 4, 4), cudaSuccess);
}

// For each kind, Reset precedes the rule. With k = 2, the sequence is success, the chosen failure
// (also recorded as the last error), then success. CallCount is 3, so the failed call is counted,
// and exactly one failure was injected.
TEST_F(MemoryTest, KthCallOfEachKindFailsWithTheChosenError) {
  Resources r;
  SetUpResources(r);
  for (const OpCase& c : EveryOp(r)) {
    SCOPED_TRACE(cpurt::OpName(c.op));
    cpurt::Reset();
    cpurt::FailNthCall(c.op, 2, cudaErrorLaunchFailure);
    EXPECT_EQ(c.call(), cudaSuccess);
    EXPECT_EQ(c.call(), cudaErrorLaunchFailure);
    EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
    EXPECT_EQ(c.call(), cudaSuccess) << "only the k-th call fails";
    EXPECT_EQ(cpurt::CallCount(c.op), 3u);
    EXPECT_EQ(cpurt::InjectedFailures(), 1u);

    cpurt::Reset();
    // A repeating rule from the first call fails every later call of that kind too.
    cpurt::FailNthCall(c.op, 1, cudaErrorMemoryAllocation, /*repeat=*/true);
    EXPECT_EQ(c.call(), cudaErrorMemoryAllocation);
    EXPECT_EQ(c.call(), cudaErrorMemoryAllocation) << "repeating rule";
    cudaGetLastError();
  }
  // Drops the repeating rule left by the last case.
  cpurt::Reset();
}

TEST_F(MemoryTest, InjectedFailuresAllocateAndFreeNothing) {
  cpurt::FailNthCall(cpurt::Op::Malloc, 1, cudaErrorMemoryAllocation);
  void* p = reinterpret_cast<void*>(1);
  // The injected failure leaves nothing live.
  EXPECT_EQ(cudaMalloc(&p, 64), cudaErrorMemoryAllocation);
  EXPECT_TRUE(cpurt::Live().empty());
  ASSERT_EQ(cudaMalloc(&p, 64), cudaSuccess);
  cpurt::FailNthCall(cpurt::Op::Free, 1, cudaErrorInvalidValue);
  // The one-shot rule is used up by this free, so the retry below succeeds, while the buffer stays
  // live in between.
  EXPECT_EQ(cudaFree(p), cudaErrorInvalidValue);
  EXPECT_EQ(cpurt::Live().deviceBuffers, 1u) << "a failed free leaves the buffer live";
  EXPECT_EQ(cudaFree(p), cudaSuccess);
  cudaGetLastError();
}

// A small resource set built the way the plug-in builds its context: on any failure release what exists.
bool BuildTexturedVolume(std::string& failedAt) {
  // r owns the array and texture and releases them on every return; tmp is freed explicitly at the
  // shared point below.
  Resources r;
  float4* tmp = nullptr;
  const int n = 4;
  // The comma expression records the failure point and returns false.
  if (cudaMalloc(reinterpret_cast<void**>(&tmp), n * n * n * sizeof(float4))) return failedAt = "buffer", false;
  bool ok = cudaMemset(tmp, 0, n * n * n * sizeof(float4)) == cudaSuccess;
  cudaChannelFormatDesc d = cudaCreateChannelDesc<float4>();
  // The array is tried only if the memset succeeded; each later step likewise runs only while ok
  // holds.
  if (ok && cudaMalloc3DArray(&r.arr, &d, make_cudaExtent(n, n, n))) ok = false, failedAt = "array";
  if (ok) {
    cudaMemcpy3DParms p = {};
    p.srcPtr = make_cudaPitchedPtr(tmp, n * sizeof(float4), n, n);
    p.dstArray = r.arr;
    p.extent = make_cudaExtent(n, n, n);
    p.kind = cudaMemcpyDeviceToDevice;
    if (cudaMemcpy3D(&p)) ok = false, failedAt = "copy";
  }
  // tmp is freed on both the success and failure paths, since the volume has its own copy once the
  // copy step succeeds.
  cudaFree(tmp);
  if (!ok) return false;
  cudaError_t e;
  r.tex = MakeTexture(r.arr, &e);
  if (e) return failedAt = "texture", false;
  return true;
}

TEST_F(MemoryTest, WalkingEveryFailurePointLeavesNothingAllocated) {
  std::string at;
  ASSERT_TRUE(BuildTexturedVolume(at));
  // Taken from one successful build, so the walk below covers each counted call once.
  const uint64_t calls = cpurt::CallCount(cpurt::Op::Any);
  ASSERT_EQ(calls, 5u);  // malloc, memset, array, copy, texture
  // Failing call k stops the build there. For k = 3 the array fails, the copy and texture never
  // run, and tmp is still freed. Every k must leave exactly one injected failure and nothing live.
  for (uint64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE(k);
    cpurt::Reset();
    cpurt::FailNthCall(cpurt::Op::Any, k, cudaErrorMemoryAllocation);
    BuildTexturedVolume(at);
    EXPECT_EQ(cpurt::InjectedFailures(), 1u);
    EXPECT_TRUE(cpurt::Live().empty());
    cudaGetLastError();
  }
}

TEST_F(MemoryTest, TextureObjectsAreTrackedAndHandlesDieWithThem) {
  Resources r;
  SetUpResources(r);
  cudaError_t e;
  cudaTextureObject_t t = MakeTexture(r.arr, &e);
  ASSERT_EQ(e, cudaSuccess);
  // A live texture has a non-zero handle and is counted until it is destroyed; destroying it a
  // second time fails.
  EXPECT_NE(t, 0u);
  EXPECT_EQ(cpurt::Live().textures, 1u);
  EXPECT_EQ(cudaDestroyTextureObject(t), cudaSuccess);
  EXPECT_EQ(cpurt::Live().textures, 0u);
  EXPECT_EQ(cudaDestroyTextureObject(t), cudaErrorInvalidValue) << "stale handle";
  cudaTextureObject_t t2 = MakeTexture(r.arr, &e);
  // The new texture must get a different handle from the destroyed one, and a read through the old
  // handle returns 0.
  EXPECT_NE(t2, t) << "a reused slot gets a new handle";
  EXPECT_EQ(tex2D<float>(t, 0.0f, 0.0f), 0.0f) << "a stale handle reads zero";
  r.tex = t2;

  // On a float array, linear filtering with a normalized-float read mode gives InvalidNormSetting.
  // A null array in the resource gives InvalidValue.
  cudaResourceDesc res = {};
  res.resType = cudaResourceTypeArray;
  res.res.array.array = r.arr;
  cudaTextureDesc td = {};
  td.filterMode = cudaFilterModeLinear;
  td.readMode = cudaReadModeNormalizedFloat;
  cudaTextureObject_t t3 = 0;
  EXPECT_EQ(cudaCreateTextureObject(&t3, &res, &td, nullptr), cudaErrorInvalidNormSetting);
  res.res.array.array = nullptr;
  td.readMode = cudaReadModeElementType;
  EXPECT_EQ(cudaCreateTextureObject(&t3, &res, &td, nullptr), cudaErrorInvalidValue);
  // Clears the errors left by the two refused creations.
  cudaGetLastError();
}

}  // namespace
