// Every runtime call of creation, terrain upload, grid placement, the step and the read-backs is made to
// fail in turn with the CPU runtime's fault injection: each gives its result and "what: error string",
// and after DestroyGpuSim nothing stays allocated. Also the 64-bit sizes of the largest ring and grid,
// proven with the runtime's allocation limit instead of by allocating gigabytes.
#include "gpu/gpu_sim.h"
#include "gpu/gpu_sim_context.h"
#include "sim_test_util.h"

#include <cpurt_control.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using cpurt::Op;

constexpr float kFrame = 1.0f / 24.0f;
constexpr cudaError_t kInjected = cudaErrorMemoryAllocation;

// The runtime calls a host function may make; Any is left out, it would count each call twice.
const Op kOps[] = {Op::Malloc,   Op::Free,       Op::Memset,    Op::Memcpy,
                   Op::MallocArray, Op::Malloc3DArray, Op::FreeArray, Op::Memcpy2DToArray,
                   Op::Memcpy3D, Op::CreateTextureObject, Op::DestroyTextureObject, Op::Launch,
                   Op::DeviceSynchronize, Op::GetDeviceCount, Op::GetDeviceProperties, Op::MemGetInfo};

// What the j-th call (1-based) of an operation guards: its what-word, or "" when the call's result is
// not tested at that point (the error then stays pending for a later check).
using Expectation = std::function<std::string(Op op, uint64_t j)>;

std::string Expected(const std::string& what) { return what + ": " + cudaGetErrorString(kInjected); }

// A failed free keeps its handle live in the runtime; everything else must be released.
void ExpectNoLeak(const cpurt::LiveAllocations& base, Op failedOp, const std::string& label) {
  const cpurt::LiveAllocations now = cpurt::Live();
  EXPECT_EQ(now.deviceBuffers, base.deviceBuffers + (failedOp == Op::Free ? 1 : 0)) << label;
  EXPECT_EQ(now.arrays, base.arrays + (failedOp == Op::FreeArray ? 1 : 0)) << label;
  EXPECT_EQ(now.textures, base.textures + (failedOp == Op::DestroyTextureObject ? 1 : 0)) << label;
}

// Counts the calls of each operation that `body` makes when nothing fails.
std::vector<std::pair<Op, uint64_t>> CountCalls(const std::function<void()>& body) {
  cpurt::Reset();
  body();
  std::vector<std::pair<Op, uint64_t>> counts;
  for (Op op : kOps) {
    if (const uint64_t n = cpurt::CallCount(op)) counts.emplace_back(op, n);
  }
  cpurt::Reset();
  return counts;
}

SimSettings SmallSim() {
  SimSettings sim = DefaultSimSettings();
  sim.maxParticles = 2048;
  sim.dustBirthRate = 2000.0f;
  sim.debrisBirthRate = 200.0f;
  sim.cloudBirthRate = 1000.0f;
  return sim;
}

GridSettings SmallGrid() {
  GridSettings grid = DefaultGridSettings();
  grid.hybrid = 1;
  grid.gridRes = 16;
  grid.pressureIters = 2;
  return grid;
}

std::string OpLabel(Op op, uint64_t j) { return std::string(cpurt::OpName(op)) + " #" + std::to_string(j); }

