// The city scan: 27 wind samples per standing building and frame within reach, buildings shared among
// worker threads.
#include "city/city_scan.h"

#include "storm/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <math.h>

namespace {

// Buildings handed to a worker at a time: enough to keep the shared counter quiet, few enough to even
// out the work when only some buildings lie near the funnel.
constexpr size_t kBuildingsPerGrab = 16;

// Samples one building frame after frame until it breaks or the frames run out.
void ScanBuilding(CityBuilding& b, const CityScanFrame* frames, const float* reach, size_t count, float threshold,
                  CityWindFunction wind)
{
    for (size_t i = 0; i < count && !b.broken; ++i) SampleCityBuilding(b, frames[i], reach[i], threshold, wind);
}

}  // namespace

float CityScanReach(const gale::VortexParams& vp) { return fmaxf(12.0f * vp.coreRadius, vp.mesoRadius); }

void SampleCityBuilding(CityBuilding& b, const CityScanFrame& frame, float reach, float threshold,
                        CityWindFunction wind)
{
    if (b.broken) return;  // a break is decided once: later frames never sample the building again
    const gale::VortexParams& vp = frame.vortex;
    const Point3 lo = b.worldBox.pmin;
    const Point3 hi = b.worldBox.pmax;
    const Point3 c = b.worldBox.Center();
    const Point3 size = hi - lo;
    const float ox = c.x - vp.baseX;
    const float oy = c.y - vp.baseY;
    const float diagonal = sqrtf(size.x * size.x + size.y * size.y + size.z * size.z);
    if (sqrtf(ox * ox + oy * oy) > diagonal + reach) return;

    const float zs[3] = {lo.z + 1.0f, c.z, hi.z};
    const float xs[3] = {lo.x, c.x, hi.x};
    const float ys[3] = {lo.y, c.y, hi.y};
    float best = 0.0f;
    float dir[3] = {0.0f, 0.0f, 0.0f};
    for (float z : zs) {
        for (float x : xs) {
            for (float y : ys) {
                float w[3];
                wind(vp, x, y, z, w);
                const float s = sqrtf(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                if (!(s > best)) continue;  // ties (and a NaN speed) keep the earlier sample
                best = s;
                const float inv = 1.0f / fmaxf(s, 0.001f);
                for (int k = 0; k < 3; ++k) dir[k] = w[k] * inv;
            }
        }
    }
    b.peakWind = fmaxf(b.peakWind, best);
    if (best >= threshold) {
        b.broken = true;
        b.breakFrame = frame.frame;
        for (int k = 0; k < 3; ++k) b.windDir[k] = dir[k];
        b.magnitude = fmaxf(size.x * size.y, 1.0f) * best * best * 0.001f;
    }
}

void ScanCityFrames(std::vector<CityBuilding>& buildings, const CityScanFrame* frames, size_t count,
                    float threshold, CityWindFunction wind, int workers)
{
    const size_t n = buildings.size();
    if (n == 0 || count == 0) return;
    std::vector<float> reach(count);
    for (size_t i = 0; i < count; ++i) reach[i] = CityScanReach(frames[i].vortex);

    const size_t grabs = (n + kBuildingsPerGrab - 1) / kBuildingsPerGrab;
    std::atomic<size_t> nextGrab{0};
    auto work = [&](int) {
        for (size_t g = nextGrab.fetch_add(1); g < grabs; g = nextGrab.fetch_add(1)) {
            const size_t end = std::min(n, (g + 1) * kBuildingsPerGrab);
            for (size_t i = g * kBuildingsPerGrab; i < end; ++i)
                ScanBuilding(buildings[i], frames, reach.data(), count, threshold, wind);
        }
    };
    RunOnStormWorkers(static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(workers, 1)), grabs)), work);
}
