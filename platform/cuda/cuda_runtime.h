// CPU stand-in for the CUDA runtime API: the types, calls, device built-ins, atomics, texture fetches and
// device math that the plug-in's GPU layer uses, so its .cu sources compile and run as C++ on this machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <math.h>

// ---------------------------------------------------------------------------------------------------------
// Function and variable qualifiers. Everything runs on the host here; shared memory is per worker thread,
// which is per block because a worker runs one block at a time and a barrier block's threads are fibers
// of one worker.
#define __host__
#define __device__
#define __global__
#define __constant__
#define __managed__
// Expanding to static thread_local gives each worker thread its own copy of a block's shared
// array, with static storage: it is not cleared between blocks, so a block that reads it before
// writing sees what an earlier block on that worker left there.
#define __shared__ static thread_local
// Used with static on every helper below, so each helper is inlined and has internal linkage, and
// a header included by many sources defines no symbol that could clash at link time.
#define __forceinline__ inline __attribute__((always_inline))
// Takes any argument list and expands to nothing, so occupancy hints on kernel declarations
// compile and have no effect.
#define __launch_bounds__(...)
#ifndef __restrict__
// Mapped only when the compiler does not already define this spelling; __restrict is the compiler
// extension with the same meaning.
#define __restrict__ __restrict
#endif

// ---------------------------------------------------------------------------------------------------------
// Status codes (values and names as the real runtime has them).
enum cudaError {
  // Zero is success, so code that tests a status as a boolean treats every nonzero value as a
  // failure.
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInitializationError = 3,
  cudaErrorCudartUnloading = 4,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidPitchValue = 12,
  cudaErrorInvalidSymbol = 13,
  cudaErrorInvalidHostPointer = 16,
  cudaErrorInvalidDevicePointer = 17,
  cudaErrorInvalidTexture = 18,
  cudaErrorInvalidTextureBinding = 19,
  cudaErrorInvalidChannelDescriptor = 20,
  cudaErrorInvalidMemcpyDirection = 21,
  cudaErrorInvalidFilterSetting = 26,
  cudaErrorInvalidNormSetting = 27,
  cudaErrorStubLibrary = 34,
  cudaErrorInsufficientDriver = 35,
  cudaErrorCallRequiresNewerDriver = 36,
  cudaErrorDevicesUnavailable = 46,
  cudaErrorMissingConfiguration = 52,
  cudaErrorPriorLaunchFailure = 53,
  cudaErrorInvalidDeviceFunction = 98,
  cudaErrorNoDevice = 100,
  cudaErrorInvalidDevice = 101,
  cudaErrorStartupFailure = 127,
  cudaErrorInvalidKernelImage = 200,
  cudaErrorDeviceUninitialized = 201,
  cudaErrorNoKernelImageForDevice = 209,
  cudaErrorInvalidPtx = 218,
  cudaErrorUnsupportedPtxVersion = 222,
  cudaErrorInvalidSource = 300,
  cudaErrorInvalidResourceHandle = 400,
  cudaErrorIllegalState = 401,
  cudaErrorSymbolNotFound = 500,
  cudaErrorNotReady = 600,
  cudaErrorIllegalAddress = 700,
  cudaErrorLaunchOutOfResources = 701,
  cudaErrorLaunchTimeout = 702,
  cudaErrorLaunchIncompatibleTexturing = 703,
  cudaErrorContextIsDestroyed = 709,
  cudaErrorAssert = 710,
  cudaErrorHardwareStackError = 714,
  cudaErrorIllegalInstruction = 715,
  cudaErrorMisalignedAddress = 716,
  cudaErrorInvalidAddressSpace = 717,
  cudaErrorInvalidPc = 718,
  cudaErrorLaunchFailure = 719,
  cudaErrorCooperativeLaunchTooLarge = 720,
  cudaErrorNotPermitted = 800,
  cudaErrorNotSupported = 801,
  cudaErrorUnknown = 999,
  // Kept from older runtimes, as the real enumeration keeps it; it also gives the type its real range, so
  // any code up to 16383 is a value of it.
  cudaErrorApiFailureBase = 10000,
};
// The typedef lets sources spell the type either as cudaError_t or as enum cudaError.
typedef enum cudaError cudaError_t;

