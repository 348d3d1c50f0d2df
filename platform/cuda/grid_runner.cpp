// Runs kernel grids on the CPU: a pool of worker threads takes blocks in chunks; a block's threads run as a
// plain loop, or, for kernels launched in barrier mode, as fibers (Boost.Context) that __syncthreads switches
// between, so a block barrier really waits for every thread of the block. Fiber stacks are pooled per worker.
#include <cuda_runtime.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/context/fiber.hpp>

#if defined(BWT_SANITIZE)
// AddressSanitizer must be told about every switch between stacks, or it takes the fiber stacks for
// overflows of the worker's own. Each switch below is bracketed by the start/finish annotations.
#include <sanitizer/common_interface_defs.h>
#define BWT_FIBER_SWITCH_START(fakeSave, bottom, size) __sanitizer_start_switch_fiber(fakeSave, bottom, size)
#define BWT_FIBER_SWITCH_FINISH(fake, bottomOut, sizeOut) __sanitizer_finish_switch_fiber(fake, bottomOut, sizeOut)
#else
#define BWT_FIBER_SWITCH_START(fakeSave, bottom, size) ((void)(fakeSave))
#define BWT_FIBER_SWITCH_FINISH(fake, bottomOut, sizeOut) ((void)0)
#endif

#if defined(BWT_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

#include "cpurt_control.h"
#include "cpurt_launch.h"
#include "runtime_state.h"

__thread uint3 threadIdx;
__thread uint3 blockIdx;
__thread uint3 blockDim;
__thread uint3 gridDim;

