// The CPU runtime's memory, array, texture-object and device calls, with allocation tracking, the allocation
// limit and fault injection. Device memory is host memory here; every buffer and array is recorded so copies
// can be checked against live allocations and tests can prove that nothing leaks.
#include <cuda_runtime.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>
#include <vector>

#include "cpurt_control.h"
#include "runtime_state.h"
#include "texture_store.h"

using cpurt::Op;

// A CUDA array: a handle to shared texel storage, so texture objects made over it keep reading defined memory
// even when the array is freed before them.
struct cudaArray {
  // Shared with the texture objects made over the array, which get a copy of this pointer through
  // LiveArray. cudaFreeArray deleting the handle therefore drops only one owner; the texels go
  // when the last texture also lets go.
  std::shared_ptr<cpurt::detail::ArrayData> data;
};

namespace cpurt {
namespace detail {
namespace {

// Kept per host thread: Fail stores only failures, cudaGetLastError reads and clears it,
// cudaPeekAtLastError only reads it, and Reset clears the calling thread's copy.
thread_local cudaError_t tlLastError = cudaSuccess;

// A rule added by FailNthCall; Enter tests the rules in the order they were added on each call and
// returns err from the first that matches.
struct FaultRule {
  Op op;
  uint64_t k;  // fails when the op's call number (since the rule was made) reaches k
  // The op's call counter when the rule was made, so count - base numbers the calls since then. A
  // rule made after 3 mallocs with k = 2 fails the 5th malloc overall (count 5, nth 2).
  uint64_t base;
  cudaError_t err;
  // When set, every call after the k-th fails as well; otherwise only the k-th does.
  bool repeat;
};

// The runtime's shared bookkeeping, guarded by mutex. Calls take the lock for the short checks and
// updates; new memory is allocated and bytes are copied with the lock released.
struct State {
  std::mutex mutex;
  // Keyed by address so that InBufferLocked can find the buffer at or below a pointer with one
  // upper_bound. The value is the requested size, not the 256-rounded one.
  std::map<uintptr_t, size_t> buffers;  // base address -> bytes
  // Sum of the requested sizes; cudaMalloc and NewArray test bufferBytes + arrayBytes against the
  // device total.
  uint64_t bufferBytes = 0;
  std::unordered_set<cudaArray*> arrays;
  uint64_t arrayBytes = 0;
  // 0 means no limit; DeviceTotalLocked then reports physical memory instead.
  uint64_t limit = 0;
  // While false, Enter still counts each call and then fails it with cudaErrorNoDevice, releases
  // included.
  bool devicePresent = true;
  // Indexed by Op. The Any slot counts every call that is not a release; each other slot counts
  // only its own op.
  uint64_t calls[static_cast<int>(Op::Count_)] = {};
  uint64_t injected = 0;
  std::vector<FaultRule> rules;
  // Buffers go back with std::free because cudaMalloc gets them from posix_memalign; deleting a
  // handle drops its share of the texels.
  ~State() {  // what is still allocated goes with the state that records it
    for (auto& b : buffers) std::free(reinterpret_cast<void*>(b.first));
    for (cudaArray* a : arrays) delete a;
  }
};

// A static object rather than a leaked one: the runtime is linked into the plug-in module, and when the host
// unloads the module a leaked state would lose its last reference with the module's data. Only host code
// reaches the state (kernels on the worker pool never do), and each public call reaches it first, so it is
// built before, and destroyed after, any state of a caller that is built after a runtime call.
State& S() {
  static State s;
  return s;
}

// Physical RAM is pages times page size. When either sysconf query fails or reports a nonpositive
// value, the total falls back to 8 GiB (8 << 30 bytes).
uint64_t PhysicalMemory() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return uint64_t(8) << 30;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

// The device size behind every check and report. With a 1 MiB limit, a first cudaMalloc of 600 KiB
// succeeds and a second one fails.
uint64_t DeviceTotalLocked(const State& s) { return s.limit ? s.limit : PhysicalMemory(); }

// Whether [p, p + n) lies inside one live device buffer. Caller holds the mutex.
bool InBufferLocked(const State& s, const void* p, uint64_t n) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  // upper_bound gives the first buffer starting above a; only the one before it can contain a.
  auto it = s.buffers.upper_bound(a);
  // No buffer starts at or below a, so the pointer is in none.
  if (it == s.buffers.begin()) return false;
  --it;
  uint64_t off = a - it->first;
  // Written as a subtraction so off + n cannot overflow. For a 100-byte buffer at base B, p = B +
  // 64 with n = 36 fits and n = 37 does not; p one past the end passes only with n = 0.
  return off <= it->second && n <= it->second - off;
}

}  // namespace

// Returns err unchanged so that call sites can write return Fail(...); passing cudaSuccess leaves
// the stored error alone.
cudaError_t Fail(cudaError_t err) {
  if (err != cudaSuccess) tlLastError = err;
  return err;
}

// The gate each public call passes first. It counts the call, then fails it if the device is
// absent, then applies fault rules. Counting comes before both failures, so k-th-call rules stay
// in step even while the device is absent.
cudaError_t Enter(Op op) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Releases are not counted under Any: a walk over "the k-th call fails" then only fails calls a caller can
  // recover from, while a release still fails when it is named explicitly.
  const bool release = op == Op::Free || op == Op::FreeArray || op == Op::DestroyTextureObject;
  // any is 0 for releases; the count == 0 test below then keeps rules on Any from ever firing on
  // them.
  uint64_t any = release ? 0 : ++s.calls[static_cast<int>(Op::Any)];
  // For Op::Any itself, used by cudaGetDevice and cudaSetDevice, no second slot is advanced and n
  // is the Any count.
  uint64_t n = op == Op::Any ? any : ++s.calls[static_cast<int>(op)];
  if (!s.devicePresent) return Fail(cudaErrorNoDevice);
  for (const FaultRule& r : s.rules) {
    // A rule on Any sees the Any count, a rule on this op sees the op's count, and any other rule
    // sees 0 and is skipped.
    uint64_t count = r.op == Op::Any ? any : (r.op == op ? n : 0);
    if (count == 0) continue;
    uint64_t nth = count - r.base;
    // Calls made since the rule number from 1. With k = 2 the second such call fails, and with
    // repeat every later one fails too. k = 0 with repeat fails every call, while k = 0 without
    // repeat never fires.
    if (nth == r.k || (r.repeat && nth > r.k)) {
      ++s.injected;
      return Fail(r.err);
    }
  }
  return cudaSuccess;
}

