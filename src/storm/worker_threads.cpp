// Worker threads of the storm generators: count, fault hook and the start-join loop.
#include "storm/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::atomic<int> forcedWorkers{0};
std::atomic<int64_t> startFaultCountdown{0};

// Starts one worker; the countdown lets a test make exactly one chosen start fail.
std::thread StartWorker(const std::function<void(int)>& body, int k) {
  int64_t left = startFaultCountdown.load(std::memory_order_relaxed);
  while (left > 0) {
    if (startFaultCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      if (left == 1) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "storm worker thread");
      }
      break;
    }
  }
  return std::thread([&body, k] { body(k); });
}

}  // namespace

int StormWorkerCount() {
  const int forced = forcedWorkers.load(std::memory_order_relaxed);
  if (forced > 0) return forced;
  // The platform reports 0 when it cannot tell.
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : static_cast<int>(std::min(hw, 1024u));
}

void SetStormWorkerCount(int count) { forcedWorkers.store(std::max(count, 0), std::memory_order_relaxed); }

void SetStormThreadStartFault(int64_t k) { startFaultCountdown.store(std::max<int64_t>(k, 0)); }

int RunOnStormWorkers(int count, const std::function<void(int)>& body) {
  if (count <= 1) {
    if (count == 1) body(0);
    return 0;
  }
  std::vector<std::thread> threads;
  int started = 0;
  try {
    threads.reserve(static_cast<size_t>(count));
    for (; started < count; ++started) threads.push_back(StartWorker(body, started));
  } catch (...) {
    // Thread creation (or the vector) failed: an unjoined std::thread would end the process, so
    // the shares without a thread run here while the started ones work on.
  }
  // Whatever happens on this thread, the started threads are joined before returning.
  std::exception_ptr failure;
  try {
    for (int k = started; k < count; ++k) body(k);
  } catch (...) {
    failure = std::current_exception();
  }
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
  return count - started;
}
