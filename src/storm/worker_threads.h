// Splits storm work over standard threads, with a settable thread count and a start hook for tests.
#pragma once

#include <cstdint>
#include <functional>

// The number of worker threads the storm generators use: the value set by SetStormWorkerCount when
// it is above 0, otherwise the hardware thread count (at least 1).
int StormWorkerCount();

// Forces the worker count (tests and benchmarks); 0 returns to the hardware thread count.
void SetStormWorkerCount(int count);

// Test hook: when k > 0, the k-th thread start from now on (counted over every later call of
// RunOnStormWorkers) fails as the platform's thread creation fails, by throwing std::system_error.
// 0 switches the fault off.
void SetStormThreadStartFault(int64_t k);

// Runs body(k) for k = 0 ... count-1, each on its own thread, and returns when all are done.
// A thread that cannot be started does not end the process: the threads already started are
// joined and every share that has no thread runs on the calling thread. Returns the number of
// shares that ran on the calling thread for want of a thread (0 normally).
// body must not throw on a worker thread (that would end the process); an exception thrown by a
// share that runs on the calling thread is passed on once every started thread has been joined.
int RunOnStormWorkers(int count, const std::function<void(int)>& body);
