// The one kernel-launch spelling of the GPU layer. Under nvcc both forms are the triple-chevron launch on the
// default stream; on the CPU runtime they run the grid on its worker pool, GALE_LAUNCH_BARRIER running each
// block's threads as fibers so that __syncthreads works. Use GALE_LAUNCH_BARRIER only for kernels that call
// __syncthreads.
#pragma once

#include <cuda_runtime.h>

#if defined(__CUDACC__)
#define GALE_LAUNCH(kernel, grid, block, ...) kernel<<<(grid), (block)>>>(__VA_ARGS__)
#define GALE_LAUNCH_BARRIER(kernel, grid, block, ...) kernel<<<(grid), (block)>>>(__VA_ARGS__)
#else
#include <cpurt_launch.h>
#define GALE_LAUNCH(kernel, grid, block, ...) \
  ((void)::cpurt::Launch(::cpurt::LaunchMode::Plain, (grid), (block), kernel __VA_OPT__(, ) __VA_ARGS__))
#define GALE_LAUNCH_BARRIER(kernel, grid, block, ...) \
  ((void)::cpurt::Launch(::cpurt::LaunchMode::Barrier, (grid), (block), kernel __VA_OPT__(, ) __VA_ARGS__))
#endif