// ---------------------------------------------------------------------------------------------------------
// Vector types: plain aggregates with the device alignment, so records holding them keep the GPU layout.
struct char1 { signed char x; };
struct uchar1 { unsigned char x; };
struct __attribute__((aligned(2))) char2 { signed char x, y; };
struct __attribute__((aligned(2))) uchar2 { unsigned char x, y; };
struct __attribute__((aligned(4))) char4 { signed char x, y, z, w; };
struct __attribute__((aligned(4))) uchar4 { unsigned char x, y, z, w; };
struct int1 { int x; };
struct uint1 { unsigned int x; };
struct float1 { float x; };
// Two-element types of 4-byte members are aligned to 8: in struct { float a; float2 b; } the
// member b lands at offset 8, not 4, and the struct is 16 bytes.
struct __attribute__((aligned(8))) int2 { int x, y; };
struct __attribute__((aligned(8))) uint2 { unsigned int x, y; };
struct __attribute__((aligned(8))) float2 { float x, y; };
// Three-element types carry no extra alignment: int3, uint3 and float3 are 12 bytes aligned to 4,
// while their four-element counterparts are 16 bytes aligned to 16.
struct int3 { int x, y, z; };
struct uint3 { unsigned int x, y, z; };
struct float3 { float x, y, z; };
struct __attribute__((aligned(16))) int4 { int x, y, z, w; };
struct __attribute__((aligned(16))) uint4 { unsigned int x, y, z, w; };
struct __attribute__((aligned(16))) float4 { float x, y, z, w; };
struct __attribute__((aligned(16))) double2 { double x, y; };
struct __attribute__((aligned(16))) longlong2 { long long x, y; };
struct __attribute__((aligned(16))) ulonglong2 { unsigned long long x, y; };

// Sizes left out default to 1, so dim3(256) is a 256 x 1 x 1 block and dim3() a single thread; the
// conversions to and from uint3 let the uint3 built-ins such as blockDim be copied into a dim3 and
// back.
struct dim3 {
  unsigned int x, y, z;
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
  constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
  constexpr operator uint3() const { return uint3{x, y, z}; }
};

// Each make_ function aggregate-initialises the vector in argument order, x first.
static __forceinline__ char4 make_char4(signed char x, signed char y, signed char z, signed char w) { return char4{x, y, z, w}; }
static __forceinline__ uchar4 make_uchar4(unsigned char x, unsigned char y, unsigned char z, unsigned char w) { return uchar4{x, y, z, w}; }
static __forceinline__ int2 make_int2(int x, int y) { return int2{x, y}; }
static __forceinline__ int3 make_int3(int x, int y, int z) { return int3{x, y, z}; }
static __forceinline__ int4 make_int4(int x, int y, int z, int w) { return int4{x, y, z, w}; }
static __forceinline__ uint2 make_uint2(unsigned int x, unsigned int y) { return uint2{x, y}; }
static __forceinline__ uint3 make_uint3(unsigned int x, unsigned int y, unsigned int z) { return uint3{x, y, z}; }
static __forceinline__ uint4 make_uint4(unsigned int x, unsigned int y, unsigned int z, unsigned int w) { return uint4{x, y, z, w}; }
static __forceinline__ float2 make_float2(float x, float y) { return float2{x, y}; }
static __forceinline__ float3 make_float3(float x, float y, float z) { return float3{x, y, z}; }
static __forceinline__ float4 make_float4(float x, float y, float z, float w) { return float4{x, y, z, w}; }
static __forceinline__ double2 make_double2(double x, double y) { return double2{x, y}; }

// ---------------------------------------------------------------------------------------------------------
// Built-in variables of the running GPU thread. Set by the CPU runtime for each thread it runs.
extern __thread uint3 threadIdx;
// Being thread-local, these are one set per worker thread, read by whichever GPU thread is running
// on that worker at the moment.
extern __thread uint3 blockIdx;
extern __thread uint3 blockDim;
extern __thread uint3 gridDim;
static constexpr int warpSize = 32;

// ---------------------------------------------------------------------------------------------------------
// Memory, arrays, textures, device.
enum cudaMemcpyKind {
  // The values equal the real runtime's, so a kind stored or passed as an integer keeps its
  // meaning.
  cudaMemcpyHostToHost = 0,
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost = 2,
  cudaMemcpyDeviceToDevice = 3,
  cudaMemcpyDefault = 4,
};

enum cudaChannelFormatKind {
  cudaChannelFormatKindSigned = 0,
  cudaChannelFormatKindUnsigned = 1,
  cudaChannelFormatKindFloat = 2,
  cudaChannelFormatKindNone = 3,
};