namespace cpurt {
namespace detail {
namespace {

namespace bctx = boost::context;

enum RunMode { kNotInKernel = 0, kPlain = 1, kBarrier = 2 };
__thread int tlRunMode = kNotInKernel;

[[noreturn]] void Die(const char* message) {
  std::fprintf(stderr, "CPU runtime: %s\n", message);
  std::fflush(stderr);
  std::abort();
}

// ---- worker count -------------------------------------------------------------------------------------

std::atomic<unsigned> gRequestedWorkers{0};
constexpr unsigned kMaxWorkers = 256;

unsigned DefaultWorkers() {
  if (const char* env = std::getenv("BWT_CPURT_WORKERS")) {
    char* end = nullptr;
    unsigned long n = std::strtoul(env, &end, 10);
    if (end != env && *end == '\0' && n > 0) return static_cast<unsigned>(std::min<unsigned long>(n, kMaxWorkers));
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw ? std::min(hw, kMaxWorkers) : 1;
}

// ---- fibers for barrier blocks ----------------------------------------------------------------------------

#if defined(BWT_SANITIZE)
constexpr size_t kFiberStackBytes = 512 * 1024;  // instrumented frames are larger
#else
constexpr size_t kFiberStackBytes = 128 * 1024;
#endif

// Fiber stacks of one worker (its fibers are reused from block to block and launch to launch). Each stack has
// a guard page below it, so a kernel that overflows its stack faults instead of writing over a neighbour.
class StackPool {
 public:
  ~StackPool() {
    for (bctx::stack_context& sc : free_) munmap(static_cast<char*>(sc.sp) - sc.size, sc.size);
  }
  bctx::stack_context Take() {
    if (!free_.empty()) {
      last_ = free_.back();
      free_.pop_back();
      return last_;
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t total = kFiberStackBytes + page;
    void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) Die("cannot map a fiber stack for a barrier block (out of memory)");
    mprotect(base, page, PROT_NONE);
    bctx::stack_context sc;
    sc.size = total;
    sc.sp = static_cast<char*>(base) + total;
    last_ = sc;
    return sc;
  }
  void Give(bctx::stack_context& sc) { free_.push_back(sc); }
  // The stack handed out last (the one of the fiber just made).
  const bctx::stack_context& Last() const { return last_; }

 private:
  std::vector<bctx::stack_context> free_;
  bctx::stack_context last_;
};

struct PooledStack {
  StackPool* pool;
  bctx::stack_context allocate() { return pool->Take(); }
  void deallocate(bctx::stack_context& sc) noexcept { pool->Give(sc); }
};

// One GPU thread of a barrier block: a fiber that lives as long as its worker and runs the thread's body
// once per block, yielding to the scheduler at each barrier and when the body returns. Keeping the fibers
// (rather than making one per thread per launch) costs two switches per thread and keeps every switch a
// matched pair, which the sanitizers' fiber annotations rely on.
struct FiberThread {
  bctx::fiber fiber;  // the GPU thread, while it is suspended
  bctx::fiber sink;   // the scheduler, while the GPU thread runs
  uint3 tid{};
  bool done = true;
  const void* stackBottom = nullptr;
  size_t stackSize = 0;
#if defined(BWT_TSAN)
  void* tsanFiber = nullptr;
#endif
};

// Runs barrier blocks on one worker thread; made on its first barrier block and shut down when it exits.
class BarrierRunner {
 public:
  // Lets every fiber leave its loop and end, so its stack is given back with matched switches.
  void Shutdown() {
    stopping_ = true;
#if defined(BWT_TSAN)
    scheduler_ = __tsan_get_current_fiber();
#endif
    for (FiberThread& t : threads_) {
      Resume(t);
#if defined(BWT_TSAN)
      __tsan_destroy_fiber(t.tsanFiber);
#endif
    }
    current_ = nullptr;
  }

  void RunBlock(const LaunchBody& body) {
    const uint3 dim = blockDim;
    const size_t n = size_t(dim.x) * dim.y * dim.z;
    while (threads_.size() < n) Spawn();
    body_ = &body;
#if defined(BWT_TSAN)
    scheduler_ = __tsan_get_current_fiber();
#endif
    size_t i = 0;
    for (unsigned z = 0; z < dim.z; ++z)
      for (unsigned y = 0; y < dim.y; ++y)
        for (unsigned x = 0; x < dim.x; ++x, ++i) {
          threads_[i].tid = uint3{x, y, z};
          threads_[i].done = false;
        }

    // Rounds: every thread still running goes on to its next barrier or to its end. All at a barrier: the
    // barrier opens and the next round starts. Some ended while others wait: the block can never finish.
    size_t live = n;
    for (;;) {
      size_t waiting = 0;
      for (size_t k = 0; k < n; ++k) {
        FiberThread& t = threads_[k];
        if (t.done) continue;
        Resume(t);
        if (!t.done) ++waiting;
      }
      current_ = nullptr;
      if (waiting == 0) return;
      if (waiting != live) ReportDivergentBarrier(live - waiting, waiting);
      live = waiting;
    }
  }

  // Called by a GPU thread at __syncthreads: back to the scheduler until the whole block has arrived.
  void Wait() { Yield(*current_); }

 private:
  void Resume(FiberThread& t) {
    current_ = &t;
    threadIdx = t.tid;
#if defined(BWT_TSAN)
    __tsan_switch_to_fiber(t.tsanFiber, 0);
#endif
    void* fake = nullptr;
    BWT_FIBER_SWITCH_START(&fake, t.stackBottom, t.stackSize);
    t.fiber = std::move(t.fiber).resume();
    BWT_FIBER_SWITCH_FINISH(fake, nullptr, nullptr);
  }

  void Yield(FiberThread& t) {
#if defined(BWT_TSAN)
    __tsan_switch_to_fiber(scheduler_, 0);
#endif
    void* fake = nullptr;
    BWT_FIBER_SWITCH_START(&fake, schedulerBottom_, schedulerSize_);
    t.sink = std::move(t.sink).resume();
    BWT_FIBER_SWITCH_FINISH(fake, &schedulerBottom_, &schedulerSize_);
  }

  void Spawn() {
    threads_.emplace_back();
    FiberThread& t = threads_.back();
#if defined(BWT_TSAN)
    t.tsanFiber = __tsan_create_fiber(0);
#endif
    t.fiber = bctx::fiber(std::allocator_arg, PooledStack{&stacks_}, [this, &t](bctx::fiber&& sink) {
      BWT_FIBER_SWITCH_FINISH(nullptr, &schedulerBottom_, &schedulerSize_);
      t.sink = std::move(sink);
      for (;;) {
        body_->runOne(body_->state);
        t.done = true;
        Yield(t);
        if (stopping_) break;
      }
#if defined(BWT_TSAN)
      __tsan_switch_to_fiber(scheduler_, 0);
#endif
      BWT_FIBER_SWITCH_START(nullptr, schedulerBottom_, schedulerSize_);  // this stack is left for good
      return std::move(t.sink);
    });
    const bctx::stack_context& sc = stacks_.Last();
    t.stackBottom = static_cast<char*>(sc.sp) - sc.size;
    t.stackSize = sc.size;
  }

  [[noreturn]] void ReportDivergentBarrier(size_t finished, size_t waiting) {
    char msg[512];
    std::snprintf(msg, sizeof(msg),
                  "block (%u, %u, %u): %zu thread(s) returned while %zu thread(s) wait at __syncthreads; every "
                  "thread of a block must reach each barrier (a GPU would hang or miscount here)",
                  blockIdx.x, blockIdx.y, blockIdx.z, finished, waiting);
    Die(msg);
  }

  StackPool stacks_;
  std::deque<FiberThread> threads_;  // a deque: fibers hold references to their own entries
  const LaunchBody* body_ = nullptr;
  FiberThread* current_ = nullptr;
  bool stopping_ = false;
  const void* schedulerBottom_ = nullptr;  // the worker's own stack, learnt when a fiber first starts
  size_t schedulerSize_ = 0;
#if defined(BWT_TSAN)
  void* scheduler_ = nullptr;
#endif
};

// The calling thread's runner, shut down and freed when the thread exits.
struct RunnerHolder {
  BarrierRunner* runner = nullptr;
  ~RunnerHolder() {
    if (!runner) return;
    runner->Shutdown();
    delete runner;
  }
};
thread_local RunnerHolder tlBarrierRunner;

// ---- running blocks ---------------------------------------------------------------------------------------

struct Job {
  LaunchMode mode;
  uint3 grid;
  uint3 block;
  const LaunchBody* body;
  uint64_t blocks;
  uint64_t chunk;
  std::atomic<uint64_t> next{0};
};

void RunBlocks(Job& job) {
  gridDim = job.grid;
  blockDim = job.block;
  BarrierRunner* runner = nullptr;
  if (job.mode == LaunchMode::Barrier) {
    if (!tlBarrierRunner.runner) tlBarrierRunner.runner = new BarrierRunner;
    runner = tlBarrierRunner.runner;
  }
  tlRunMode = runner ? kBarrier : kPlain;
  const uint64_t gx = job.grid.x, gxy = uint64_t(job.grid.x) * job.grid.y;
  for (;;) {
    const uint64_t start = job.next.fetch_add(job.chunk, std::memory_order_relaxed);
    if (start >= job.blocks) break;
    const uint64_t end = std::min(job.blocks, start + job.chunk);
    for (uint64_t b = start; b < end; ++b) {
      blockIdx = uint3{static_cast<unsigned>(b % gx), static_cast<unsigned>((b % gxy) / gx),
                       static_cast<unsigned>(b / gxy)};
      if (runner) runner->RunBlock(*job.body);
      else job.body->runBlockLoop(job.body->state);
    }
  }
  tlRunMode = kNotInKernel;
}

// Helper threads that join the launching thread on each grid. They spin briefly after a grid so that the
// next launch of a step finds them awake, then sleep on a condition variable.
class Pool {
 public:
  ~Pool() { Resize(0); }

  void Run(Job& job, unsigned workers) {
    if (threads_.size() != workers - 1) Resize(workers - 1);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      pending_ = static_cast<unsigned>(threads_.size());
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    RunBlocks(job);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
    job_ = nullptr;
  }

 private:
  void Resize(unsigned helpers) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    stopping_ = false;
    const uint64_t now = generation_.load(std::memory_order_relaxed);
    for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this, now] { Work(now); });
  }