TEST(FailurePaths, CreationReportsEachGuardedCallAndLeavesNothing) {
  const SimSettings sim = SmallSim();
  const GridSettings grid = SmallGrid();
  const Expectation expect = [](Op op, uint64_t j) -> std::string {
    switch (op) {
      case Op::Malloc: return j <= 3 ? "particles" : (j <= 6 ? "scratch" : "turbulence");
      case Op::Malloc3DArray: return "turbulence array";
      case Op::Memcpy3D: return "turbulence copy";
      case Op::CreateTextureObject: return "turbulence texture";
      default: return "";  // kernel launches, the temporary free and the closing synchronisation
    }
  };
  GpuSim* counted = nullptr;
  const auto counts = CountCalls([&] {
    std::string err;
    counted = CreateGpuSim(sim, grid, err);
  });
  DestroyGpuSim(counted);
  ASSERT_FALSE(counts.empty());
  for (const auto& [op, n] : counts) {
    for (uint64_t j = 1; j <= n; ++j) {
      const std::string label = OpLabel(op, j);
      cpurt::Reset();
      const cpurt::LiveAllocations base = cpurt::Live();
      cpurt::FailNthCall(op, j, kInjected);
      std::string err;
      GpuSim* ctx = CreateGpuSim(sim, grid, err);
      const std::string what = expect(op, j);
      if (what.empty()) {
        ASSERT_NE(ctx, nullptr) << label;
        EXPECT_TRUE(err.empty()) << label << ": " << err;
        // The ignored failure stays the runtime's last error until the next step reports it.
        EXPECT_FALSE(StepGpuSim(ctx, DefaultVortexParams(), sim, DefaultGridSettings(), kFrame, err)) << label;
        EXPECT_EQ(err, Expected("step kernels")) << label;
      } else {
        EXPECT_EQ(ctx, nullptr) << label;
        EXPECT_EQ(err, Expected(what)) << label;
        EXPECT_EQ(cudaGetLastError(), cudaSuccess) << label << ": the check must clear the last error";
      }
      DestroyGpuSim(ctx);
      cudaGetLastError();
      ExpectNoLeak(base, op, label);
    }
  }
}

// Runs `body` (which must succeed when nothing fails) with each of its runtime calls failing in turn on
// one shared context; `prepare` returns the context to the same state before each trial.
void WalkFailures(GpuSim* ctx, const std::function<void()>& prepare,
                  const std::function<bool(std::string&)>& body, const Expectation& expect) {
  prepare();
  const auto counts = CountCalls([&] {
    std::string err;
    EXPECT_TRUE(body(err)) << err;
  });
  ASSERT_FALSE(counts.empty());
  for (const auto& [op, n] : counts) {
    for (uint64_t j = 1; j <= n; ++j) {
      const std::string label = OpLabel(op, j);
      prepare();
      cpurt::Reset();
      cpurt::FailNthCall(op, j, kInjected);
      std::string err;
      const bool ok = body(err);
      const std::string what = expect(op, j);
      if (what.empty()) {
        EXPECT_TRUE(ok) << label << ": " << err;
      } else {
        EXPECT_FALSE(ok) << label;
        EXPECT_EQ(err, Expected(what)) << label;
      }
      EXPECT_EQ(cudaGetLastError(), what.empty() ? kInjected : cudaSuccess) << label;
      cpurt::Reset();
    }
  }
  (void)ctx;
}

class FailureWalk : public ::testing::Test {
 protected:
  SimSettings sim = SmallSim();
  GridSettings grid = SmallGrid();
  gale::VortexParams vp = DefaultVortexParams();
  GpuSim* ctx = nullptr;
  cpurt::LiveAllocations base{};
  std::vector<Op> failedFrees;

  void SetUp() override {
    cpurt::Reset();
    base = cpurt::Live();
    std::string err;
    ctx = CreateGpuSim(sim, grid, err);
    ASSERT_NE(ctx, nullptr) << err;
  }
  void TearDown() override {
    cpurt::Reset();
    DestroyGpuSim(ctx);
    cudaGetLastError();
  }
  void StepOnce() {
    std::string err;
    ASSERT_TRUE(StepGpuSim(ctx, vp, sim, grid, kFrame, err)) << err;
  }
};