// x, y, z and w are the bits of each channel and f their kind: the specialisations below give
// float2 as 32, 32, 0, 0 with Float, and uchar4 as 8 bits in each of four channels.
struct cudaChannelFormatDesc {
  int x, y, z, w;
  enum cudaChannelFormatKind f;
};

struct cudaArray;  // opaque, owned by the runtime
typedef struct cudaArray* cudaArray_t;
// The const handle is what cudaMemcpy2DFromArray takes as its source, so reading from an array
// needs no const cast.
typedef const struct cudaArray* cudaArray_const_t;
struct cudaMipmappedArray;
typedef struct cudaMipmappedArray* cudaMipmappedArray_t;

// Values for the flags argument of the array allocations; the allocation calls default flags to 0.
#define cudaArrayDefault 0x00
#define cudaArraySurfaceLoadStore 0x02

struct cudaExtent { size_t width, height, depth; };
struct cudaPos { size_t x, y, z; };
struct cudaPitchedPtr { void* ptr; size_t pitch; size_t xsize; size_t ysize; };

static __forceinline__ cudaExtent make_cudaExtent(size_t w, size_t h, size_t d) { return cudaExtent{w, h, d}; }
static __forceinline__ cudaPos make_cudaPos(size_t x, size_t y, size_t z) { return cudaPos{x, y, z}; }
static __forceinline__ cudaPitchedPtr make_cudaPitchedPtr(void* d, size_t p, size_t xsz, size_t ysz) {
  return cudaPitchedPtr{d, p, xsz, ysz};
}

struct cudaMemcpy3DParms {
  cudaArray_t srcArray;
  struct cudaPos srcPos;
  struct cudaPitchedPtr srcPtr;
  cudaArray_t dstArray;
  struct cudaPos dstPos;
  struct cudaPitchedPtr dstPtr;
  struct cudaExtent extent;
  enum cudaMemcpyKind kind;
};

enum cudaResourceType {
  cudaResourceTypeArray = 0,
  cudaResourceTypeMipmappedArray = 1,
  cudaResourceTypeLinear = 2,
  cudaResourceTypePitch2D = 3,
};

// resType tells which member of res is filled; the members share storage, so reading one that does
// not match resType reinterprets the bytes of another.
struct cudaResourceDesc {
  enum cudaResourceType resType;
  union {
    struct { cudaArray_t array; } array;
    struct { cudaMipmappedArray_t mipmap; } mipmap;
    struct { void* devPtr; struct cudaChannelFormatDesc desc; size_t sizeInBytes; } linear;
    struct { void* devPtr; struct cudaChannelFormatDesc desc; size_t width; size_t height; size_t pitchInBytes; } pitch2D;
  } res;
  unsigned int flags;
};

struct cudaResourceViewDesc;  // views are not supported; pass nullptr

enum cudaTextureAddressMode {
  cudaAddressModeWrap = 0,
  cudaAddressModeClamp = 1,
  cudaAddressModeMirror = 2,
  cudaAddressModeBorder = 3,
};

enum cudaTextureFilterMode {
  cudaFilterModePoint = 0,
  cudaFilterModeLinear = 1,
};

enum cudaTextureReadMode {
  cudaReadModeElementType = 0,
  cudaReadModeNormalizedFloat = 1,
};

struct cudaTextureDesc {
  // One address mode per coordinate, x, y and z.
  enum cudaTextureAddressMode addressMode[3];
  enum cudaTextureFilterMode filterMode;
  enum cudaTextureReadMode readMode;
  int sRGB;
  float borderColor[4];
  int normalizedCoords;
  unsigned int maxAnisotropy;
  enum cudaTextureFilterMode mipmapFilterMode;
  float mipmapLevelBias;
  float minMipmapLevelClamp;
  float maxMipmapLevelClamp;
  int disableTrilinearOptimization;
  int seamlessCubemap;
};

// The handle is a 64-bit integer rather than a pointer, so it can be stored in kernel arguments
// and device buffers like any other number.
typedef unsigned long long cudaTextureObject_t;

