// Kernel launch on the CPU runtime: checks the grid and block shapes as the device does, copies the arguments
// into the launch, and runs every thread of the grid on the worker pool before it returns.
#pragma once

#include <cuda_runtime.h>

#include <boost/context/detail/fcontext.hpp>

#include <tuple>
#include <type_traits>
#include <utility>

namespace cpurt {

// Plain: a block's threads run one after another as a loop; __syncthreads stops the process with a message.
// Barrier: each thread of a block runs as a fiber, so __syncthreads waits for the whole block. A block in
// which some threads return while others wait at a barrier stops the process with a message naming the
// block and the counts: a GPU would hang or count wrongly there, so it is a fault in the kernel.
// Launches run to completion before they return (copies are therefore ordered after them); a launch from
// inside a kernel stops the process. Blocks are spread over cpurt::WorkerCount() threads.
enum class LaunchMode { Plain, Barrier };

namespace detail {

// What a worker needs to run the threads of one launch: in plain mode a loop over the threads of the current
// block; in barrier mode the first frame of a GPU thread's fiber. Both read threadIdx/blockIdx as set.
struct LaunchBody {
  void* state;
  void (*runBlockLoop)(void* state);  // loops over every thread of the block, setting threadIdx
  void (*threadMain)(boost::context::detail::transfer_t from);  // runs one GPU thread as a fiber
};

// The two ends of a GPU thread's fiber. GpuThreadStarted takes the switch that started it and returns the
// launch's state; GpuThreadFinishing readies the switch on from a thread whose body has run, to the next
// thread of the block or back to the worker once the block is done, and returns the context to switch to.
void* GpuThreadStarted(boost::context::detail::transfer_t from);
boost::context::detail::fcontext_t GpuThreadFinishing();
[[noreturn]] void GpuThreadResumedAfterItsEnd();

// Left out of ThreadSanitizer's record of the functions a thread entered: a fiber's first frame, which never
// returns, so that the record would grow by one frame for each thread run on it; and the functions that
// return on another fiber than the one that called them.
#if defined(BWT_TSAN)
#define BWT_NO_TSAN __attribute__((no_sanitize("thread")))
#else
#define BWT_NO_TSAN
#endif

// A function of a kernel's type that switches on from a thread whose body has run.
template <class Kernel> struct SwitchOnAs;
template <class... Params> struct SwitchOnAs<void (*)(Params...)> {
  BWT_NO_TSAN static void call(Params...) { boost::context::detail::jump_fcontext(GpuThreadFinishing(), nullptr); }
};

// Runs a grid; returns the launch status (also left as the last error when it is not cudaSuccess).
cudaError_t RunGrid(LaunchMode mode, dim3 grid, dim3 block, const LaunchBody& body);

template <class Kernel, class Tuple> struct BoundKernel {
  Kernel kernel;
  Tuple args;

  // A GPU thread's fiber makes two calls from one call instruction: the kernel, and then in its place a
  // function of the same type that switches on to the next thread, ending in a jump (a sibling call) to the
  // switch code. The switch code enters the thread it resumes without a return, so the processor predicts
  // that thread's next return to go where the switch was called from: here, exactly where that thread's
  // kernel returns to when it leaves its last barrier. From two call sites that return would be
  // mispredicted once for every thread.
  BWT_NO_TSAN static void threadMain(boost::context::detail::transfer_t from) {
    BoundKernel* b = static_cast<BoundKernel*>(GpuThreadStarted(from));
    Kernel volatile step = b->kernel;  // read at each call, so that both go through the one call
    for (;;) {
      const Kernel call = step;
      std::apply(call, b->args);
      if (step == &SwitchOnAs<Kernel>::call) GpuThreadResumedAfterItsEnd();
      step = &SwitchOnAs<Kernel>::call;
    }
  }
  static void runBlockLoop(void* s) {
    BoundKernel* b = static_cast<BoundKernel*>(s);
    const uint3 dim = blockDim;
    for (unsigned int z = 0; z < dim.z; ++z) {
      for (unsigned int y = 0; y < dim.y; ++y) {
        for (unsigned int x = 0; x < dim.x; ++x) {
          threadIdx = uint3{x, y, z};
          std::apply(b->kernel, b->args);
        }
      }
    }
  }
};

}  // namespace detail

// Launches kernel over grid x block threads with the given arguments, converted to the kernel's parameter
// types and copied once, as the device copies a launch's parameters. Returns the launch status.
template <class... Params, class... Args>
cudaError_t Launch(LaunchMode mode, dim3 grid, dim3 block, void (*kernel)(Params...), Args&&... args) {
  static_assert(sizeof...(Params) == sizeof...(Args), "kernel launched with the wrong number of arguments");
  using Tuple = std::tuple<std::decay_t<Params>...>;
  using Bound = detail::BoundKernel<void (*)(Params...), Tuple>;
  Bound bound{kernel, Tuple(std::forward<Args>(args)...)};
  detail::LaunchBody body{&bound, &Bound::runBlockLoop, &Bound::threadMain};
  return detail::RunGrid(mode, grid, block, body);
}

}  // namespace cpurt
