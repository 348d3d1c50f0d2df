// Internal state shared by the CPU runtime's source files: last error, call accounting and fault injection.
#pragma once

#include <cuda_runtime.h>

#include "cpurt_control.h"

namespace cpurt {
namespace detail {

// Stores err as the calling thread's last error (when it is a failure) and returns it.
cudaError_t Fail(cudaError_t err);

// Every public runtime call starts here: counts the call, applies the no-device switch and the fault rules.
// Returns cudaSuccess to proceed, or the error the call must fail with (already stored as the last error).
cudaError_t Enter(Op op);

// Whether a kernel is running on the calling thread (launches from inside a kernel are not supported).
bool InKernel();

}  // namespace detail
}  // namespace cpurt
