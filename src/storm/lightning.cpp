// Lightning over time: strike slots, stroke timing and flash brightness, strike placement and bolt
// geometry, and the process-wide strike cache behind one mutex.
#include "storm/lightning.h"

#include "gpu/records.h"
#include "gpu/wind.h"
#include "sim/sim_records.h"
#include "storm/bolt.h"
#include "storm/lcg.h"
#include "storm/storm_cloud.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <new>

namespace {

constexpr float kTwoPi = 6.283185307179586f;

// std::mutex has a constexpr constructor: usable from load to unload with no dynamic construction.
std::mutex strikeCacheMutex;

// Built on first use under the mutex, destroyed with its strikes at unload.
std::map<uint64_t, Strike>& StrikeCache() {
  static std::map<uint64_t, Strike> strikeCache;
  return strikeCache;
}

// MurmurHash3's 32-bit finaliser.
inline uint32_t Fmix32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return x;
}

inline uint32_t SeedState(uint32_t w) { return 0x4E61D2D2u - w * 0x787641A7u; }

// A float setting scaled and truncated toward zero, as its low 32 bits zero-extended; clamped in
// float first so that NaN and huge values convert without undefined behaviour.
inline uint64_t KeyWord(float v) {
  const float c = std::fmin(std::fmax(std::trunc(v), -2147483648.0f), 2147483520.0f);  // NaN -> lowest
  return static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(c)));
}

// Slot number of a time in slots, clamped in float (NaN gives -1, which examines nothing).
inline int64_t SlotOf(float slots) {
  const float f = std::fmin(std::fmax(std::floor(slots), -1.0f), 2147483520.0f);
  return static_cast<int64_t>(f);
}

// Placement and geometry of the strike with hash h (cloud-local x and y, absolute z).
void GenerateStrike(uint32_t h, const gale::VortexParams& vp, const StormSettings& storm, float groundZ,
                    Strike& strike) {
  uint32_t s = SeedState(h);
  const float angle = kTwoPi * LcgUnit(s);
  const float zc = vp.cloudBase + vp.baseZ;
  const float u1 = LcgDraw(s), u2 = LcgDraw(s), u3 = LcgDraw(s);
  const float r = std::sqrt(u1) * 0.7f * storm.stormRadius;
  const float origin[3] = {r * std::cos(angle), r * std::sin(angle), zc + 40.0f + 0.15f * storm.stormDepth * u2};
  const bool ground = u3 < storm.toGround;
  float target[3];
  if (ground) {
    const float u4 = LcgDraw(s), u5 = LcgDraw(s);
    target[0] = origin[0] + 400.0f * (2.0f * u4 - 1.0f);
    target[1] = origin[1] + 400.0f * (2.0f * u5 - 1.0f);
    target[2] = groundZ;
  } else {
    const float u4 = LcgDraw(s), u5 = LcgDraw(s), u6 = LcgDraw(s);
    const float a = kTwoPi * u4, d = 600.0f + 1600.0f * u5;
    target[0] = origin[0] + d * std::cos(a);
    target[1] = origin[1] + d * std::sin(a);
    target[2] = zc + (0.25f + 0.5f * u6) * storm.stormDepth;
  }

  StrikeWork work;
  BuildBolt(s, origin, ground, groundZ, target, storm.branching, storm.lightningWidth, work);
  std::vector<float> pts;
  strike.segments.reserve(4 * work.nodes.size());
  for (const LeaderNode& node : work.nodes) {
    if (node.parent < 0) continue;
    const LeaderNode& parent = work.nodes[static_cast<size_t>(node.parent)];
    const float a[3] = {parent.x, parent.y, parent.z};
    const float b[3] = {node.x, node.y, node.z};
    SubdivideBoltSegment(s, a, b, 0.22f, pts);
    for (int k = 0; k < 4; ++k) {
      BoltSegment seg;
      for (int c = 0; c < 3; ++c) {
        seg.p0[c] = pts[static_cast<size_t>(3 * k + c)];
        seg.p1[c] = pts[static_cast<size_t>(3 * k + 3 + c)];
      }
      seg.width = std::fmax(node.width, 0.05f);
      seg.intensity = node.intensity;
      strike.segments.push_back(seg);
    }
  }
  // Lights along the main channel, from the tip of the main leader up.
  const size_t k = work.mainChannel.size();
  const size_t stride = std::max<size_t>(1, k / 10);
  for (size_t j = 0; j < k && strike.lights.size() < 10; j += stride) {
    const LeaderNode& n = work.nodes[static_cast<size_t>(work.mainChannel[j])];
    strike.lights.push_back(FlashLight{{n.x, n.y, n.z}, n.z > zc - 50.0f ? 1.0f : 0.35f});
  }
  strike.lights.push_back(FlashLight{{origin[0], origin[1], origin[2]}, 1.5f});
}

}  // namespace