// Locking form of InBufferLocked for callers that do not hold the mutex, such as the copy and
// memset checks.
bool DevicePointerRange(const void* p, uint64_t n) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return InBufferLocked(s, p, n);
}

}  // namespace detail

// ---- controls ---------------------------------------------------------------------------------------------

const char* OpName(Op op) {
  // Indexed by Op, so the order must follow the Op enumeration; an out-of-range value yields "?".
  static const char* const names[] = {"cudaMalloc", "cudaFree", "cudaMemset", "cudaMemcpy", "cudaMallocArray",
                                      "cudaMalloc3DArray", "cudaFreeArray", "cudaMemcpy2DToArray", "cudaMemcpy3D",
                                      "cudaCreateTextureObject", "cudaDestroyTextureObject", "kernel launch",
                                      "cudaDeviceSynchronize", "cudaGetDeviceCount", "cudaGetDeviceProperties",
                                      "cudaMemGetInfo", "any call"};
  int i = static_cast<int>(op);
  return (i >= 0 && i < static_cast<int>(Op::Count_)) ? names[i] : "?";
}

// The base is the op's current count, so k counts calls from this point on. For Op::Any that is
// the Any slot, which releases do not advance.
void FailNthCall(Op op, uint64_t k, cudaError_t err, bool repeat) {
  detail::State& s = detail::S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.rules.push_back(detail::FaultRule{op, k, s.calls[static_cast<int>(op)], err, repeat});
}

// Returns 0 for an out-of-range op instead of reading past the array.
uint64_t CallCount(Op op) {
  detail::State& s = detail::S();
  std::lock_guard<std::mutex> lock(s.mutex);
  int i = static_cast<int>(op);
  return (i >= 0 && i < static_cast<int>(Op::Count_)) ? s.calls[i] : 0;
}

uint64_t InjectedFailures() {
  detail::State& s = detail::S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.injected;
}

// Leaves the allocations as they are; only Enter reads the flag.
void SetDevicePresent(bool present) {
  detail::State& s = detail::S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.devicePresent = present;
}

// Buffer and array figures are read together under the lock. The texture count comes from the
// texture store after the lock is released.
LiveAllocations Live() {
  detail::State& s = detail::S();
  LiveAllocations live;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    live.deviceBuffers = s.buffers.size();
    live.deviceBytes = s.bufferBytes;
    live.arrays = s.arrays.size();
    live.arrayBytes = s.arrayBytes;
  }
  live.textures = detail::LiveTextureCount();
  return live;
}

// 0 removes the limit. A limit below what is already allocated frees nothing: later allocations
// fail and cudaMemGetInfo reports 0 free.
void SetAllocationLimit(uint64_t bytes) {
  detail::State& s = detail::S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.limit = bytes;
}

uint64_t AllocationLimit() {
  detail::State& s = detail::S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.limit;
}

