// Runs kernel grids on the CPU: a pool of worker threads takes blocks in chunks; a block's threads run as a
// plain loop, or, for kernels launched in barrier mode, as contexts (Boost.Context) that __syncthreads
// switches between, so a block barrier really waits for every thread of the block. Their stacks are kept
// per worker from block to block.
#include <cuda_runtime.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/context/detail/fcontext.hpp>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#if defined(BWT_SANITIZE)
// AddressSanitizer must be told about every switch between stacks, or it takes the threads' stack for an
// overflow of the worker's own. Each switch below is bracketed by the start/finish annotations.
// A GPU thread that has run its body leaves its stack for good through frames that never return: the
// fiber's first frame and the switch on (SwitchOnAs::call), which takes the kernel's parameters and so
// keeps red zones around its copies of the by-value ones, where the kernel's own frame was. Those
// markings would outlive the thread; the next thread started on the stack copies its by-value parameters
// into its kernel's frame before it marks that frame, and the copy would be checked against them. A
// finishing thread therefore clears the markings of its stack, as the sanitizer does on its own before a
// call that does not return.
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define BWT_FIBER_SWITCH_START(fakeSave, bottom, size) __sanitizer_start_switch_fiber(fakeSave, bottom, size)
#define BWT_FIBER_SWITCH_FINISH(fake, bottomOut, sizeOut) __sanitizer_finish_switch_fiber(fake, bottomOut, sizeOut)
#define BWT_FIBER_LEAVE_FRAMES() __asan_handle_no_return()
#else
#define BWT_FIBER_SWITCH_START(fakeSave, bottom, size) ((void)(fakeSave))
#define BWT_FIBER_SWITCH_FINISH(fake, bottomOut, sizeOut) ((void)0)
#define BWT_FIBER_LEAVE_FRAMES() ((void)0)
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

namespace fctx = boost::context::detail;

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

// ---- GPU threads of barrier blocks --------------------------------------------------------------------------

#if defined(BWT_SANITIZE)
constexpr size_t kThreadStackBytes = 512 * 1024;  // instrumented frames are larger
#else
constexpr size_t kThreadStackBytes = 128 * 1024;
#endif

// The stack of one GPU thread of a barrier block, with a guard page below it so that a kernel that overflows
// its stack faults instead of writing over a neighbour.
class ThreadStack {
 public:
  ThreadStack() {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    base_ = mmap(nullptr, kThreadStackBytes + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
    if (base_ == MAP_FAILED) Die("cannot map a stack for a barrier block's thread (out of memory)");
    mprotect(base_, page_, PROT_NONE);
  }
  ~ThreadStack() { munmap(base_, kThreadStackBytes + page_); }
  ThreadStack(const ThreadStack&) = delete;
  ThreadStack& operator=(const ThreadStack&) = delete;

  unsigned char* bottom() const { return static_cast<unsigned char*>(base_) + page_; }
  unsigned char* top() const { return bottom() + kThreadStackBytes; }
  size_t size() const { return kThreadStackBytes; }

 private:
  void* base_;
  size_t page_;
};

constexpr size_t kMaxBlockThreads = 1024;

// One GPU thread of a barrier block: where its stack is (kept from block to block) and, while it waits at a
// barrier, its suspended context (Boost's fcontext: the registers saved on its stack). A block's threads lie
// side by side, a cache line each, so that the switches of a round, which visit them in order, find them in
// the cache.
struct alignas(64) GpuThread {
  unsigned char* stackBottom = nullptr;
  unsigned char* stackTop() const { return stackBottom + kThreadStackBytes; }
  uint3 tid{};
  fctx::fcontext_t context = nullptr;
  void* fakeStack = nullptr;  // the sanitizer's record of the thread's own frames while it is switched out
#if defined(BWT_TSAN)
  void* tsanFiber = nullptr;
#endif
};

// A switch resumes a thread without the processor's return-address stack knowing, so each return the thread
// makes on its way back to the kernel is mispredicted. The switches themselves are therefore made from the
// kernel's frame (__syncthreads) and from each kernel's own fiber main, and the bookkeeping around them is
// inlined into the few functions those call.
#define BWT_INLINE inline __attribute__((always_inline))

// Runs barrier blocks on one worker thread. A block's threads run in rounds, in order: each runs until it
// reaches a barrier or returns, and then switches straight to the next thread (one switch per thread and
// barrier, where going through a scheduler would take two); the last of a round opens the barrier and
// switches to the first. When the last thread returns, the worker's own context resumes.
class BarrierRunner {
 public:
  ~BarrierRunner() {
#if defined(BWT_TSAN)
    for (size_t i = 0; i < stacks_.size(); ++i) __tsan_destroy_fiber(threads_[i].tsanFiber);
#endif
  }