TEST_F(FailureWalk, StepReportsGridAllocationSynchronisationAndPendingErrors) {
  const gale::Burst burst{{10, 0, 20}, {2, 2, 2}, 40.0f, 0x808080u};
  const uint64_t buffersBefore = cpurt::Live().deviceBuffers;
  size_t leakedFrees = 0;
  WalkFailures(
      ctx,
      [&] {
        // Every trial is a first hybrid step with a burst queued: no grid yet, nothing placed.
        cpurt::Reset();
        ReleaseGrid(ctx);
        ResetGpuSim(ctx);
        QueueBursts(ctx, &burst, 1);
        leakedFrees = cpurt::Live().deviceBuffers - buffersBefore;
      },
      [&](std::string& err) {
        const bool ok = StepGpuSim(ctx, vp, sim, grid, kFrame, err);
        if (!ok && err.rfind("grid:", 0) == 0) {
          EXPECT_FALSE(ctx->gridAllocated);  // a failed placement releases every grid array
          EXPECT_EQ(ctx->u, nullptr);
        }
        return ok;
      },
      [](Op op, uint64_t j) -> std::string {
        if (op == Op::Malloc) return j <= 13 ? "grid" : "step kernels";  // then the two burst buffers
        if (op == Op::DeviceSynchronize) return "step";
        return "step kernels";  // launches, zero fills, burst copies and frees, counter copies
      });
  (void)leakedFrees;
  // Two frees failed in the walk (one per burst buffer); their buffers stay live and counted.
  DestroyGpuSim(ctx);
  ctx = nullptr;
  const cpurt::LiveAllocations now = cpurt::Live();
  EXPECT_EQ(now.deviceBuffers, base.deviceBuffers + 2);
  EXPECT_EQ(now.arrays, base.arrays);
  EXPECT_EQ(now.textures, base.textures);
}

TEST_F(FailureWalk, StepWithoutGridAndRepeatedFailuresKeepStatistics) {
  grid.hybrid = 0;
  StepOnce();
  const GpuSimStats before = GetGpuSimStats(ctx);
  cpurt::FailNthCall(Op::DeviceSynchronize, 1, cudaErrorLaunchFailure);
  std::string err;
  vp.time = 5.0f;
  EXPECT_FALSE(StepGpuSim(ctx, vp, sim, grid, kFrame, err));
  EXPECT_EQ(err, std::string("step: ") + cudaGetErrorString(cudaErrorLaunchFailure));
  // A failed synchronisation leaves the statistics of the last good step.
  EXPECT_EQ(GetGpuSimStats(ctx).time, before.time);
  EXPECT_EQ(GetGpuSimStats(ctx).stepMs, before.stepMs);
  cpurt::Reset();
  EXPECT_TRUE(StepGpuSim(ctx, vp, sim, grid, kFrame, err)) << err;
  EXPECT_EQ(GetGpuSimStats(ctx).time, 5.0f);
}

TEST_F(FailureWalk, PlaceGridReportsEachOfItsThirteenArrays) {
  WalkFailures(
      ctx, [&] { ReleaseGrid(ctx); }, [&](std::string& err) { return PlaceGrid(ctx, vp, grid, err); },
      [](Op op, uint64_t) -> std::string { return op == Op::Malloc ? "grid" : ""; });
  ReleaseGrid(ctx);
  DestroyGpuSim(ctx);
  ctx = nullptr;
  ExpectNoLeak(base, Op::Count_, "place grid");
}