// Clears fault rules, counters, the injected count, the limit and device absence. Allocations
// stay, since ReleaseAll handles those, and only the calling thread's last error is cleared.
void Reset() {
  detail::State& s = detail::S();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.rules.clear();
    for (uint64_t& c : s.calls) c = 0;
    s.injected = 0;
    s.limit = 0;
    s.devicePresent = true;
  }
  detail::tlLastError = cudaSuccess;
}

// Returns how many textures, buffers and arrays were released in all, with the textures counted
// first.
size_t ReleaseAll() {
  size_t n = detail::ReleaseAllTextures();
  detail::State& s = detail::S();
  std::lock_guard<std::mutex> lock(s.mutex);
  n += s.buffers.size() + s.arrays.size();
  for (auto& b : s.buffers) std::free(reinterpret_cast<void*>(b.first));
  s.buffers.clear();
  s.bufferBytes = 0;
  for (cudaArray* a : s.arrays) delete a;
  s.arrays.clear();
  s.arrayBytes = 0;
  return n;
}

}  // namespace cpurt

using cpurt::detail::Enter;
using cpurt::detail::Fail;
using cpurt::detail::S;

// ---- errors -----------------------------------------------------------------------------------------------

cudaError_t cudaGetLastError(void) {
  // Reading clears the thread's error, so a second call returns cudaSuccess unless another call
  // has failed in between.
  cudaError_t e = cpurt::detail::tlLastError;
  cpurt::detail::tlLastError = cudaSuccess;
  return e;
}

cudaError_t cudaPeekAtLastError(void) { return cpurt::detail::tlLastError; }

// ---- linear device memory ---------------------------------------------------------------------------------

cudaError_t cudaMalloc(void** devPtr, size_t size) {
  // Enter comes before any argument check, so even a call with bad arguments is counted and can be
  // made to fail.
  if (cudaError_t e = Enter(Op::Malloc)) return e;
  if (!devPtr) return Fail(cudaErrorInvalidValue);
  *devPtr = nullptr;
  // Zero bytes succeed with *devPtr left null and nothing recorded.
  if (size == 0) return cudaSuccess;
  auto& s = S();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    uint64_t total = cpurt::detail::DeviceTotalLocked(s);
    uint64_t used = s.bufferBytes + s.arrayBytes;
    // Compared as used > total - size so that no sum can overflow; the lock is released before
    // allocating.
    if (size > total || used > total - size) return Fail(cudaErrorMemoryAllocation);
  }
  void* p = nullptr;
  // Rounded up so the allocation's tail is as addressable as the device's 256-byte granules.
  size_t rounded = (size + 255) & ~size_t(255);
  // rounded < size catches the wrap-around when size is within 255 of SIZE_MAX. For example, 1000
  // bytes round up to 1024.
  if (rounded < size || posix_memalign(&p, 256, rounded) != 0 || !p) return Fail(cudaErrorMemoryAllocation);
  std::lock_guard<std::mutex> lock(s.mutex);
  // Only the requested size is recorded, so range checks reject the padding past size and
  // bufferBytes grows by size rather than by rounded.
  s.buffers[reinterpret_cast<uintptr_t>(p)] = size;
  s.bufferBytes += size;
  *devPtr = p;
  return cudaSuccess;
}

// Null succeeds without doing anything. A pointer that is not the base of a live buffer, including
// one inside a buffer or one already freed, fails with cudaErrorInvalidValue and nothing is freed.
cudaError_t cudaFree(void* devPtr) {
  if (cudaError_t e = Enter(Op::Free)) return e;
  if (!devPtr) return cudaSuccess;
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.buffers.find(reinterpret_cast<uintptr_t>(devPtr));
  if (it == s.buffers.end()) return Fail(cudaErrorInvalidValue);
  s.bufferBytes -= it->second;
  s.buffers.erase(it);
  std::free(devPtr);
  return cudaSuccess;
}

cudaError_t cudaMemset(void* devPtr, int value, size_t count) {
  if (cudaError_t e = Enter(Op::Memset)) return e;
  // A zero count succeeds before any pointer check, even with a null pointer.
  if (count == 0) return cudaSuccess;
  if (!devPtr || !cpurt::detail::DevicePointerRange(devPtr, count)) return Fail(cudaErrorInvalidValue);
  // Only the low byte of value is written to each byte, as with memset.
  std::memset(devPtr, value & 0xFF, count);
  return cudaSuccess;
}

