// Common fixture of the CPU runtime tests: a clean runtime before each test, nothing left alive after it.
#pragma once

#include <gtest/gtest.h>

#include "cpurt_control.h"

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cpurt::Reset();
    cpurt::SetWorkerCount(0);
  }
  void TearDown() override {
    const cpurt::LiveAllocations live = cpurt::Live();
    EXPECT_TRUE(live.empty()) << "leaked: " << live.deviceBuffers << " buffers, " << live.arrays << " arrays, "
                              << live.textures << " textures";
    cpurt::ReleaseAll();
    cpurt::Reset();
    cpurt::SetWorkerCount(0);
  }
};
