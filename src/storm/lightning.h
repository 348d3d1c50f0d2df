// Lightning strikes over time: which strikes flash at an instant, how bright, and their bolt
// segments and flash lights, with each strike's geometry kept in a process-wide cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gale {
struct VortexParams;
}
struct StormSettings;

// One straight piece of a bolt (metres).
struct BoltSegment {
  float p0[3];
  float p1[3];
  float width;      // channel width, at least 0.05
  float intensity;  // relative brightness (times the flash brightness once collected)
};

// One point light of a flash.
struct FlashLight {
  float position[3];
  float intensity;  // 1.5 at the origin, 1 or 0.35 along the main channel (times the brightness)
};

// The cached geometry of one strike: x and y relative to the funnel axis at the cloud base, z absolute.
struct Strike {
  std::vector<BoltSegment> segments;
  std::vector<FlashLight> lights;
};

// The most strikes the process-wide cache holds; a new strike arriving at a full cache empties it first.
constexpr size_t kStrikeCacheCapacity = 257;

// Empties both lists and fills them with the lightning at vp.time, in world metres. groundZ is the
// vortex base height. Safe to call from several threads at once. Never throws: a strike whose memory
// cannot be had is left out.
void CollectLightning(const gale::VortexParams& vp, const StormSettings& storm, float groundZ,
                      std::vector<BoltSegment>& segments, std::vector<FlashLight>& lights);

// The geometry of the strike with hash h, from the cache or newly built; a copy made under the lock.
Strike GetStrike(uint32_t h, const gale::VortexParams& vp, const StormSettings& storm, float groundZ);

// Cache inspection for tests and diagnostics.
size_t StrikeCacheSize();
void ClearStrikeCache();

// The timing of one slot, exposed for tests: its strike hash, start time, stroke count and the
// flash value (before the brightness factor) at time T.
struct StrikeTiming {
  uint32_t hash;
  float start;
  int strokes;
  float flash;
};
StrikeTiming LightningSlotTiming(int64_t slot, float slotSeconds, int32_t lightningSeed, float T);