namespace {

// Whether a pointer of a copy must be device memory (true), host memory (false), or either (Default).
bool KindValid(cudaMemcpyKind kind) {
  // Rejects any value outside the five copy kinds, such as an integer cast to cudaMemcpyKind.
  return kind == cudaMemcpyHostToHost || kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToHost ||
         kind == cudaMemcpyDeviceToDevice || kind == cudaMemcpyDefault;
}
// A host side is never looked up in the buffer table, so a host span is accepted as given.
bool SrcIsDevice(cudaMemcpyKind k) { return k == cudaMemcpyDeviceToHost || k == cudaMemcpyDeviceToDevice; }
bool DstIsDevice(cudaMemcpyKind k) { return k == cudaMemcpyHostToDevice || k == cudaMemcpyDeviceToDevice; }

// A device-side span of a copy must lie in one live buffer; with cudaMemcpyDefault a span is checked only
// when it starts in device memory.
bool SpanOk(const void* p, uint64_t n, bool mustBeDevice, cudaMemcpyKind kind) {
  // A span that must be device memory fails if it starts outside every buffer or runs past the end
  // of its buffer.
  if (mustBeDevice) return cpurt::detail::DevicePointerRange(p, n);
  if (kind == cudaMemcpyDefault && cpurt::detail::DevicePointerRange(p, 1))
    return cpurt::detail::DevicePointerRange(p, n);
  return true;
}

}  // namespace

// Checks run in this order: an injected fault, the direction, a zero count (which succeeds even
// with null pointers), null pointers, then the spans.
cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind) {
  if (cudaError_t e = Enter(Op::Memcpy)) return e;
  if (!KindValid(kind)) return Fail(cudaErrorInvalidMemcpyDirection);
  if (count == 0) return cudaSuccess;
  if (!dst || !src) return Fail(cudaErrorInvalidValue);
  if (!SpanOk(src, count, SrcIsDevice(kind), kind) || !SpanOk(dst, count, DstIsDevice(kind), kind))
    return Fail(cudaErrorInvalidValue);
  // memmove rather than memcpy, so overlapping source and destination spans within one buffer copy
  // correctly.
  std::memmove(dst, src, count);  // launches are synchronous, so the copy is already ordered after them
  return cudaSuccess;
}

// ---- arrays -----------------------------------------------------------------------------------------------

cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w, enum cudaChannelFormatKind f) {
  // Nothing is validated here; ElementBytes judges the description when an array is made.
  return cudaChannelFormatDesc{x, y, z, w, f};
}

namespace {

// Bytes of one element of a channel description, 0 when the description is not valid.
size_t ElementBytes(const cudaChannelFormatDesc& d) {
  // Traces: {32,0,0,0,Float} gives 4, {8,8,8,8,Unsigned} gives 4, {16,16,0,0,Signed} gives 4,
  // {8,8,8,0} has three channels and gives 0, and {8,0,16,0} gives 0 because a channel follows a
  // zero.
  if (d.f != cudaChannelFormatKindSigned && d.f != cudaChannelFormatKindUnsigned &&
      d.f != cudaChannelFormatKindFloat)
    return 0;
  const int bits[4] = {d.x, d.y, d.z, d.w};
  int total = 0;
  bool ended = false;
  for (int b : bits) {
    if (b != 0 && b != 8 && b != 16 && b != 32) return 0;
    if (b == 0) ended = true;
    else if (ended || (total && b != bits[0])) return 0;  // channels come first and share one width
    total += b;
  }
  if (total == 0) return 0;
  // Channels of 8-bit float are refused.
  if (d.f == cudaChannelFormatKindFloat && bits[0] == 8) return 0;
  int channels = total / bits[0];
  // Three-channel formats are refused.
  if (channels == 3) return 0;
  return static_cast<size_t>(total / 8);
}

// dims is 2 from cudaMallocArray and 3 from cudaMalloc3DArray; a height or depth of 0 asks for
// fewer dimensions.
cudaError_t NewArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, size_t w, size_t h, size_t d,
                     int dims) {
  if (!array || !desc) return Fail(cudaErrorInvalidValue);
  *array = nullptr;
  size_t elem = ElementBytes(*desc);
  if (elem == 0) return Fail(cudaErrorInvalidChannelDescriptor);
  // The largest extent per axis for 3-D is 16384. For 2-D the largest height is 65536, and the
  // width may go up to 131072.
  const size_t maxDim = dims == 3 ? 16384 : (dims == 2 ? 65536 : (size_t(1) << 27));
  // In 3-D the height and depth must be both zero or both nonzero, so {w,0,0} and {w,h,d} pass
  // while {w,0,d} and {w,h,0} fail.
  if (w == 0 || w > (dims == 2 ? 131072 : maxDim) || h > maxDim || d > maxDim || (dims == 3 && (h == 0) != (d == 0)))
    return Fail(cudaErrorInvalidValue);
  // Zero height or depth counts as 1. Within the limits above the product stays far below 2^64.
  uint64_t bytes = uint64_t(w) * std::max<uint64_t>(h, 1) * std::max<uint64_t>(d, 1) * elem;
  auto& s = S();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    uint64_t total = cpurt::detail::DeviceTotalLocked(s);
    uint64_t used = s.bufferBytes + s.arrayBytes;
    // The same overflow-free capacity test as in cudaMalloc.
    if (bytes > total || used > total - bytes) return Fail(cudaErrorMemoryAllocation);
  }
  auto data = std::make_shared<cpurt::detail::ArrayData>();
  data->desc = *desc;
  data->width = w;
  data->height = std::max<size_t>(h, 1);
  data->depth = std::max<size_t>(d, 1);
  // cudaMalloc3DArray with extent {64,0,0} stores dims 1, cudaMallocArray with height 0 stores
  // dims 1, and otherwise dims stays as requested.
  data->dims = (dims == 3 && d == 0) ? (h ? 2 : 1) : (dims == 2 && h == 0 ? 1 : dims);
  data->elemBytes = elem;
  data->bytes = bytes;
  // nothrow new turns a failed allocation into cudaErrorMemoryAllocation instead of an exception.
  data->texels.reset(new (std::nothrow) unsigned char[bytes]);
  if (!data->texels) return Fail(cudaErrorMemoryAllocation);
  // Zeroed, so a read of a texel that was never written is defined.
  std::memset(data->texels.get(), 0, bytes);
  // The handle is made and recorded only after every step that can fail; on an early return the
  // shared data frees itself and nothing is tracked.
  cudaArray* a = new cudaArray{std::move(data)};
  std::lock_guard<std::mutex> lock(s.mutex);
  s.arrays.insert(a);
  s.arrayBytes += bytes;
  *array = a;
  return cudaSuccess;
}