  // seen: the generation current when the thread was made, so a grid posted before it starts is not missed.
  void Work(uint64_t seen) {
    for (;;) {
      for (int spin = 0; spin < 4000 && generation_.load(std::memory_order_acquire) == seen; ++spin)
        __builtin_ia32_pause();
      Job* job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || generation_.load(std::memory_order_relaxed) != seen; });
        if (stopping_) return;
        seen = generation_.load(std::memory_order_relaxed);
        job = job_;
      }
      RunBlocks(*job);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  std::atomic<uint64_t> generation_{0};
  Job* job_ = nullptr;
  unsigned pending_ = 0;
  bool stopping_ = false;
};

std::mutex& LaunchMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

Pool& ThePool() {
  static Pool* p = new Pool;  // never destroyed: its threads would be joined during exit otherwise
  return *p;
}

bool ConfigurationValid(dim3 grid, dim3 block) {
  if (block.x == 0 || block.y == 0 || block.z == 0) return false;
  if (block.x > 1024 || block.y > 1024 || block.z > 64) return false;
  if (uint64_t(block.x) * block.y * block.z > 1024) return false;
  if (grid.x == 0 || grid.y == 0 || grid.z == 0) return false;
  if (grid.x > 2147483647u || grid.y > 65535u || grid.z > 65535u) return false;
  return true;
}

}  // namespace