TEST_F(FailureWalk, UploadReportsArrayCopyAndTexture) {
  const std::vector<float> heights(32 * 16, 3.0f);
  const HeightFieldDesc desc{32, 16, -100, -50, 5, heights.data()};
  for (bool replacing : {false, true}) {
    size_t freeFailures = 0;
    WalkFailures(
        ctx,
        [&] {
          std::string err;
          const HeightFieldDesc none{0, 0, 0, 0, 1, nullptr};
          UploadHeightField(ctx, replacing ? desc : none, err);
        },
        [&](std::string& err) {
          const bool ok = UploadHeightField(ctx, desc, err);
          EXPECT_EQ(ctx->hf.active, ok ? 1 : 0);
          return ok;
        },
        [&](Op op, uint64_t) -> std::string {
          switch (op) {
            case Op::MallocArray: return "height field";
            case Op::Memcpy2DToArray: return "height field copy";
            case Op::CreateTextureObject: return "height texture";
            default:
              freeFailures += op == Op::FreeArray || op == Op::DestroyTextureObject;
              return "";  // dropping the old field is not tested
          }
        });
    EXPECT_EQ(freeFailures, replacing ? 2u : 0u);
  }
  DestroyGpuSim(ctx);
  ctx = nullptr;
  const cpurt::LiveAllocations now = cpurt::Live();
  EXPECT_EQ(now.deviceBuffers, base.deviceBuffers);
  EXPECT_EQ(now.arrays, base.arrays + 1);      // the old array whose free failed
  EXPECT_EQ(now.textures, base.textures + 1);  // the old texture whose destruction failed
}

TEST_F(FailureWalk, ReadBacksReportEachCopyAndKeepCountsAtZero) {
  StepOnce();
  StepOnce();
  ASSERT_GT(GetGpuSimStats(ctx).liveDust, 0);
  ViewSettings view = DefaultViewSettings();
  view.maxPoints = 4096;
  std::vector<float> xyz(3 * 4096);
  std::vector<uint32_t> colours(4096);
  WalkFailures(
      ctx,
      [&] {
        // Drop the view buffers so every trial allocates them again.
        cudaFree(ctx->viewXyz);
        cudaFree(ctx->viewColour);
        ctx->viewXyz = nullptr;
        ctx->viewColour = nullptr;
        ctx->viewCapacity = 0;
      },
      [&](std::string& err) {
        int32_t n = -1;
        const bool ok = FetchView(ctx, view, xyz.data(), colours.data(), n, err);
        if (!ok) {
          EXPECT_EQ(n, 0);
        }
        return ok;
      },
      [](Op op, uint64_t j) -> std::string {
        if (op == Op::Malloc) return "view";
        if (op == Op::Memcpy) return j == 1 ? "view count" : (j == 2 ? "view xyz" : "view col");
        return "";  // the counter reset and the launch are not tested here
      });

  std::vector<float> pos(3 * 2048);
  WalkFailures(
      ctx, [] {},
      [&](std::string& err) {
        int32_t n = -1;
        const bool ok = FetchParticles(ctx, pos.data(), nullptr, nullptr, nullptr, nullptr, n, err);
        if (!ok) {
          EXPECT_EQ(n, 0);
        }
        return ok;
      },
      [](Op op, uint64_t) -> std::string { return op == Op::Memcpy ? "fetch" : ""; });

  std::vector<float> volume(64 * 64 * 64);
  int32_t nx, ny, nz;
  float ox, oy, oz, cell;
  std::string err;
  ASSERT_TRUE(SplatDensity(ctx, vp, 16, nullptr, nx, ny, nz, ox, oy, oz, cell, err));
  const auto dropDensity = [&] {
    cudaFree(ctx->densityBuffer);
    ctx->densityBuffer = nullptr;
    ctx->densityCapacity = 0;
  };
  WalkFailures(
      ctx, dropDensity,
      [&](std::string& e) { return SplatDensity(ctx, vp, 16, volume.data(), nx, ny, nz, ox, oy, oz, cell, e); },
      [](Op op, uint64_t) -> std::string {
        switch (op) {
          case Op::Malloc: return "density";
          case Op::DeviceSynchronize: return "density splat";
          case Op::Memcpy: return "density copy";
          default: return "";
        }
      });
  WalkFailures(
      ctx, dropDensity,
      [&](std::string& e) { return SplatDensityBox(ctx, -50, -50, 0, 20, 20, 20, 5.0f, volume.data(), e); },
      [](Op op, uint64_t) -> std::string {
        switch (op) {
          case Op::Malloc: return "density box";
          case Op::DeviceSynchronize: return "density box splat";
          case Op::Memcpy: return "density box copy";
          default: return "";
        }
      });
  DestroyGpuSim(ctx);
  ctx = nullptr;
  ExpectNoLeak(base, Op::Count_, "read-back");
}

