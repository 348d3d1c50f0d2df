// Host-side arithmetic of the step and the read-back (see step_plan.h).
#include "gpu/step_plan.h"

#include "gpu/wind.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gpusim {
namespace {

// Largest float below 2^31: the top of every float-to-int32 conversion here.
constexpr float kInt32Ceiling = 2147483520.0f;
// Grid anchors stay within +-2^29 cells so that differences of two anchors fit in an int32.
constexpr float kAnchorLimit = 536870912.0f;

// fmax returns the non-NaN argument, so a NaN x comes out as lo. Every clamp below relies on this
// to turn NaN into the lower bound.
float ClampF(float x, float lo, float hi) { return std::fmin(std::fmax(x, lo), hi); }

}  // namespace

int SubstepCount(const gale::VortexParams& vp, float dt) {
  // The suction wind counts only when suction vortices exist. For example, a sum of 100 m/s at dt
  // 1/24 with a 1 m core moves about 4.17 m against a 0.5 m limit, which gives 9 substeps.
  const float s = (vp.suctionCount > 0 ? vp.suctionWind : 0.0f) + vp.updraft + vp.maxWind + vp.turbLarge +
                  vp.turbMedium;
  const float n = std::ceil(s * dt / std::fmax(0.5f, 0.25f * vp.coreRadius));
  // A NaN or infinite n clamps to 1 or 12 before the cast, so the conversion is always defined.
  return static_cast<int>(ClampF(n, 1.0f, static_cast<float>(kMaxSubsteps)));
}

float PopulationScale(const SimSettings& sim, int32_t capacity) {
  // Expected live count is rate times life, summed over the three kinds with a 1.4 margin. It is
  // computed in double so huge rates cannot overflow. Example: 5000 + 1000 live gives 8400, so a
  // ring of 8000 gets a scale of 7600 / 8400, about 0.905.
  const double e = (static_cast<double>(sim.dustBirthRate) * sim.dustLife +
                    static_cast<double>(sim.debrisBirthRate) * sim.debrisLife +
                    static_cast<double>(sim.cloudBirthRate) * sim.cloudLife) *
                   1.4;
  const double limit = 0.95 * static_cast<double>(capacity);
  // A NaN estimate fails the comparison and leaves the rates unscaled.
  return e > limit ? static_cast<float>(limit / e) : 1.0f;
}

SubstepBirths SplitBirths(const float rate[3], float subDt, float carry[3], int32_t capacity) {
  SubstepBirths b{};
  const float most = std::fmin(static_cast<float>(capacity), kInt32Ceiling);
  for (int k = 0; k < 3; ++k) {
    // Clamping before the cast keeps it defined. For example, 0.3 births per substep yields 0, 0,
    // 0, then 1 with 0.2 carried.
    const float a = ClampF(rate[k] * subDt + carry[k], 0.0f, most);
    b.count[k] = static_cast<int32_t>(a);
    carry[k] = a - static_cast<float>(b.count[k]);
    b.total += b.count[k];
  }
  return b;
}

int32_t SanitisedBurstCount(float count) { return static_cast<int32_t>(ClampF(count, 0.0f, kInt32Ceiling)); }

int64_t BurstPrefixSums(const gale::Burst* bursts, size_t n, int32_t* prefix) {
  int64_t sum = 0;
  for (size_t j = 0; j < n; ++j) {
    // Each prefix is recorded before its own burst is added. For example, counts 3.7, -2 and 5
    // give prefixes 0, 3 and 3 and a total of 8.
    prefix[j] = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
    sum += SanitisedBurstCount(bursts[j].count);
  }
  return sum;
}

GridShape ComputeGridShape(const gale::VortexParams& vp, const GridSettings& grid) {
  float side = grid.domainSize;
  // The negated test also sends NaN to the derived size.
  if (!(side > 0.0f)) {
    side = std::fmax(8.0f * vp.coreRadius, 6.0f * vp.coreRadius * (vp.flare + 1.0f)) +
           2.0f * std::sqrt(vp.leanX * vp.leanX + vp.leanY * vp.leanY);
  }
  GridShape s;
  s.n = std::min(std::max(grid.gridRes, kMinGridRes), kMaxGridRes);
  // A zero, NaN or infinite box would give cells without an inverse; hold the cell edge in a range
  // that every valid box lies in.
  s.h = ClampF(side / static_cast<float>(s.n), 1e-3f, 1e6f);
  // The layers cover 1.25 times the cloud base. A NaN result falls to kMinGridLayers.
  const float layers = std::ceil(1.25f * vp.cloudBase / s.h);
  s.nz = static_cast<int32_t>(ClampF(layers, static_cast<float>(kMinGridLayers), static_cast<float>(kMaxGridLayers)));
  return s;
}

void GridAnchor(const gale::VortexParams& vp, float h, int32_t n, int32_t* ix0, int32_t* iy0) {
  float cx = 0.0f;
  float cy = 0.0f;
  gale::AxisCentre(vp, 0.0f, &cx, &cy);
  // The axis top is the foot plus the lean, so this centres the grid halfway up the lean. With cx
  // 10, leanX 20, h 2 and n 64, ix0 becomes 10 - 32 = -22.
  const float ax = std::floor((cx + 0.5f * vp.leanX) / h);
  const float ay = std::floor((cy + 0.5f * vp.leanY) / h);
  *ix0 = static_cast<int32_t>(ClampF(ax, -kAnchorLimit, kAnchorLimit)) - n / 2;
  *iy0 = static_cast<int32_t>(ClampF(ay, -kAnchorLimit, kAnchorLimit)) - n / 2;
}

SplatBox ComputeSplatBox(const gale::VortexParams& vp, float pickupRadius, int32_t res) {
  float b = 0.5f * std::sqrt(vp.leanX * vp.leanX + vp.leanY * vp.leanY) +
            std::fmax(3.0f * vp.coreRadius * pickupRadius, 4.0f * vp.coreRadius * (vp.flare + 1.0f));
  // A zero or NaN core radius would give cells of size 0 and an unbounded layer count.
  b = ClampF(b, 0.5f, 1e7f);
  float cx = 0.0f;
  float cy = 0.0f;
  gale::AxisCentre(vp, 0.0f, &cx, &cy);
  SplatBox box;
  box.nx = std::max(res, 8);
  box.ny = box.nx;
  // The box spans 2b on each side, centred like the grid anchor.
  box.cell = 2.0f * b / static_cast<float>(box.nx);
  const float layers = std::ceil(1.15f * vp.cloudBase / box.cell);
  box.nz = static_cast<int32_t>(ClampF(layers, 8.0f, 1048576.0f));
  box.ox = cx + 0.5f * vp.leanX - b;
  box.oy = cy + 0.5f * vp.leanY - b;
  box.oz = vp.baseZ;
  return box;
}

void ViewKeepFractions(const ViewSettings& view, const int32_t live[3], int32_t maxPoints, float keep[3]) {
  float f[3];
  double expected = 0.0;
  for (int k = 0; k < 3; ++k) {
    // A NaN or negative show fraction counts as 0.
    f[k] = view.showFraction[k] > 0.0f ? std::fmin(view.showFraction[k], 1.0f) : 0.0f;
    expected += static_cast<double>(f[k]) * live[k];
  }
  // One factor scales every kind alike. For example, 2500 expected points against a budget of 2000
  // keeps 0.8 of each kind's fraction.
  const float s = expected > maxPoints ? static_cast<float>(maxPoints / expected) : 1.0f;
  for (int k = 0; k < 3; ++k) keep[k] = f[k] * s;
}

}  // namespace gpusim