// Looks up a live array; nullptr when the handle is unknown.
std::shared_ptr<cpurt::detail::ArrayData> LiveArray(cudaArray_const_t a) {
  // Returns a copy of the shared data, so the caller can keep using the texels after the lock is
  // released even if the array is freed in the meantime.
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  // const_cast only for the lookup, because the set holds non-const pointers.
  auto it = s.arrays.find(const_cast<cudaArray*>(a));
  return it == s.arrays.end() ? nullptr : (*it)->data;
}

}  // namespace

cudaError_t cudaMallocArray(cudaArray_t* array, const struct cudaChannelFormatDesc* desc, size_t width,
                            size_t height, unsigned int /*flags*/) {
  if (cudaError_t e = Enter(Op::MallocArray)) return e;
  // The flags are not used; NewArray treats a height of 0 as a 1-D array.
  return NewArray(array, desc, width, height, 0, 2);
}

cudaError_t cudaMalloc3DArray(cudaArray_t* array, const struct cudaChannelFormatDesc* desc, struct cudaExtent extent,
                              unsigned int /*flags*/) {
  if (cudaError_t e = Enter(Op::Malloc3DArray)) return e;
  // The extent is passed through unchanged; NewArray decides what zero height or depth mean.
  return NewArray(array, desc, extent.width, extent.height, extent.depth, 3);
}

cudaError_t cudaFreeArray(cudaArray_t array) {
  if (cudaError_t e = Enter(Op::FreeArray)) return e;
  // Null succeeds without doing anything. An unknown or already freed handle fails with
  // cudaErrorInvalidValue.
  if (!array) return cudaSuccess;
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.arrays.find(array);
  if (it == s.arrays.end()) return Fail(cudaErrorInvalidValue);
  // The bytes stop counting toward the limit now, even while texture objects still hold the
  // texels.
  s.arrayBytes -= array->data->bytes;
  s.arrays.erase(it);
  // Deletes only the handle; the texels go when their last shared owner does.
  delete array;
  return cudaSuccess;
}

namespace {

// Copies rows between pitched linear memory and an array region; toArray selects the direction.
cudaError_t Copy2DArray(cpurt::detail::ArrayData& a, size_t wOffset, size_t hOffset, unsigned char* lin,
                        size_t pitch, size_t width, size_t height, cudaMemcpyKind kind, bool toArray) {
  // Host-to-host is refused because one side is always an array; Default is allowed, and the
  // linear side is then probed.
  if (kind == cudaMemcpyHostToHost || !KindValid(kind)) return Fail(cudaErrorInvalidMemcpyDirection);
  // An empty extent succeeds before the null and bounds checks.
  if (width == 0 || height == 0) return cudaSuccess;
  if (!lin) return Fail(cudaErrorInvalidValue);
  if (pitch < width) return Fail(cudaErrorInvalidPitchValue);
  // wOffset and width are in bytes, while hOffset and height are in rows; all slices form one
  // stack of height*depth rows. A 10x4x2 array of 4-byte texels has rowBytes 40 and 8 rows.
  const size_t rowBytes = a.width * a.elemBytes;
  const size_t rows = a.height * a.depth;
  if (wOffset > rowBytes || width > rowBytes - wOffset || hOffset > rows || height > rows - hOffset)
    return Fail(cudaErrorInvalidValue);
  // The linear span ends at the last row's last byte, not at a full pitch: 3 rows of width 40 at
  // pitch 64 cover 64*2 + 40 = 168 bytes.
  const uint64_t span = uint64_t(pitch) * (height - 1) + width;
  // The linear side is the source when copying into the array and the destination otherwise, and
  // it takes that end of kind.
  bool linDevice = toArray ? SrcIsDevice(kind) : DstIsDevice(kind);
  if (!SpanOk(lin, span, linDevice, kind)) return Fail(cudaErrorInvalidValue);
  for (size_t r = 0; r < height; ++r) {
    unsigned char* arr = a.texels.get() + (hOffset + r) * rowBytes + wOffset;
    unsigned char* l = lin + r * pitch;
    if (toArray) std::memcpy(arr, l, width);
    else std::memcpy(l, arr, width);
  }
  return cudaSuccess;
}

}  // namespace

