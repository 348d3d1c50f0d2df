// Status texts and names, and the last-error state: set by failing calls, read and reset by cudaGetLastError.
#include <cuda_runtime.h>

#include <string>
#include <thread>

#include "runtime_fixture.h"

namespace {

using ErrorsTest = RuntimeTest;

// One expected row: the enum constant, the integer it must equal, and the strings cudaGetErrorName
// and cudaGetErrorString must return for it. Checking the integer separately catches a constant
// that keeps its name but changes value.
struct Text {
  cudaError_t code;
  int value;
  const char* name;
  const char* text;
};

// As printed by the real runtime (cudaGetErrorName / cudaGetErrorString).
const Text kTexts[] = {
    {cudaSuccess, 0, "cudaSuccess", "no error"},
    {cudaErrorInvalidValue, 1, "cudaErrorInvalidValue", "invalid argument"},
    {cudaErrorMemoryAllocation, 2, "cudaErrorMemoryAllocation", "out of memory"},
    {cudaErrorInitializationError, 3, "cudaErrorInitializationError", "initialization error"},
    {cudaErrorInvalidConfiguration, 9, "cudaErrorInvalidConfiguration", "invalid configuration argument"},
    {cudaErrorInvalidPitchValue, 12, "cudaErrorInvalidPitchValue", "invalid pitch argument"},
    {cudaErrorInvalidChannelDescriptor, 20, "cudaErrorInvalidChannelDescriptor", "invalid channel descriptor"},
    {cudaErrorInvalidMemcpyDirection, 21, "cudaErrorInvalidMemcpyDirection", "invalid copy direction for memcpy"},
    {cudaErrorInvalidFilterSetting, 26, "cudaErrorInvalidFilterSetting",
     "linear filtering not supported for non-float type"},
    {cudaErrorInvalidNormSetting, 27, "cudaErrorInvalidNormSetting",
     "read as normalized float not supported for data type"},
    {cudaErrorInsufficientDriver, 35, "cudaErrorInsufficientDriver",
     "CUDA driver version is insufficient for CUDA runtime version"},
    {cudaErrorNoDevice, 100, "cudaErrorNoDevice", "no CUDA-capable device is detected"},
    {cudaErrorInvalidDevice, 101, "cudaErrorInvalidDevice", "invalid device ordinal"},
    {cudaErrorNoKernelImageForDevice, 209, "cudaErrorNoKernelImageForDevice",
     "no kernel image is available for execution on the device"},
    {cudaErrorInvalidResourceHandle, 400, "cudaErrorInvalidResourceHandle", "invalid resource handle"},
    {cudaErrorIllegalAddress, 700, "cudaErrorIllegalAddress", "an illegal memory access was encountered"},
    {cudaErrorLaunchOutOfResources, 701, "cudaErrorLaunchOutOfResources", "too many resources requested for launch"},
    {cudaErrorLaunchFailure, 719, "cudaErrorLaunchFailure", "unspecified launch failure"},
    {cudaErrorNotSupported, 801, "cudaErrorNotSupported", "operation not supported"},
    {cudaErrorUnknown, 999, "cudaErrorUnknown", "unknown error"},
};

// Every row is checked three ways, and SCOPED_TRACE labels a failing row with its name. The two
// final calls use codes outside the table, one above it (12345) and one negative (-1), and both
// lookups must fall back to the same text.
TEST_F(ErrorsTest, CodesNamesAndTextsAreTheRuntimes) {
  for (const Text& t : kTexts) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(static_cast<int>(t.code), t.value);
    EXPECT_STREQ(cudaGetErrorName(t.code), t.name);
    EXPECT_STREQ(cudaGetErrorString(t.code), t.text);
  }
  EXPECT_STREQ(cudaGetErrorString(static_cast<cudaError_t>(12345)), "unrecognized error code");
  EXPECT_STREQ(cudaGetErrorName(static_cast<cudaError_t>(-1)), "unrecognized error code");
}

