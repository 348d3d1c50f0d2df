// Worker threads: every share runs exactly once whether or not its thread could be started.
#include "storm/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

class WorkerThreads : public ::testing::Test {
 protected:
  void TearDown() override {
    SetStormThreadStartFault(0);
    SetStormWorkerCount(0);
  }
};

TEST_F(WorkerThreads, CountIsSettableAndFallsBackToTheHardware) {
  SetStormWorkerCount(7);
  EXPECT_EQ(StormWorkerCount(), 7);
  SetStormWorkerCount(0);
  EXPECT_GE(StormWorkerCount(), 1);
  SetStormWorkerCount(-3);
  EXPECT_GE(StormWorkerCount(), 1);
}

TEST_F(WorkerThreads, AFailedStartRunsTheRemainingSharesOnTheCaller) {
  for (int failing = 1; failing <= 7; ++failing) {
    SetStormThreadStartFault(failing);
    std::vector<std::atomic<int>> runs(7);
    std::vector<std::thread::id> where(7);
    const int local = RunOnStormWorkers(7, [&](int k) {
      runs[static_cast<size_t>(k)]++;
      where[static_cast<size_t>(k)] = std::this_thread::get_id();
    });
    EXPECT_EQ(local, 7 - (failing - 1)) << failing;
    for (int k = 0; k < 7; ++k) {
      EXPECT_EQ(runs[static_cast<size_t>(k)].load(), 1);
      EXPECT_EQ(where[static_cast<size_t>(k)] == std::this_thread::get_id(), k >= failing - 1) << k;
    }
  }
  // The fault fires once; the next run starts every thread again.
  EXPECT_EQ(RunOnStormWorkers(4, [](int) {}), 0);
}

TEST_F(WorkerThreads, AnExceptionOnTheCallerWaitsForTheStartedThreads) {
  SetStormThreadStartFault(3);  // shares 2 and 3 run on the caller; share 2 throws
  std::atomic<int> finished{0};
  EXPECT_THROW(RunOnStormWorkers(4,
                                 [&](int k) {
                                   if (k == 2) throw std::runtime_error("share failed");
                                   std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                   ++finished;
                                 }),
               std::runtime_error);
  EXPECT_EQ(finished.load(), 2);  // both started threads ran to the end and were joined
}

TEST_F(WorkerThreads, OneShareRunsOnTheCaller) {
  std::thread::id where;
  EXPECT_EQ(RunOnStormWorkers(1, [&](int) { where = std::this_thread::get_id(); }), 0);
  EXPECT_EQ(where, std::this_thread::get_id());
  EXPECT_EQ(RunOnStormWorkers(0, [](int) { FAIL(); }), 0);
}

}  // namespace