cudaError_t cudaMemcpy2DToArray(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src, size_t spitch,
                                size_t width, size_t height, enum cudaMemcpyKind kind) {
  if (cudaError_t e = Enter(Op::Memcpy2DToArray)) return e;
  auto a = LiveArray(dst);
  if (!a) return Fail(cudaErrorInvalidValue);
  return Copy2DArray(*a, wOffset, hOffset, static_cast<unsigned char*>(const_cast<void*>(src)), spitch, width,
                     height, kind, true);
}

cudaError_t cudaMemcpy2DFromArray(void* dst, size_t dpitch, cudaArray_const_t src, size_t wOffset, size_t hOffset,
                                  size_t width, size_t height, enum cudaMemcpyKind kind) {
  // Counted under Memcpy2DToArray, so call counts and fault rules for that op cover both
  // directions.
  if (cudaError_t e = Enter(Op::Memcpy2DToArray)) return e;
  auto a = LiveArray(src);
  if (!a) return Fail(cudaErrorInvalidValue);
  return Copy2DArray(*a, wOffset, hOffset, static_cast<unsigned char*>(dst), dpitch, width, height, kind, false);
}

namespace {

// One side of a 3-D copy: either an array region (positions in elements) or pitched linear memory
// (x in bytes, ysize rows per slice).
struct Side {
  // Set only for an array side; At then uses the array's layout and ignores ptr.
  std::shared_ptr<cpurt::detail::ArrayData> array;
  cudaPitchedPtr ptr{};
  cudaPos pos{};
  // For a linear side with pitch 256, ysize 8 and pos (16,2,1), At(0,0,0) is ptr + (1*8 + 2)*256 +
  // 16 = ptr + 2576.
  unsigned char* At(size_t x, size_t y, size_t z) const {  // x in bytes from the region start
    if (array) {
      const size_t rowBytes = array->width * array->elemBytes;
      // pos.x is in elements on an array side, so it is scaled by elemBytes; pos.y and pos.z index
      // rows and slices.
      return array->texels.get() + ((pos.z + z) * array->height + (pos.y + y)) * rowBytes +
             pos.x * array->elemBytes + x;
    }
    return static_cast<unsigned char*>(ptr.ptr) + ((pos.z + z) * ptr.ysize + (pos.y + y)) * ptr.pitch + pos.x + x;
  }
};

// Returns the error without recording it; cudaMemcpy3D passes it through Fail. No byte moves until
// both sides pass.
cudaError_t CheckSide(const Side& s, size_t rowBytes, const cudaExtent& e, bool device, cudaMemcpyKind kind) {
  if (s.array) {
    const cpurt::detail::ArrayData& a = *s.array;
    // Bounds per axis in elements, written as subtractions so that pos + extent cannot overflow.
    if (s.pos.x > a.width || e.width > a.width - s.pos.x || s.pos.y > a.height || e.height > a.height - s.pos.y ||
        s.pos.z > a.depth || e.depth > a.depth - s.pos.z)
      return cudaErrorInvalidValue;
    return cudaSuccess;
  }
  if (!s.ptr.ptr) return cudaErrorInvalidValue;
  // The row that starts at pos.x must fit within one pitch.
  if (s.ptr.pitch < rowBytes || s.pos.x > s.ptr.pitch - rowBytes) return cudaErrorInvalidPitchValue;
  // ysize is the distance between slices, so it is checked only when more than one slice is
  // copied.
  if (e.depth > 1 && s.ptr.ysize < s.pos.y + e.height) return cudaErrorInvalidValue;
  // Byte offsets of the region's first byte and of one past its last. The whole range from first
  // to last is checked as one span.
  const uint64_t first = (uint64_t(s.pos.z) * s.ptr.ysize + s.pos.y) * s.ptr.pitch + s.pos.x;
  const uint64_t last = (uint64_t(s.pos.z + e.depth - 1) * s.ptr.ysize + s.pos.y + e.height - 1) * s.ptr.pitch +
                        s.pos.x + rowBytes;
  if (!SpanOk(static_cast<unsigned char*>(s.ptr.ptr) + first, last - first, device, kind))
    return cudaErrorInvalidValue;
  return cudaSuccess;
}

}  // namespace