// The order of calls is the point here. The first read confirms the thread starts with no recorded
// error, a null out-pointer to cudaMalloc records InvalidValue, and reading it twice through
// cudaPeekAtLastError shows that peeking leaves it in place.
TEST_F(ErrorsTest, FailingCallSetsLastErrorWhichGetLastErrorReturnsAndResets) {
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(cudaMalloc(nullptr, 16), cudaErrorInvalidValue);
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidValue) << "peeking does not reset";
  // A later successful call leaves the error in place.
  void* p = nullptr;
  // A successful allocation between the failure and the read must not overwrite the stored code.
  // The first cudaGetLastError therefore still returns InvalidValue, and only the second sees
  // cudaSuccess.
  ASSERT_EQ(cudaMalloc(&p, 64), cudaSuccess);
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "reading resets";
  EXPECT_EQ(cudaFree(p), cudaSuccess);
}

// Two failures in a row leave the second one's code, not the first. Device 3 is out of range
// because only one device is reported (see DeviceQueriesDescribeOneDevice).
TEST_F(ErrorsTest, LastErrorIsTheLatestFailure) {
  EXPECT_EQ(cudaMalloc(nullptr, 16), cudaErrorInvalidValue);
  EXPECT_EQ(cudaSetDevice(3), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
}

// The failed free records InvalidValue on this thread only. A fresh thread reads cudaSuccess, and
// this thread's code is still there after the other thread's read.
TEST_F(ErrorsTest, LastErrorBelongsToTheCallingThread) {
  EXPECT_EQ(cudaFree(reinterpret_cast<void*>(0x1234)), cudaErrorInvalidValue);
  cudaError_t other = cudaErrorUnknown;
  std::thread([&] { other = cudaGetLastError(); }).join();
  EXPECT_EQ(other, cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
}

// With no device present, the count query, allocation and property query all return NoDevice. The
// count keeps its -1 sentinel, so a failing query writes nothing through its out-pointer.
TEST_F(ErrorsTest, MachineWithoutDeviceFailsEveryCallWithNoDevice) {
  cpurt::SetDevicePresent(false);
  int count = -1;
  EXPECT_EQ(cudaGetDeviceCount(&count), cudaErrorNoDevice);
  EXPECT_EQ(count, -1) << "the count is left untouched";
  void* p = nullptr;
  EXPECT_EQ(cudaMalloc(&p, 16), cudaErrorNoDevice);
  cudaDeviceProp prop;
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 0), cudaErrorNoDevice);
  EXPECT_EQ(cudaGetLastError(), cudaErrorNoDevice);
  EXPECT_STREQ(cudaGetErrorString(cudaErrorNoDevice), "no CUDA-capable device is detected");
}

// The reported properties follow the worker count. With 3 workers the name reads "CPU runtime (3
// threads)" and multiProcessorCount is 3, while maxThreadsPerBlock stays 1024.
TEST_F(ErrorsTest, DeviceQueriesDescribeOneDevice) {
  int count = 0;
  ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  EXPECT_EQ(count, 1);
  cpurt::SetWorkerCount(3);
  cudaDeviceProp prop;
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  EXPECT_EQ(std::string(prop.name), "CPU runtime (3 threads)");
  EXPECT_EQ(prop.multiProcessorCount, 3);
  EXPECT_EQ(prop.maxThreadsPerBlock, 1024);
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 1), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaGetDeviceProperties(nullptr, 0), cudaErrorInvalidValue);
  // Drops the error left by the two rejected property queries, so it cannot mix with the memory
  // checks that follow.
  cudaGetLastError();

  // Total memory equals the limit, 1 << 30 = 1073741824 bytes, and free equals total while nothing
  // is allocated. After a 1000-byte allocation free drops by exactly 1000, and totalGlobalMem
  // reports the same limit.
  cpurt::SetAllocationLimit(uint64_t(1) << 30);
  size_t freeBytes = 0, total = 0;
  ASSERT_EQ(cudaMemGetInfo(&freeBytes, &total), cudaSuccess);
  EXPECT_EQ(total, size_t(1) << 30);
  EXPECT_EQ(freeBytes, total);
  void* p = nullptr;
  ASSERT_EQ(cudaMalloc(&p, 1000), cudaSuccess);
  ASSERT_EQ(cudaMemGetInfo(&freeBytes, &total), cudaSuccess);
  EXPECT_EQ(freeBytes, total - 1000);
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  EXPECT_EQ(prop.totalGlobalMem, size_t(1) << 30);
  EXPECT_EQ(cudaFree(p), cudaSuccess);
}

}  // namespace