StrikeTiming LightningSlotTiming(int64_t slot, float c, int32_t lightningSeed, float T) {
  const uint32_t i = static_cast<uint32_t>(slot);
  const uint32_t x = (i * 0x9E3779B1u) ^ ((i << 6) + static_cast<uint32_t>(lightningSeed) * 7919u + (i >> 2) + 0x7F4A7C22u);
  StrikeTiming st{};
  st.hash = Fmix32(x);
  const uint32_t m = st.hash * 0x9E3779B1u;
  const uint32_t o = (st.hash << 6) + (st.hash >> 2);
  st.start = static_cast<float>(slot) * c + 0.8f * c * LcgUnit(SeedState(Fmix32(m ^ (o + 0x7F4ACDBCu))));
  uint32_t s = SeedState(Fmix32(m ^ (o + 0x7F557D8Au)));
  st.strokes = 2 + static_cast<int>(3.99f * LcgUnit(s));
  const float age = T - st.start;
  if (!(age >= 0.0f)) return st;  // not started (flash 0)
  float t = 0.0f, a = 1.0f, flash = 0.0f;
  for (int k = 0; k < st.strokes; ++k) {
    if (k > 0) {
      t = t + 0.035f + 0.11f * LcgDraw(s);  // the gap is drawn before the amplitude
      a = 0.45f + 0.45f * LcgDraw(s);
    }
    if (age >= t) flash += a * std::exp(-(age - t) / 0.06f);
  }
  if (age < t + 0.18f) flash += 0.12f;  // the glow until 0.18 s after the last stroke begins
  st.flash = flash;
  return st;
}

Strike GetStrike(uint32_t h, const gale::VortexParams& vp, const StormSettings& storm, float groundZ) {
  const uint64_t key = StormCloudKey(vp, storm) ^
                       (((((((static_cast<uint64_t>(h) << 8) ^ KeyWord(storm.lightningWidth * 100.0f)) << 12) ^
                           KeyWord(storm.branching * 1000.0f))
                          << 12) ^
                         KeyWord(storm.toGround * 1000.0f)));
  std::lock_guard<std::mutex> lock(strikeCacheMutex);
  std::map<uint64_t, Strike>& cache = StrikeCache();
  try {
    auto it = cache.find(key);
    if (it == cache.end()) {
      if (cache.size() >= kStrikeCacheCapacity) cache.clear();
      it = cache.emplace(key, Strike{}).first;
      try {
        GenerateStrike(h, vp, storm, groundZ, it->second);
      } catch (...) {
        cache.erase(it);  // never keep a half-built strike
        throw;
      }
    }
    return it->second;
  } catch (const std::bad_alloc&) {
    return Strike{};
  }
}

size_t StrikeCacheSize() {
  std::lock_guard<std::mutex> lock(strikeCacheMutex);
  return StrikeCache().size();
}

void ClearStrikeCache() {
  std::lock_guard<std::mutex> lock(strikeCacheMutex);
  StrikeCache().clear();
}

void CollectLightning(const gale::VortexParams& vp, const StormSettings& storm, float groundZ,
                      std::vector<BoltSegment>& segments, std::vector<FlashLight>& lights) {
  segments.clear();
  lights.clear();
  if (storm.lightning == 0 || !(storm.strikesPerMinute > 0.0f)) return;
  const float c = 60.0f / storm.strikesPerMinute;
  float cx = 0.0f, cy = 0.0f;
  gale::AxisCentre(vp, vp.cloudBase, &cx, &cy);
  const float T = vp.time;
  const int64_t last = SlotOf(T / c);
  const int64_t first = std::max<int64_t>(0, SlotOf((T - 2.0f) / c));
  for (int64_t i = first; i <= last; ++i) {
    const StrikeTiming timing = LightningSlotTiming(i, c, storm.lightningSeed, T);
    const float v = timing.flash * storm.lightningBrightness;
    if (!(v >= 0.01f)) continue;
    const Strike strike = GetStrike(timing.hash, vp, storm, groundZ);
    try {
      segments.reserve(segments.size() + strike.segments.size());
      for (BoltSegment seg : strike.segments) {
        seg.p0[0] += cx;
        seg.p0[1] += cy;
        seg.p1[0] += cx;
        seg.p1[1] += cy;
        seg.intensity *= v;
        segments.push_back(seg);
      }
      for (FlashLight light : strike.lights) {
        light.position[0] += cx;
        light.position[1] += cy;
        light.intensity *= v;
        lights.push_back(light);
      }
    } catch (const std::bad_alloc&) {
      // Out of memory: this strike is left out of the frame.
    }
  }
}