bool InKernel() { return tlRunMode != kNotInKernel; }

cudaError_t RunGrid(LaunchMode mode, dim3 grid, dim3 block, const LaunchBody& body) {
  if (InKernel()) Die("a kernel launched another kernel; the CPU runtime runs launches from host code only");
  if (cudaError_t e = Enter(Op::Launch)) return e;
  if (!ConfigurationValid(grid, block)) return Fail(cudaErrorInvalidConfiguration);

  std::lock_guard<std::mutex> lock(LaunchMutex());
  Job job;
  job.mode = mode;
  job.grid = uint3{grid.x, grid.y, grid.z};
  job.block = uint3{block.x, block.y, block.z};
  job.body = &body;
  job.blocks = uint64_t(grid.x) * grid.y * grid.z;
  const unsigned workers = static_cast<unsigned>(std::min<uint64_t>(WorkerCount(), job.blocks));
  job.chunk = std::max<uint64_t>(1, job.blocks / (uint64_t(workers) * 16));
  // A forked child (a death test, say) has none of its parent's pool threads: it runs its grids alone.
  static const pid_t poolProcess = getpid();
  if (workers <= 1 || getpid() != poolProcess) RunBlocks(job);
  else ThePool().Run(job, workers);
  return cudaSuccess;
}

}  // namespace detail

void SetWorkerCount(unsigned int workers) {
  detail::gRequestedWorkers.store(std::min(workers, detail::kMaxWorkers), std::memory_order_relaxed);
}

unsigned int WorkerCount() {
  unsigned n = detail::gRequestedWorkers.load(std::memory_order_relaxed);
  if (n) return n;
  static const unsigned fallback = detail::DefaultWorkers();
  return fallback;
}

}  // namespace cpurt

void __syncthreads() {
  using namespace cpurt::detail;
  if (tlRunMode == kBarrier) {
    tlBarrierRunner.runner->Wait();
    return;
  }
  if (tlRunMode == kPlain)
    Die("__syncthreads in a kernel launched without barrier mode; launch it with GALE_LAUNCH_BARRIER");
  Die("__syncthreads called outside a kernel");
}