struct cudaDeviceProp {
  // A fixed 256-byte buffer: a name of up to 255 characters fits with its terminating zero.
  char name[256];
  size_t totalGlobalMem;
  size_t sharedMemPerBlock;
  int regsPerBlock;
  int warpSize;
  size_t memPitch;
  int maxThreadsPerBlock;
  int maxThreadsDim[3];
  int maxGridSize[3];
  int clockRate;
  size_t totalConstMem;
  int major;
  int minor;
  size_t textureAlignment;
  int deviceOverlap;
  int multiProcessorCount;
  int kernelExecTimeoutEnabled;
  int integrated;
  int canMapHostMemory;
  int computeMode;
  int maxTexture2D[2];
  int maxTexture3D[3];
  int concurrentKernels;
  int ECCEnabled;
  int pciBusID;
  int pciDeviceID;
  int tccDriver;
  int memoryClockRate;
  int memoryBusWidth;
  int l2CacheSize;
  int maxThreadsPerMultiProcessor;
  int unifiedAddressing;
  int managedMemory;
};

// A pointer to a struct that is declared but never defined, so a stream can be named and passed as
// null but not dereferenced; no call declared in this header takes one.
typedef struct CUstream_st* cudaStream_t;

// Runtime calls. Every failing call sets the calling thread's last error.
cudaError_t cudaMalloc(void** devPtr, size_t size);
cudaError_t cudaFree(void* devPtr);
cudaError_t cudaMemset(void* devPtr, int value, size_t count);
cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind);

struct cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w, enum cudaChannelFormatKind f);
// height and flags default to 0, so a call written with only the descriptor and width compiles.
cudaError_t cudaMallocArray(cudaArray_t* array, const struct cudaChannelFormatDesc* desc, size_t width,
                            size_t height = 0, unsigned int flags = 0);
cudaError_t cudaMalloc3DArray(cudaArray_t* array, const struct cudaChannelFormatDesc* desc, struct cudaExtent extent,
                              unsigned int flags = 0);
cudaError_t cudaFreeArray(cudaArray_t array);
cudaError_t cudaMemcpy2DToArray(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src, size_t spitch,
                                size_t width, size_t height, enum cudaMemcpyKind kind);
cudaError_t cudaMemcpy2DFromArray(void* dst, size_t dpitch, cudaArray_const_t src, size_t wOffset, size_t hOffset,
                                  size_t width, size_t height, enum cudaMemcpyKind kind);
cudaError_t cudaMemcpy3D(const struct cudaMemcpy3DParms* p);

cudaError_t cudaCreateTextureObject(cudaTextureObject_t* pTexObject, const struct cudaResourceDesc* pResDesc,
                                    const struct cudaTextureDesc* pTexDesc,
                                    const struct cudaResourceViewDesc* pResViewDesc);
cudaError_t cudaDestroyTextureObject(cudaTextureObject_t texObject);

cudaError_t cudaDeviceSynchronize(void);
cudaError_t cudaGetLastError(void);
cudaError_t cudaPeekAtLastError(void);
const char* cudaGetErrorString(cudaError_t error);
const char* cudaGetErrorName(cudaError_t error);

cudaError_t cudaGetDeviceCount(int* count);
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaSetDevice(int device);
cudaError_t cudaGetDeviceProperties(struct cudaDeviceProp* prop, int device);
cudaError_t cudaMemGetInfo(size_t* free, size_t* total);

// Channel descriptors by element type, as the real runtime offers them.
template <class T> struct cudaChannelFormatDescOf;
// Chooses the descriptor by element type at compile time; the primary template is declared but not
// defined, so asking for a type without a specialisation below, such as double, fails to compile
// instead of failing at run time.
template <class T> inline cudaChannelFormatDesc cudaCreateChannelDesc() {
  return cudaChannelFormatDescOf<T>::make();
}
// Each use writes one full specialisation whose make() passes the four bit counts and the kind to
// the five-argument cudaCreateChannelDesc; the macro is undefined after the list so it does not
// leak into including files.
#define BWT_CUDART_CHANNEL(T, X, Y, Z, W, F) \
  template <> struct cudaChannelFormatDescOf<T> { \
    static cudaChannelFormatDesc make() { return cudaCreateChannelDesc(X, Y, Z, W, F); } \
  };