TEST(LargeSizes, RingOf150MillionSlotsIsSizedIn64Bits) {
  // 150,000,000 slots: 2.4 GB per float4 array, 5.4 GB for the ring. With the device exactly that large
  // the three ring arrays fit and the first scratch counter does not; one byte less and the third ring
  // array fails. Nothing is touched, so nothing is really allocated.
  const uint64_t slots = 150000000;
  SimSettings sim = DefaultSimSettings();
  sim.maxParticles = static_cast<int32_t>(slots);
  struct Case {
    uint64_t limit;
    uint64_t mallocs;
    const char* what;
  };
  for (const Case c : {Case{slots * 36, 4, "scratch"}, Case{slots * 36 - 1, 3, "particles"},
                       Case{slots * 16 - 1, 1, "particles"}}) {
    cpurt::Reset();
    const cpurt::LiveAllocations base = cpurt::Live();
    cpurt::SetAllocationLimit(c.limit + base.deviceBytes + base.arrayBytes);
    std::string err;
    GpuSim* ctx = CreateGpuSim(sim, DefaultGridSettings(), err);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(err, std::string(c.what) + ": " + cudaGetErrorString(cudaErrorMemoryAllocation)) << c.limit;
    EXPECT_EQ(cpurt::CallCount(Op::Malloc), c.mallocs) << c.limit;
    ExpectNoLeak(base, Op::Count_, "ring");
    cpurt::Reset();
  }
}

TEST(LargeSizes, LargestGridIsSizedIn64Bits) {
  // 384 x 384 x 512 cells: 302 MB per field, 3.9 GB for all thirteen. The zero fills are made to fail so
  // no page is touched; with the device exactly that large every array fits, one byte less and the last
  // one fails.
  SimSettings sim = DefaultSimSettings();
  sim.maxParticles = 1024;
  std::string err;
  GpuSim* ctx = CreateGpuSim(sim, DefaultGridSettings(), err);
  ASSERT_NE(ctx, nullptr) << err;
  GridSettings grid = DefaultGridSettings();
  grid.hybrid = 1;
  grid.gridRes = 384;
  grid.domainSize = 3840.0f;  // 10 m cells
  gale::VortexParams vp = DefaultVortexParams();
  vp.cloudBase = 5000.0f;  // ceil(6250 / 10) = 625 layers, held at 512
  const uint64_t field = uint64_t(384) * 384 * 512 * 4;
  for (const uint64_t extra : {uint64_t(0), uint64_t(1)}) {
    cpurt::Reset();
    const cpurt::LiveAllocations base = cpurt::Live();
    cpurt::SetAllocationLimit(base.deviceBytes + base.arrayBytes + 13 * field - extra);
    cpurt::FailNthCall(Op::Memset, 1, cudaErrorInvalidValue, true);
    const bool ok = PlaceGrid(ctx, vp, grid, err);
    EXPECT_EQ(cpurt::CallCount(Op::Malloc), 13u);
    if (extra == 0) {
      ASSERT_TRUE(ok) << err;
      EXPECT_EQ(ctx->dom.nz, 512);
      EXPECT_EQ(GetGpuSimStats(ctx).gridCells, 384 * 384 * 512);
      EXPECT_EQ(cpurt::Live().deviceBytes - base.deviceBytes, 13 * field);
      ReleaseGrid(ctx);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(err, std::string("grid: ") + cudaGetErrorString(cudaErrorMemoryAllocation));
      EXPECT_EQ(ctx->u, nullptr);
    }
    cpurt::Reset();
    cudaGetLastError();
    EXPECT_EQ(cpurt::Live().deviceBytes, base.deviceBytes);
  }
  DestroyGpuSim(ctx);
}

}  // namespace
