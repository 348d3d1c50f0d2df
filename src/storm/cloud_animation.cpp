// Turns, places and lights the cached storm-cloud points for one frame, split over worker threads.
#include "storm/cloud_animation.h"

#include "gpu/records.h"
#include "gpu/wind.h"
#include "sim/sim_records.h"
#include "storm/worker_threads.h"
#include "storm/scalar.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Linear channel to a byte through the soft tone curve v / (v + 1/0.42).
inline uint32_t ToneByte(float v) {
  // This maps v to v / (v + 1/0.42). For example, v = 1 gives about 0.296, which becomes byte 75.
  const float t = 0.42f * v / (0.42f * v + 1.0f);
  const float c = MinF(MaxF(t, 0.0f), 1.0f);  // NaN -> 0
  return static_cast<uint32_t>(255.0f * c + 0.5f);
}

struct AnimateContext {
  const gale::VortexParams* vp;
  float spin;
  float cx, cy;
  const StormCloudCache* cache;
  const std::vector<FlashLight>* lights;
  float* positions;
  uint32_t* colours;
  int64_t count;
  int threads;
};

void AnimateStormCloudSlice(const AnimateContext& ctx, int k) {
  // Slice k covers the indices from k·count/threads up to (k+1)·count/threads. With count 10 and 3
  // threads, the slices are 0–3, 3–6 and 6–10. Each point is written by exactly one thread.
  const int64_t first = static_cast<int64_t>(k) * ctx.count / ctx.threads;
  const int64_t end = static_cast<int64_t>(k + 1) * ctx.count / ctx.threads;
  const float* src = ctx.cache->positions.data();
  const float* col = ctx.cache->colours.data();
  const float time = ctx.vp->time;
  const std::vector<FlashLight>& lights = *ctx.lights;
  for (int64_t i = first; i < end; ++i) {
    const float x = src[3 * i], y = src[3 * i + 1], z = src[3 * i + 2];
    // Each point turns through its cached radius's angular velocity times the time. It is rotated
    // about the local origin, then shifted to the axis centre, and z is left unchanged.
    const float a = StormAngularVelocity(*ctx.vp, std::sqrt(x * x + y * y), ctx.spin) * time;
    const float ca = std::cos(a), sa = std::sin(a);
    const float xw = ca * x - sa * y + ctx.cx;
    const float yw = sa * x + ca * y + ctx.cy;
    float r = col[3 * i], g = col[3 * i + 1], b = col[3 * i + 2];
    for (const FlashLight& L : lights) {
      const float dx = xw - L.position[0], dy = yw - L.position[1], dz = z - L.position[2];
      const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
      // The flash light falls off exponentially over 260 m and also halves at d = 260 m. At d = 0
      // the contribution is 30 × intensity, added with a bluish bias.
      const float c = std::exp(-d / 260.0f) * 30.0f * L.intensity / (d * d / 67600.0f + 1.0f);
      r += 0.85f * c;
      g += 0.9f * c;
      b += c;
    }
    ctx.positions[3 * i] = xw;
    ctx.positions[3 * i + 1] = yw;
    ctx.positions[3 * i + 2] = z;
    ctx.colours[i] = (3u << 24) | (ToneByte(b) << 16) | (ToneByte(g) << 8) | ToneByte(r);
  }
}

}  // namespace

float StormAngularVelocity(const gale::VortexParams& vp, float r, float spin) {
  // The core term decays over four core radii. The meso term q·e^(1−q) peaks at q = 1, where it
  // equals mesoWind. Dividing by max(r, 5) turns speed into angular velocity without blowing up at
  // the axis.
  const float core = std::exp(-r / (4.0f * vp.coreRadius)) * 0.15f * vp.maxWind;
  const float q = r / MaxF(vp.mesoRadius, 1.0f);
  const float meso = std::exp(1.0f - q) * q * vp.mesoWind;
  const float sign = vp.spinSign < 0 ? -1.0f : 1.0f;
  return sign * spin * (core + meso) / MaxF(r, 5.0f);
}

void AnimateStormCloud(const gale::VortexParams& vp, const StormSettings& storm, const StormCloudCache& cache,
                       const std::vector<FlashLight>& lights, std::vector<float>& positions,
                       std::vector<uint32_t>& colours) {
  // Only points present in both arrays are animated.
  const int64_t n = static_cast<int64_t>(std::min(cache.positions.size(), cache.colours.size()) / 3);
  try {
    positions.resize(static_cast<size_t>(3 * n));
    colours.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    positions.clear();
    colours.clear();
    return;
  }
  if (n == 0) return;
  float cx = 0.0f, cy = 0.0f;
  gale::AxisCentre(vp, vp.cloudBase, &cx, &cy);
  // Small clouds are not worth a thread start per share.
  const int threads = static_cast<int>(std::clamp<int64_t>(n / 2048, 1, std::max(1, StormWorkerCount())));
  const AnimateContext ctx{&vp, storm.stormSpin, cx, cy, &cache, &lights, positions.data(), colours.data(), n,
                           threads};
  RunOnStormWorkers(threads, [&ctx](int k) { AnimateStormCloudSlice(ctx, k); });
}