BWT_CUDART_CHANNEL(float, 32, 0, 0, 0, cudaChannelFormatKindFloat)
BWT_CUDART_CHANNEL(float1, 32, 0, 0, 0, cudaChannelFormatKindFloat)
BWT_CUDART_CHANNEL(float2, 32, 32, 0, 0, cudaChannelFormatKindFloat)
BWT_CUDART_CHANNEL(float4, 32, 32, 32, 32, cudaChannelFormatKindFloat)
BWT_CUDART_CHANNEL(int, 32, 0, 0, 0, cudaChannelFormatKindSigned)
BWT_CUDART_CHANNEL(int2, 32, 32, 0, 0, cudaChannelFormatKindSigned)
BWT_CUDART_CHANNEL(int4, 32, 32, 32, 32, cudaChannelFormatKindSigned)
BWT_CUDART_CHANNEL(unsigned int, 32, 0, 0, 0, cudaChannelFormatKindUnsigned)
BWT_CUDART_CHANNEL(uint2, 32, 32, 0, 0, cudaChannelFormatKindUnsigned)
BWT_CUDART_CHANNEL(uint4, 32, 32, 32, 32, cudaChannelFormatKindUnsigned)
BWT_CUDART_CHANNEL(unsigned char, 8, 0, 0, 0, cudaChannelFormatKindUnsigned)
BWT_CUDART_CHANNEL(uchar4, 8, 8, 8, 8, cudaChannelFormatKindUnsigned)
#undef BWT_CUDART_CHANNEL

// ---------------------------------------------------------------------------------------------------------
// Texture fetches. Texels are read from the array behind the object with its address, filter and coordinate
// modes; an unknown or destroyed object reads as zero.
namespace cpurt {
// Both fetches return four float channels whatever the element type; TexValue then keeps as many
// leading channels as the requested type has.
float4 TexFetch2D(cudaTextureObject_t tex, float x, float y);
float4 TexFetch3D(cudaTextureObject_t tex, float x, float y, float z);
// The primary template has no definition, so tex2D and tex3D compile only for float, float1,
// float2 and float4; tex2D<int> is a compile error.
template <class T> struct TexValue;
template <> struct TexValue<float> { static float from(float4 v) { return v.x; } };
template <> struct TexValue<float1> { static float1 from(float4 v) { return float1{v.x}; } };
template <> struct TexValue<float2> { static float2 from(float4 v) { return float2{v.x, v.y}; } };
template <> struct TexValue<float4> { static float4 from(float4 v) { return v; } };
}  // namespace cpurt

// For example tex2D<float2> returns the x and y of the fetched float4 and drops z and w.
template <class T> inline T tex2D(cudaTextureObject_t tex, float x, float y) {
  return cpurt::TexValue<T>::from(cpurt::TexFetch2D(tex, x, y));
}
template <class T> inline T tex3D(cudaTextureObject_t tex, float x, float y, float z) {
  return cpurt::TexValue<T>::from(cpurt::TexFetch3D(tex, x, y, z));
}

// ---------------------------------------------------------------------------------------------------------
// Block barrier: waits until every thread of the block has arrived. Only valid in kernels launched in barrier
// mode; elsewhere it stops the process with a message naming the mistake.
#include "cpurt_barrier.h"
// Both are full sequentially consistent fences: blocks here share one host memory, so the
// block-level fence gets the same strength as the device-wide one.
static __forceinline__ void __threadfence() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
static __forceinline__ void __threadfence_block() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