cudaError_t cudaMemcpy3D(const struct cudaMemcpy3DParms* p) {
  if (cudaError_t e = Enter(Op::Memcpy3D)) return e;
  if (!p) return Fail(cudaErrorInvalidValue);
  if (!KindValid(p->kind)) return Fail(cudaErrorInvalidMemcpyDirection);
  // Each side must name exactly one of an array or a pointer; naming both or neither fails.
  if ((p->srcArray != nullptr) == (p->srcPtr.ptr != nullptr) || (p->dstArray != nullptr) == (p->dstPtr.ptr != nullptr))
    return Fail(cudaErrorInvalidValue);
  Side src, dst;
  src.pos = p->srcPos;
  dst.pos = p->dstPos;
  src.ptr = p->srcPtr;
  dst.ptr = p->dstPtr;
  if (p->srcArray && !(src.array = LiveArray(p->srcArray))) return Fail(cudaErrorInvalidValue);
  if (p->dstArray && !(dst.array = LiveArray(p->dstArray))) return Fail(cudaErrorInvalidValue);
  // Two arrays must share their element size, since rowBytes is taken from one of them.
  if (src.array && dst.array && src.array->elemBytes != dst.array->elemBytes) return Fail(cudaErrorInvalidValue);
  const cudaExtent e = p->extent;
  // An empty extent succeeds before the direction and bounds checks below.
  if (e.width == 0 || e.height == 0 || e.depth == 0) return cudaSuccess;
  // extent.width counts elements when either side is an array, and bytes when both sides are
  // linear (elem 1).
  size_t elem = src.array ? src.array->elemBytes : (dst.array ? dst.array->elemBytes : 1);
  // Guards the multiplication for rowBytes against overflow.
  if (e.width > SIZE_MAX / elem) return Fail(cudaErrorInvalidValue);
  const size_t rowBytes = e.width * elem;
  // An array side counts as device memory, so an array source needs a device or Default source
  // kind, and an array destination likewise.
  if (src.array && (p->kind == cudaMemcpyHostToDevice || p->kind == cudaMemcpyHostToHost))
    return Fail(cudaErrorInvalidMemcpyDirection);
  if (dst.array && (p->kind == cudaMemcpyDeviceToHost || p->kind == cudaMemcpyHostToHost))
    return Fail(cudaErrorInvalidMemcpyDirection);
  if (cudaError_t err = CheckSide(src, rowBytes, e, SrcIsDevice(p->kind), p->kind)) return Fail(err);
  if (cudaError_t err = CheckSide(dst, rowBytes, e, DstIsDevice(p->kind), p->kind)) return Fail(err);
  for (size_t z = 0; z < e.depth; ++z)
    for (size_t y = 0; y < e.height; ++y) std::memmove(dst.At(0, y, z), src.At(0, y, z), rowBytes);
  return cudaSuccess;
}

// ---- texture objects --------------------------------------------------------------------------------------

cudaError_t cudaCreateTextureObject(cudaTextureObject_t* pTexObject, const struct cudaResourceDesc* pResDesc,
                                    const struct cudaTextureDesc* pTexDesc,
                                    const struct cudaResourceViewDesc* pResViewDesc) {
  if (cudaError_t e = Enter(Op::CreateTextureObject)) return e;
  if (!pTexObject || !pResDesc || !pTexDesc) return Fail(cudaErrorInvalidValue);
  // View descriptions and resources other than arrays are refused as not supported rather than as
  // invalid values.
  if (pResViewDesc) return Fail(cudaErrorNotSupported);
  if (pResDesc->resType != cudaResourceTypeArray) return Fail(cudaErrorNotSupported);
  auto a = LiveArray(pResDesc->res.array.array);
  if (!a) return Fail(cudaErrorInvalidValue);
  const cudaTextureDesc& t = *pTexDesc;
  // Each of the three address modes must lie in the enum range from Wrap to Border.
  for (cudaTextureAddressMode m : t.addressMode)
    if (m < cudaAddressModeWrap || m > cudaAddressModeBorder) return Fail(cudaErrorInvalidValue);
  if (t.filterMode != cudaFilterModePoint && t.filterMode != cudaFilterModeLinear) return Fail(cudaErrorInvalidValue);
  if (t.readMode != cudaReadModeElementType && t.readMode != cudaReadModeNormalizedFloat)
    return Fail(cudaErrorInvalidValue);
  const bool isFloat = a->desc.f == cudaChannelFormatKindFloat;
  // Integer texels may be filtered linearly only when they are read as normalised floats.
  if (!isFloat && t.filterMode == cudaFilterModeLinear && t.readMode == cudaReadModeElementType)
    return Fail(cudaErrorInvalidFilterSetting);
  if (isFloat && t.readMode == cudaReadModeNormalizedFloat) return Fail(cudaErrorInvalidNormSetting);
  // Texel reads are implemented for 32-bit float elements, the ones the simulation samples.
  if (!isFloat || a->desc.x != 32) return Fail(cudaErrorNotSupported);
  // CreateTexture receives this reference to the texels and fills in the handle.
  cudaError_t err = cpurt::detail::CreateTexture(std::move(a), t, pTexObject);
  return err ? Fail(err) : cudaSuccess;
}