  void RunBlock(const LaunchBody& body) {
    const uint3 dim = blockDim;
    count_ = size_t(dim.x) * dim.y * dim.z;
    while (stacks_.size() < count_) AddThread();
    body_ = &body;
#if defined(BWT_TSAN)
    scheduler_ = __tsan_get_current_fiber();
#endif
    size_t i = 0;
    for (unsigned z = 0; z < dim.z; ++z)
      for (unsigned y = 0; y < dim.y; ++y)
        for (unsigned x = 0; x < dim.x; ++x, ++i) threads_[i].tid = uint3{x, y, z};
    waiting_ = finished_ = 0;
    started_ = 0;
    Arrived(fctx::jump_fcontext(Prepare(threads_[0], &schedulerFake_), &schedulerContext_), &schedulerFake_);
    current_ = nullptr;
  }

  // Called by a GPU thread at __syncthreads: readies the switch on to the next thread, which the caller makes
  // (the whole block has arrived when the round comes back to it).
  BWT_INLINE BarrierSwitch Arrive() {
    GpuThread& t = *current_;
    ++waiting_;
    const size_t index = IndexOf(t);
    const size_t next = NextAfter(index);
    if (next == index) return BarrierSwitch{nullptr, nullptr};  // a block of one thread
    return BarrierSwitch{Prepare(threads_[next], &t.fakeStack), &t.context};
  }

  // A thread resumed at a barrier: the context that switched here is recorded where it asked.
  BWT_INLINE void Resumed(fctx::transfer_t from) { Arrived(from, &current_->fakeStack); }

  // A thread started: the same, with no sanitizer state of its own yet. Returns the launch's state.
  BWT_INLINE void* Started(fctx::transfer_t from) {
    void* noFake = nullptr;
    Arrived(from, &noFake);
    return body_->state;
  }

  // A thread's body has run: readies the switch on to the next thread, or back to the worker once the block
  // is done, which the caller makes.
  BWT_INLINE fctx::fcontext_t Finishing() {
    BWT_FIBER_LEAVE_FRAMES();  // the thread's frames are never returned from
    ++finished_;
    const size_t next = NextAfter(IndexOf(*current_));
    if (next != kNone) return Prepare(threads_[next], nullptr);
#if defined(BWT_TSAN)
    __tsan_switch_to_fiber(scheduler_, 0);
#endif
    BWT_FIBER_SWITCH_START(nullptr, schedulerBottom_, schedulerSize_);
    return schedulerContext_;
  }

 private:
  static constexpr size_t kNone = ~size_t(0);

  size_t IndexOf(const GpuThread& t) const { return static_cast<size_t>(&t - threads_.get()); }

  void AddThread() {
    stacks_.push_back(std::make_unique<ThreadStack>());
    GpuThread& t = threads_[stacks_.size() - 1];
    t.stackBottom = stacks_.back()->bottom();
#if defined(BWT_TSAN)
    t.tsanFiber = __tsan_create_fiber(0);
#endif
  }

  // The thread that runs after thread k has reached a barrier or returned: k + 1, or at the end of a round
  // thread 0 of the next, or kNone when the block is done. Some returned in a round while others wait:
  // the block can never finish.
  BWT_INLINE size_t NextAfter(size_t k) {
    if (k + 1 < count_) return k + 1;
    const size_t waiting = waiting_, finished = finished_;
    waiting_ = finished_ = 0;
    if (waiting == 0) return kNone;
    if (finished != 0) ReportDivergentBarrier(finished, waiting);
    return 0;
  }

  // Readies thread t to run, from its start in the block's first round, from its barrier after that, and
  // returns the context to switch to. The switch must follow at once; the sanitizer state of the thread
  // switching away goes to *fake.
  BWT_INLINE fctx::fcontext_t Prepare(GpuThread& t, void** fake) {
    const size_t index = IndexOf(t);
    if (index >= started_) {  // threads start in order, in the first round
      t.context = fctx::make_fcontext(t.stackTop(), kThreadStackBytes, body_->threadMain);
      started_ = index + 1;
    }
    current_ = &t;
    threadIdx = t.tid;
    PrefetchContextOf(index + 2);
#if defined(BWT_TSAN)
    __tsan_switch_to_fiber(t.tsanFiber, 0);
#endif
    BWT_FIBER_SWITCH_START(fake, t.stackBottom, kThreadStackBytes);
    return t.context;
  }

  // Asks for the saved registers of thread k (wrapping into the next round) to be brought into the cache,
  // or, before it starts, for the line its first context goes to: a thread's stack was last touched a
  // round of the block ago, and the switch to it would otherwise wait for memory.
  BWT_INLINE void PrefetchContextOf(size_t k) {
    if (k >= count_) k -= count_;
    if (k >= count_) return;
    const GpuThread& t = threads_[k];
    const char* at =
        k < started_ ? static_cast<const char*>(t.context) : reinterpret_cast<const char*>(t.stackTop()) - 128;
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
  }