// ---------------------------------------------------------------------------------------------------------
// Atomics: relaxed read-modify-write on plain memory, returning the old value, as on the device.
static __forceinline__ int atomicAdd(int* a, int v) { return __atomic_fetch_add(a, v, __ATOMIC_RELAXED); }
static __forceinline__ unsigned int atomicAdd(unsigned int* a, unsigned int v) {
  return __atomic_fetch_add(a, v, __ATOMIC_RELAXED);
}
static __forceinline__ unsigned long long atomicAdd(unsigned long long* a, unsigned long long v) {
  return __atomic_fetch_add(a, v, __ATOMIC_RELAXED);
}
// Floats have no fetch-add builtin, so the sum is formed on a copy of the bits and stored by
// compare-and-exchange; a failed or spuriously failing weak exchange writes the current bits into
// old and the loop adds to them again. With *a = 1.5 and v = 2 it stores 3.5 and returns 1.5.
static __forceinline__ float atomicAdd(float* a, float v) {
  unsigned int* bits = reinterpret_cast<unsigned int*>(a);
  unsigned int old = __atomic_load_n(bits, __ATOMIC_RELAXED);
  for (;;) {
    float f;
    // memcpy moves the 4 bytes between the float and integer copies, reinterpreting the bits
    // without a numeric conversion.
    std::memcpy(&f, &old, 4);
    f += v;
    unsigned int next;
    std::memcpy(&next, &f, 4);
    if (__atomic_compare_exchange_n(bits, &old, next, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
      float r;
      std::memcpy(&r, &old, 4);
      return r;
    }
  }
}
static __forceinline__ int atomicSub(int* a, int v) { return __atomic_fetch_sub(a, v, __ATOMIC_RELAXED); }
static __forceinline__ unsigned int atomicSub(unsigned int* a, unsigned int v) {
  return __atomic_fetch_sub(a, v, __ATOMIC_RELAXED);
}
static __forceinline__ int atomicExch(int* a, int v) { return __atomic_exchange_n(a, v, __ATOMIC_RELAXED); }
static __forceinline__ unsigned int atomicExch(unsigned int* a, unsigned int v) {
  return __atomic_exchange_n(a, v, __ATOMIC_RELAXED);
}
// The new value's bits are exchanged whole and the old bits turned back into a float, so NaN
// payloads and negative zero pass through unchanged.
static __forceinline__ float atomicExch(float* a, float v) {
  unsigned int nv;
  std::memcpy(&nv, &v, 4);
  unsigned int old = __atomic_exchange_n(reinterpret_cast<unsigned int*>(a), nv, __ATOMIC_RELAXED);
  float r;
  std::memcpy(&r, &old, 4);
  return r;
}
// On a mismatch the builtin writes the current value into compare, and on a match compare already
// equals it, so returning compare yields the old value either way: with *a = 5, compare = 3 and v
// = 9 nothing is stored and 5 is returned.
static __forceinline__ int atomicCAS(int* a, int compare, int v) {
  __atomic_compare_exchange_n(a, &compare, v, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
  return compare;
}
static __forceinline__ unsigned int atomicCAS(unsigned int* a, unsigned int compare, unsigned int v) {
  __atomic_compare_exchange_n(a, &compare, v, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
  return compare;
}
static __forceinline__ unsigned long long atomicCAS(unsigned long long* a, unsigned long long compare,
                                                    unsigned long long v) {
  __atomic_compare_exchange_n(a, &compare, v, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
  return compare;
}
// The loop stops once the value seen is at least v or the exchange succeeds; each failed exchange
// reloads old, so a competing larger write ends it with no store. With *a = 7 and v = 4 nothing is
// written and 7 is returned; with *a = 2 it stores 4 and returns 2.
static __forceinline__ int atomicMax(int* a, int v) {
  int old = __atomic_load_n(a, __ATOMIC_RELAXED);
  while (old < v && !__atomic_compare_exchange_n(a, &old, v, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
  return old;
}
static __forceinline__ unsigned int atomicMax(unsigned int* a, unsigned int v) {
  unsigned int old = __atomic_load_n(a, __ATOMIC_RELAXED);
  while (old < v && !__atomic_compare_exchange_n(a, &old, v, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
  return old;
}
// The mirror of atomicMax: it writes only while the value seen is above v, and returns the value
// seen before its write.
static __forceinline__ int atomicMin(int* a, int v) {
  int old = __atomic_load_n(a, __ATOMIC_RELAXED);
  while (old > v && !__atomic_compare_exchange_n(a, &old, v, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
  return old;
}
static __forceinline__ unsigned int atomicMin(unsigned int* a, unsigned int v) {
  unsigned int old = __atomic_load_n(a, __ATOMIC_RELAXED);
  while (old > v && !__atomic_compare_exchange_n(a, &old, v, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
  return old;
}

// ---------------------------------------------------------------------------------------------------------
// Bit reinterpretation and conversions. Float-to-integer conversions saturate and send NaN to 0, as the
// device's conversion instructions do (a plain C++ cast would be undefined there).
static __forceinline__ int __float_as_int(float f) { int i; std::memcpy(&i, &f, 4); return i; }
static __forceinline__ float __int_as_float(int i) { float f; std::memcpy(&f, &i, 4); return f; }
static __forceinline__ unsigned int __float_as_uint(float f) { unsigned int i; std::memcpy(&i, &f, 4); return i; }
static __forceinline__ float __uint_as_float(unsigned int i) { float f; std::memcpy(&f, &i, 4); return f; }
static __forceinline__ long long __double_as_longlong(double d) { long long i; std::memcpy(&i, &d, 8); return i; }
static __forceinline__ double __longlong_as_double(long long i) { double d; std::memcpy(&d, &i, 8); return d; }

namespace cpurt {
// NaN is the only value unequal to itself, so the first test catches it. 2147483648.0f is 2^31,
// the smallest float above the int range (INT_MAX itself rounds up to it as a float), so 3e9f
// gives 2147483647; -2^31 is exact and reaches the cast, anything below gives the minimum.
static __forceinline__ int SaturateToInt(float r) {
  if (!(r == r)) return 0;
  if (r >= 2147483648.0f) return 2147483647;
  if (r < -2147483648.0f) return (-2147483647 - 1);
  return static_cast<int>(r);
}
// Values at or below zero and NaN give 0, so -0.7 rounded to -1 or -0 still ends as 0;
// 4294967296.0f is 2^32, one past the largest unsigned value, and anything from it up gives
// 4294967295.
static __forceinline__ unsigned int SaturateToUint(float r) {
  if (!(r == r) || r <= 0.0f) return 0u;
  if (r >= 4294967296.0f) return 4294967295u;
  return static_cast<unsigned int>(r);
}
}  // namespace cpurt
// nearbyintf rounds in the current floating-point mode, by default to nearest with ties to even:
// 2.5f gives 2 and 3.5f gives 4.
static __forceinline__ int __float2int_rn(float f) { return cpurt::SaturateToInt(nearbyintf(f)); }
// truncf, floorf and ceilf round toward zero, down and up before saturation: -1.5f gives -1, -2
// and -1 in the three forms.
static __forceinline__ int __float2int_rz(float f) { return cpurt::SaturateToInt(truncf(f)); }
static __forceinline__ int __float2int_rd(float f) { return cpurt::SaturateToInt(floorf(f)); }
static __forceinline__ int __float2int_ru(float f) { return cpurt::SaturateToInt(ceilf(f)); }
static __forceinline__ unsigned int __float2uint_rn(float f) { return cpurt::SaturateToUint(nearbyintf(f)); }
static __forceinline__ unsigned int __float2uint_rz(float f) { return cpurt::SaturateToUint(truncf(f)); }
static __forceinline__ unsigned int __float2uint_rd(float f) { return cpurt::SaturateToUint(floorf(f)); }
// The cast rounds to the nearest float in the default mode, so ints beyond 2^24 lose low bits:
// 16777217 becomes 16777216.
static __forceinline__ float __int2float_rn(int i) { return static_cast<float>(i); }
static __forceinline__ float __uint2float_rn(unsigned int i) { return static_cast<float>(i); }

// ---------------------------------------------------------------------------------------------------------
// Device math that the C library lacks. Fast intrinsics are computed at full precision here.
static __forceinline__ float rsqrtf(float x) { return 1.0f / sqrtf(x); }
// Reciprocals follow IEEE division: rcbrtf(0) is infinity, and rcbrtf(-8) is -0.5 because cbrtf
// keeps the sign.
static __forceinline__ float rcbrtf(float x) { return 1.0f / cbrtf(x); }
// A NaN fails both comparisons and so becomes 0; 1.7 gives 1 and -0.2 gives 0.
static __forceinline__ float __saturatef(float x) { return x >= 1.0f ? 1.0f : (x > 0.0f ? x : 0.0f); }
static __forceinline__ float __fdividef(float a, float b) { return a / b; }
static __forceinline__ float fdividef(float a, float b) { return a / b; }
static __forceinline__ float __frcp_rn(float x) { return 1.0f / x; }
static __forceinline__ float __fsqrt_rn(float x) { return sqrtf(x); }
static __forceinline__ float __fadd_rn(float a, float b) { return a + b; }
static __forceinline__ float __fsub_rn(float a, float b) { return a - b; }
static __forceinline__ float __fmul_rn(float a, float b) { return a * b; }
// fmaf rounds the product and the sum once, where the separate multiply and add above round twice.
static __forceinline__ float __fmaf_rn(float a, float b, float c) { return fmaf(a, b, c); }
// The C library already declares these names for its own full-precision functions, so they are mapped onto
// functions of ours by name.
static __forceinline__ float cpurt_expf(float x) { return expf(x); }
// Computed as a power of ten, so cpurt_exp10f(2) is 100.
static __forceinline__ float cpurt_exp10f(float x) { return powf(10.0f, x); }
static __forceinline__ float cpurt_logf(float x) { return logf(x); }
static __forceinline__ float cpurt_log2f(float x) { return log2f(x); }
static __forceinline__ float cpurt_log10f(float x) { return log10f(x); }
static __forceinline__ float cpurt_powf(float a, float b) { return powf(a, b); }
static __forceinline__ float cpurt_sinf(float x) { return sinf(x); }
static __forceinline__ float cpurt_cosf(float x) { return cosf(x); }
static __forceinline__ float cpurt_tanf(float x) { return tanf(x); }
static __forceinline__ void cpurt_sincosf(float x, float* s, float* c) { *s = sinf(x); *c = cosf(x); }
// The macros are defined after every library header this file includes, so they rename uses in the
// sources that follow without touching the library's own declarations of these names.
#define __expf cpurt_expf
#define __exp10f cpurt_exp10f
#define __logf cpurt_logf
#define __log2f cpurt_log2f
#define __log10f cpurt_log10f
#define __powf cpurt_powf
#define __sinf cpurt_sinf
#define __cosf cpurt_cosf
#define __tanf cpurt_tanf
#define __sincosf cpurt_sincosf
// The product with pi and the sine are taken in double and rounded to float once, so the argument
// keeps more bits than a float product would.
static __forceinline__ float sinpif(float x) { return static_cast<float>(sin(3.14159265358979323846 * x)); }
static __forceinline__ float cospif(float x) { return static_cast<float>(cos(3.14159265358979323846 * x)); }
static __forceinline__ void sincospif(float x, float* s, float* c) { *s = sinpif(x); *c = cospif(x); }
// The squares and their sum are formed in double, so components near the float limit do not
// overflow: with a = 3e38 the square 9e76 fits in a double, and the result becomes infinity only
// when the length itself exceeds the float range.
static __forceinline__ float norm3df(float a, float b, float c) {
  return static_cast<float>(sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b + static_cast<double>(c) * c));
}
// A zero vector has length 0, so its reciprocal is infinity.
static __forceinline__ float rnorm3df(float a, float b, float c) { return 1.0f / norm3df(a, b, c); }
static __forceinline__ float rhypotf(float a, float b) { return 1.0f / hypotf(a, b); }

// __builtin_clz is undefined for zero, so zero is answered as 32 directly; 1 gives 31 and any
// negative value gives 0.
static __forceinline__ int __clz(int x) { return x == 0 ? 32 : __builtin_clz(static_cast<unsigned int>(x)); }
static __forceinline__ int __popc(unsigned int x) { return __builtin_popcount(x); }
// The builtin returns the 1-based position of the lowest set bit and 0 for zero: 8 gives 4.
static __forceinline__ int __ffs(int x) { return __builtin_ffs(x); }
// Swaps adjacent bits, then 2-bit pairs, nibbles, bytes and finally the two halves, reversing all
// 32 bits in five steps: 1 becomes 0x80000000.
static __forceinline__ unsigned int __brev(unsigned int x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
  x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
  return (x >> 16) | (x << 16);
}
// Widening one operand to 64 bits makes the product exact before the shift keeps its upper half:
// 0xFFFFFFFF times itself is 0xFFFFFFFE00000001, giving 0xFFFFFFFE.
static __forceinline__ unsigned int __umulhi(unsigned int a, unsigned int b) {
  return static_cast<unsigned int>((static_cast<unsigned long long>(a) * b) >> 32);
}
// A plain dereference through the pointer.
template <class T> static __forceinline__ T __ldg(const T* p) { return *p; }

// Integer and float min/max as device code spells them.
static __forceinline__ int min(int a, int b) { return a < b ? a : b; }
static __forceinline__ int max(int a, int b) { return a > b ? a : b; }
static __forceinline__ unsigned int min(unsigned int a, unsigned int b) { return a < b ? a : b; }
static __forceinline__ unsigned int max(unsigned int a, unsigned int b) { return a > b ? a : b; }
static __forceinline__ long long min(long long a, long long b) { return a < b ? a : b; }
static __forceinline__ long long max(long long a, long long b) { return a > b ? a : b; }
static __forceinline__ unsigned long long min(unsigned long long a, unsigned long long b) { return a < b ? a : b; }
static __forceinline__ unsigned long long max(unsigned long long a, unsigned long long b) { return a > b ? a : b; }
// fminf and fmaxf return the other argument when one is NaN, so max(NaN, 2.0f) is 2.0f, unlike the
// comparison forms above.
static __forceinline__ float min(float a, float b) { return fminf(a, b); }
static __forceinline__ float max(float a, float b) { return fmaxf(a, b); }