cudaError_t cudaDestroyTextureObject(cudaTextureObject_t texObject) {
  if (cudaError_t e = Enter(Op::DestroyTextureObject)) return e;
  // Handle 0 stands for no texture, and destroying it succeeds.
  if (texObject == 0) return cudaSuccess;
  return cpurt::detail::DestroyTexture(texObject) ? cudaSuccess : Fail(cudaErrorInvalidValue);
}

// ---- device -----------------------------------------------------------------------------------------------

cudaError_t cudaDeviceSynchronize(void) {
  // Launches and copies complete before they return, so there is never outstanding work.
  return Enter(Op::DeviceSynchronize);
}

cudaError_t cudaGetDeviceCount(int* count) {
  // Exactly one device is reported, unless Enter fails the call first.
  if (cudaError_t e = Enter(Op::GetDeviceCount)) return e;
  if (!count) return Fail(cudaErrorInvalidValue);
  *count = 1;
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
  // Counted only under Any, so fault rules on Any cover this call.
  if (cudaError_t e = Enter(Op::Any)) return e;
  if (!device) return Fail(cudaErrorInvalidValue);
  *device = 0;
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
  if (cudaError_t e = Enter(Op::Any)) return e;
  // Only device 0 exists; any other ordinal fails with cudaErrorInvalidDevice.
  return device == 0 ? cudaSuccess : Fail(cudaErrorInvalidDevice);
}

cudaError_t cudaGetDeviceProperties(struct cudaDeviceProp* prop, int device) {
  if (cudaError_t e = Enter(Op::GetDeviceProperties)) return e;
  if (!prop) return Fail(cudaErrorInvalidValue);
  if (device != 0) return Fail(cudaErrorInvalidDevice);
  // Zeroed first, so every field not set below reads 0.
  std::memset(prop, 0, sizeof(*prop));
  const unsigned workers = cpurt::WorkerCount();
  std::snprintf(prop->name, sizeof(prop->name), "CPU runtime (%u threads)", workers);
  {
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The same total that allocation checks use: the limit when one is set.
    prop->totalGlobalMem = cpurt::detail::DeviceTotalLocked(s);
  }
  prop->sharedMemPerBlock = 48 * 1024;
  prop->regsPerBlock = 65536;
  prop->warpSize = 32;
  prop->memPitch = SIZE_MAX;
  prop->maxThreadsPerBlock = 1024;
  prop->maxThreadsDim[0] = 1024;
  prop->maxThreadsDim[1] = 1024;
  prop->maxThreadsDim[2] = 64;
  prop->maxGridSize[0] = 2147483647;
  prop->maxGridSize[1] = 65535;
  prop->maxGridSize[2] = 65535;
  prop->totalConstMem = 64 * 1024;
  prop->major = 8;
  prop->minor = 6;
  prop->textureAlignment = 512;
  // Each worker thread is reported as one multiprocessor, matching the count in the name.
  prop->multiProcessorCount = static_cast<int>(workers);
  prop->maxTexture2D[0] = 131072;
  prop->maxTexture2D[1] = 65536;
  prop->maxTexture3D[0] = prop->maxTexture3D[1] = prop->maxTexture3D[2] = 16384;
  prop->maxThreadsPerMultiProcessor = 1024;
  prop->unifiedAddressing = 1;
  return cudaSuccess;
}

cudaError_t cudaMemGetInfo(size_t* free, size_t* total) {
  if (cudaError_t e = Enter(Op::MemGetInfo)) return e;
  if (!free || !total) return Fail(cudaErrorInvalidValue);
  auto& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  uint64_t t = cpurt::detail::DeviceTotalLocked(s);
  // free is clamped to 0 when a limit below what is already allocated makes used exceed the total.
  uint64_t used = s.bufferBytes + s.arrayBytes;
  *total = t;
  *free = used >= t ? 0 : t - used;
  return cudaSuccess;
}