  // First thing after a switch: the context that switched here is recorded where it asked.
  BWT_INLINE void Arrived(fctx::transfer_t back, void** fake) {
    if (back.data) *static_cast<fctx::fcontext_t*>(back.data) = back.fctx;
    if (back.data == &schedulerContext_) {
      BWT_FIBER_SWITCH_FINISH(*fake, &schedulerBottom_, &schedulerSize_);
    } else {
      BWT_FIBER_SWITCH_FINISH(*fake, nullptr, nullptr);
    }
  }

  [[noreturn]] void ReportDivergentBarrier(size_t finished, size_t waiting) {
    char msg[512];
    std::snprintf(msg, sizeof(msg),
                  "block (%u, %u, %u): %zu thread(s) returned while %zu thread(s) wait at __syncthreads; every "
                  "thread of a block must reach each barrier (a GPU would hang or miscount here)",
                  blockIdx.x, blockIdx.y, blockIdx.z, finished, waiting);
    Die(msg);
  }

  std::vector<std::unique_ptr<ThreadStack>> stacks_;  // grows to the largest block seen
  std::unique_ptr<GpuThread[]> threads_{new GpuThread[kMaxBlockThreads]};  // the first stacks_.size() in use
  size_t count_ = 0;               // threads in the block being run
  size_t started_ = 0;             // threads of the block that have started
  const LaunchBody* body_ = nullptr;
  GpuThread* current_ = nullptr;
  size_t waiting_ = 0, finished_ = 0;  // threads of the current round at a barrier, and returned
  fctx::fcontext_t schedulerContext_ = nullptr;
  void* schedulerFake_ = nullptr;
  const void* schedulerBottom_ = nullptr;  // the worker's own stack, learnt when a thread first starts
  size_t schedulerSize_ = 0;
#if defined(BWT_TSAN)
  void* scheduler_ = nullptr;
#endif
};

// The calling thread's runner, freed when the thread exits.
struct RunnerHolder {
  BarrierRunner* runner = nullptr;
  ~RunnerHolder() { delete runner; }
};
thread_local RunnerHolder tlBarrierRunner;
// The same runner while this thread runs barrier blocks, as a plain pointer: the holder above has a
// destructor, so every use of it goes through a call that checks it is constructed.
__thread BarrierRunner* tlActiveRunner = nullptr;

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

// Every context switch saves and loads the SSE status word, and loading a different value is slow (tens
// of nanoseconds, against a few for the switch): threads whose arithmetic raised different exception flags
// would pay it at every switch. While barrier blocks run, every flag is held raised, so no arithmetic
// changes the word; the worker's own word comes back afterwards. Kernels cannot read these flags.
class SteadyFloatStatus {
 public:
#if defined(__SSE__)
  SteadyFloatStatus() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kAllExceptionFlags); }
  ~SteadyFloatStatus() { _mm_setcsr(saved_); }

 private:
  static constexpr unsigned kAllExceptionFlags = 0x3f;
  unsigned saved_;
#endif
};

void RunBlocks(Job& job) {
  gridDim = job.grid;
  blockDim = job.block;
  BarrierRunner* runner = nullptr;
  std::optional<SteadyFloatStatus> steady;
  if (job.mode == LaunchMode::Barrier) {
    if (!tlBarrierRunner.runner) tlBarrierRunner.runner = new BarrierRunner;
    runner = tlBarrierRunner.runner;
    tlActiveRunner = runner;
    steady.emplace();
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
  static std::mutex m;  // constant-initialised and never torn down, so usable at any point of exit
  return m;
}

Pool& ThePool() {
  static Pool* p = new Pool;  // never destroyed: its threads would be joined during exit otherwise
  return *p;
}

bool ConfigurationValid(dim3 grid, dim3 block) {
  if (block.x == 0 || block.y == 0 || block.z == 0) return false;
  if (block.x > 1024 || block.y > 1024 || block.z > 64) return false;
  if (uint64_t(block.x) * block.y * block.z > kMaxBlockThreads) return false;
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

namespace cpurt {
namespace detail {

// Returns on the thread it switches to, so ThreadSanitizer, whose switch is made inside, must not record it.
BWT_NO_TSAN BarrierSwitch ArriveAtBarrier() {
  if (tlRunMode == kBarrier) return tlActiveRunner->Arrive();
  if (tlRunMode == kPlain)
    Die("__syncthreads in a kernel launched without barrier mode; launch it with GALE_LAUNCH_BARRIER");
  Die("__syncthreads called outside a kernel");
}

void ResumedAtBarrier(boost::context::detail::transfer_t from) { tlActiveRunner->Resumed(from); }

void* GpuThreadStarted(boost::context::detail::transfer_t from) {
  return tlActiveRunner->Started(from);
}

// Returns on the thread it switches to, as ArriveAtBarrier does.
BWT_NO_TSAN boost::context::detail::fcontext_t GpuThreadFinishing() { return tlActiveRunner->Finishing(); }

void GpuThreadResumedAfterItsEnd() { Die("a finished GPU thread was resumed"); }

}  // namespace detail
}  // namespace cpurt
