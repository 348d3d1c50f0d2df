// The storm-cloud density model: weather map, height profile, tower cells, noise shaping, erosion
// and the curl advection of the sample point.
#include "storm/cloud_model.h"

#include "storm/cloud_tables.h"
#include "storm/cloud_towers.h"
#include "storm/noise.h"
#include "storm/scalar.h"

#include <algorithm>
#include <cmath>

namespace {

// The cumulonimbus model's constants (not settings).
constexpr float kTowerGridFactor = 6.0f;
constexpr float kTowerRadiusFactor = 5.5f;

inline uint32_t Seed(int32_t seed, uint32_t offset) { return static_cast<uint32_t>(seed) + offset; }

// The offsets of the settings' seed that the model's noises take; a build's tables take the same.
constexpr uint32_t kWeatherCoverageSeed = 991u, kWeatherHeightSeed = 1777u;
constexpr uint32_t kWarpSeed = 53u, kTowerBillowSeed = 2741u, kShapeBillowSeed = 911u;

// The curl advection's octaves: each one's seed, and the frequency step between them.
inline uint32_t AdvectionSeed(int32_t seed, int octave) {
  return Seed(seed, 211u + 106u * static_cast<uint32_t>(octave));
}
constexpr float kAdvectionLacunarity = 2.03f;

// What the tower field takes from the settings alone, the same for every tower and every point.
struct TowerLayout {
  float cell;           // the tower grid's cell (metres)
  float top;            // the towers' relative top
  float P;              // the towers' radius (metres)
  float A;              // the anvil's spread
  float boundR;         // how far from a tower's centre, in units of its W, a point can still count
  float presenceScale;  // the coverage's share in whether a cell has a tower
  float Pb;             // the scale of the billow offset (metres)
};

TowerLayout TowerLayoutOf(const StormCloudSettings& s) {
  TowerLayout L;
  L.cell = MaxF(s.puffCellSize, 1.0f) * kTowerGridFactor;
  L.top = MaxF(s.puffTop, 0.05f) * 0.8f + 0.45f;
  L.P = MaxF(s.puffRadius, 1.0f) * kTowerRadiusFactor;
  L.A = s.anvil * 1.6f + 0.9f;
  L.boundR = MaxF(1.35f * L.A + 0.3f, 1.0f);
  L.presenceScale = Clamp01(4.0f * s.coverage);
  L.Pb = MaxF(0.22f * L.P, MaxF(s.billowScale, 0.05f) * MaxF(s.noiseScale, 1.0f) * 0.6f);
  return L;
}

// One thread's weather memo. Slot 0 of an untouched table has tag 0, which no real tag equals.
struct WeatherSlot {
  uint64_t key;
  uint32_t tag;
  float value;
};
constexpr int kWeatherSlots = 2048;

// Plain data: a thread's table starts zeroed with no constructor to run, and is filled on first use.
struct WeatherTable {
  WeatherSlot slots[kWeatherSlots];
  bool initialised;
};

thread_local WeatherTable weatherTable;

// True when the tower's signed distance at the point is certainly too large to contribute, so that
// its sphere stack need not be formed. Every sphere centre of a stack lies within 0.714 of the axis
// (reach 1.4 x 0.55 x 0.78 plus jitter 0.08 on each side) and between -0.025 and 0.885 of the
// height, with a radius of at most 0.936; each smooth minimum of the stack lowers the smallest
// sphere distance by less than its k of 0.22 in all, and the anvil's by at most 0.35 / 4. A tower
// contributes only below `reach` (0, or how far the billow may still pull it in); 0.05 covers rounding.
bool TowerCannotContribute(float across, float along, float up, float height, bool anvil, float da, float reach) {
  const float eh = MaxF(std::sqrt(across * across + along * along) - 0.714f, 0.0f);
  const float ev = MaxF(MaxF(-0.025f * height - up, up - 0.885f * height), 0.0f);
  float bound = std::sqrt(eh * eh + ev * ev) - 0.936f - 0.22f;
  if (anvil) bound = MinF(bound, da) - 0.35f / 4.0f;
  return bound >= reach + 0.05f;  // NaN never skips
}

// What places the tower of cell c under layout L, before the sample point is known.
TowerFrame TowerFrameOf(const TowerCell& c, const TowerLayout& L) {
  TowerFrame f;
  f.present = !(c.presence > (0.92f * Clamp01(c.weather) + 0.08f) * L.presenceScale);
  f.X0 = (static_cast<float>(c.cx) + 0.5f + 0.8f * c.jx) * L.cell;
  f.Y0 = (static_cast<float>(c.cy) + 0.5f + 0.8f * c.jy) * L.cell;
  f.sizeP = c.size * L.P;
  f.W0 = 0.7f * L.cell / MaxF(1.35f * L.A + 0.2f, 1.6f * c.stretch);
  f.htBase = (0.42f * c.heightDraw + 0.58f) * Clamp01(L.top);
  // The tower's centre strays at most 0.35 cell from the foot, and a point counts only within boundR
  // of the centre in units of at most stretch x W0; widened for rounding.
  const float reach = (0.35f * L.cell + L.boundR * c.stretch * f.W0) * 1.001f + 1.0f;
  f.reach2 = reach * reach;
  return f;
}

// What the billow offset of one evaluation can do to a tower's distance, known before the offset is:
// BillowNoise lies in [0, 1], so bo / W lies within [-0.55, 0.45] x scale / W, with scale =
// Pb x 0.9 x min(billow, 1). The bounds are widened a little to stay on the safe side of rounding.
struct BillowReach {
  float inward;   // bo / W <= inward / W: a distance above it stays above 0
  float outward;  // bo / W >= -outward / W
};

BillowReach BillowReachOf(float Pb, float billow) {
  const float scale = Pb * 0.9f * MinF(billow, 1.0f);
  return {0.4501f * scale, 0.5501f * scale};
}

// How far the curl advection of CloudDensityLayered can move a point in z: each component of a curl
// vector lies in [-2, 2] (differences of differences of noise in [0, 1]), summed over n octaves with
// amplitudes gain^i, times G and the vertical factor; widened a little for rounding. NaN settings give
// NaN, which never lets a point be skipped.
float AdvectionReach(float G, int n, const StormCloudSettings& s) {
  float sum = 0.0f, am = 1.0f;
  for (int i = 0; i < n; ++i) {
    sum += std::fabs(am);
    am *= s.curlAdvectionGain;
  }
  return std::fabs(G) * 2.0f * sum * std::fabs(s.curlAdvectionVertical) * 1.001f;
}

// True when z moved by at most dz lies below the cloud base, or above the base plus the thickest the
// weather can make the cloud, so that CloudDensity is 0 there whatever the advection and the weather
// (its height factor is at most 1 + 0.55 x weatherHeight x weatherStrength, both clamped to [0, 1]).
// The slack keeps rounding on the safe side; NaN never skips.
bool OutsideTheLayer(float z, float dz, const StormCloudSettings& s) {
  const float top = MaxF(s.thickness, 1.0f) * (1.0f + 0.55f * Clamp01(s.weatherHeight) * Clamp01(s.weatherStrength));
  const float slack = 1e-4f * (std::fabs(z) + std::fabs(s.bottomZ) + dz) + 1e-3f;
  return z + dz + slack < s.bottomZ || z - dz - slack - s.bottomZ > top * 1.001f;
}

// The most density a point can reach once its weight l (the height profile times the tower field) is
// known and R is known to be at least Rmin: the share (l - R) / max(1 - R, 0.05) falls as R grows (l
// is at most 1), the sharpening and the scale keep the order, and the detail erosion only lowers the
// share; the early returns give 0. Widened a little for rounding. Infinite for a scale that is not a
// non-negative number, which never lets a point be skipped.
float DensityCeiling(float l, float Rmin, const StormCloudSettings& s) {
  if (!(s.densityScale >= 0.0f)) return INFINITY;
  float g = MaxF((l - Rmin) / MaxF(1.0f - Rmin, 0.05f), 0.0f);
  g = MinF(g * 1.001f + 1e-6f, 1.0f);
  if (s.sharpen > 0.0f && s.sharpen < 1.0f) g = MinF(g / s.sharpen, 1.0f);
  return g * s.densityScale;
}

// The tower field's result once best reaches 0.42: S(clamp01(best / 0.42)) is then exactly 1, and
// no later tower can change it.
constexpr float kTowerFieldSaturation = 0.42f;

}  // namespace

float StormCloudSettings::CurlAdvectionBound() const {
  if (!(curlAdvection > 0.0f)) return 0.0f;
  const int n = std::clamp(curlAdvectionOctaves, 1, 5);
  const float g = curlAdvectionGain;
  float series = 0.0f, p = 1.0f;
  for (int i = 0; i < n; ++i) {
    series += p;
    p *= g;
  }
  const float b = curlAdvection * MaxF(curlAdvectionScale, 1.0f) * 1.5f * series *
                  MaxF(curlAdvectionVertical, 1.0f);
  return MinF(b, 600.0f);
}

float StormCloudSettings::TopZ() const { return bottomZ + MaxF(thickness, 1.0f) * (1.0f + weatherHeight); }

CloudWeather SampleWeather(float x, float y, const StormCloudSettings& s, const CloudNoiseTables* tables) {
  const float scale = MaxF(s.weatherScale, 1.0f);
  const float xs = x / scale, ys = y / scale;
  const float c = Clamp01(s.weatherStrength);
  const float g = FbmNoise2(xs, ys, 0.37f, Seed(s.seed, kWeatherCoverageSeed), tables ? &tables->weatherCoverage : nullptr);
  const float h = FbmNoise2(0.6f * xs + 11.0f, 0.6f * ys - 7.0f, 5.1f, Seed(s.seed, kWeatherHeightSeed),
                            tables ? &tables->weatherHeight : nullptr);
  return {1.0f + (1.6f * g - 1.0f) * c, 1.0f + (h - 0.45f) * Clamp01(s.weatherHeight) * c};
}

uint32_t CloudWeatherTag(const StormCloudSettings& s) {
  const uint32_t words[4] = {FloatBits(s.weatherStrength), FloatBits(s.weatherScale), FloatBits(s.puffCellSize),
                             static_cast<uint32_t>(s.seed)};
  uint32_t h = 0x811C9DC5u;
  for (uint32_t w : words) {
    h ^= w;
    h *= 16777619u;
  }
  return h == 0 ? 1u : h;
}

float CachedCellWeather(int32_t cx, int32_t cy, const StormCloudSettings& s, uint32_t tag) {
  WeatherTable& table = weatherTable;
  if (!table.initialised) {
    for (WeatherSlot& slot : table.slots) slot = {0, 0, 1.0f};
    table.initialised = true;
  }
  const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32) |
                       static_cast<uint64_t>(static_cast<uint32_t>(cy));
  const uint64_t m = key * 0x9E3779B97F4A7C15ull;
  WeatherSlot& slot = table.slots[(m ^ (m >> 31)) & (kWeatherSlots - 1)];
  if (slot.key == key && slot.tag == tag) return slot.value;
  const float cell = MaxF(s.puffCellSize, 1.0f);
  const float value =
      SampleWeather((static_cast<float>(cx) + 0.5f) * cell, (static_cast<float>(cy) + 0.5f) * cell, s).coverage;
  slot = {key, tag, value};
  return value;
}

float CloudHeightProfile(float hn) {
  const float hc = Clamp01(hn);
  const float g = Clamp01(26.0f * hc);
  const float q = Clamp01(8.0f * (1.0f - hc));
  const float m = Clamp01(3.6f * (hc - 0.62f));
  const float r = Clamp01(7.0f * (hc - 0.86f));
  const float sq = Smooth(q);
  return Clamp01(Smooth(g) * (sq + (1.0f - sq) * 0.85f * Smooth(m) * (1.0f - Smooth(r))));
}

float CloudCellPuffs(float x, float y, float hn, const StormCloudSettings& s, float Th, const CloudNoiseTables* tables) {
  const TowerLayout L = TowerLayoutOf(s);
  const float cell = L.cell, top = L.top, P = L.P, A = L.A, boundR = L.boundR, Pb = L.Pb;
  const int32_t cx0 = FloorCell(x / cell), cy0 = FloorCell(y / cell);
  const float hc = Clamp01(hn);
  const float T = MaxF(Th, 1.0f);
  const float a = Smooth(Clamp01(1.4f * (top - hc))) * 0.45f + 0.55f +
                  Smooth(Clamp01(2.6f * (hc - 0.55f))) * s.anvil * 0.7f;
  const float sv = Smooth(hc);
  const float B = 4.0f * hn * (1.0f - hn);
  const uint32_t tag = CloudWeatherTag(s);
  const bool billow = s.billow > 0.0f;
  const BillowReach billowReach = BillowReachOf(Pb, s.billow);
  // What every tower shares at this point, worked out once (the same operations as per tower).
  const float aP = a * P;
  const float lean = 0.2f * s.tilt * MaxF(s.thickness, 1.0f) * hn;
  const float wobble = s.wobble, swellGain = 0.45f * s.wobble;
  const float maxOff = 0.35f * cell;
  float best = 0.0f;
  bool haveBillow = false;
  float bo = 0.0f;
  // The nine cells around the point, rows of y outermost.
  for (int k = 0; k < 9; ++k) {
    const int32_t cy = CellPlus(cy0, k / 3 - 1);
    const int32_t cx = CellPlus(cx0, k % 3 - 1);
    const TowerSite* site = tables ? tables->towers.Find(cx, cy) : nullptr;
    const TowerCell& c = site ? site->cell : CachedTowerCell(cx, cy, s, tag);
    const TowerFrame f = site ? site->frame : TowerFrameOf(c, L);
    if (!f.present) continue;
    const float X0 = f.X0, Y0 = f.Y0;
    if ((x - X0) * (x - X0) + (y - Y0) * (y - Y0) > f.reach2) continue;  // too far away to count
    const float Q = aP * c.size;
    float Xc = X0 + lean;
    float Yc = Y0;
    float swell = 1.0f;
    if (wobble > 0.0f) {
      const float Yw = c.w7 * B;
      Yc += (c.w5 * sv + 0.7f * Yw) * Q * wobble;
      Xc += (0.7f * c.w6 * B + c.w4 * sv) * Q * wobble;
      swell = 1.0f + swellGain * Yw;
    }
    // Keep the leaning, wandering tower near its own cell.
    const float ox0 = Xc - X0, oy0 = Yc - Y0;
    const float off = std::sqrt(ox0 * ox0 + oy0 * oy0);
    if (off > maxOff) {
      Xc = X0 + ox0 * (maxOff / off);
      Yc = Y0 + oy0 * (maxOff / off);
    }
    const float Rt = f.sizeP * swell;
    if (!(Rt > 1.0f)) continue;
    const float W = MinF(f.W0, Rt);
    const float Ht = MaxF(f.htBase * T, 1.0f);
    const float dx = x - Xc, dy = y - Yc;
    const float across = (dy * c.ox - dx * c.oy) / W;
    const float along = (dx * c.ox + dy * c.oy) / (c.stretch * W);
    const float up = T * hn / W;
    const float height = Ht / W;
    if (across * across + along * along > boundR * boundR) continue;
    float da = 0.0f;
    if (s.anvil > 0.0f) {
      const float va = (along - 0.35f * A) / A;
      const float ta = MaxF(0.07f * height, 0.25f);
      const float za = (up - 0.93f * height) / ta;
      const float xa = across / A;
      da = (std::sqrt(xa * xa + va * va + za * za) - 1.0f) * ta;
    }
    // Below this distance the tower adds something: 0, or as far as the billow can pull it in (the
    // billow acts only below 0.45).
    const float inward = billowReach.inward / W + 1e-5f;
    if (TowerCannotContribute(across, along, up, height, s.anvil > 0.0f, da, billow ? MinF(inward, 0.45f) : 0.0f))
      continue;
    float d = 0.0f;
    if (site) {
      const int levels = TowerStackLevels(height);
      d = TowerStackDistance(site->stacks[levels], levels, across, along, up, height);
    } else {
      d = TowerStackDistance(c, across, along, up, height);
    }
    if (s.anvil > 0.0f) d = SmoothMin(d, da, 0.35f);
    if (billow && d > -0.6f && d < 0.45f) {
      // The offset's noise is needed only where its value decides the tower's share.
      if (d > inward) continue;  // above 0 whatever the offset: adds nothing
      if (d < -0.5f - billowReach.outward / W - 1e-5f) {  // below -0.5 whatever the offset: saturates
        best = 1.0f;
        break;
      }
      if (!haveBillow) {
        bo = (BillowNoise(x / Pb, y / Pb, T * hn / Pb, Seed(s.seed, kTowerBillowSeed), tables ? &tables->towerBillow : nullptr) - 0.55f) * Pb * 0.9f *
             MinF(s.billow, 1.0f);
        haveBillow = true;
      }
      d -= bo / W;
    }
    best = MaxF(best, Clamp01(-2.0f * d));
    if (best >= kTowerFieldSaturation) break;
  }
  return Smooth(Clamp01(best / 0.42f));
}

float CloudNoiseReach(float stormRadius, const StormCloudSettings& s) {
  return 1.5f * std::fabs(stormRadius) + 0.65f * (s.TopZ() - s.bottomZ) + s.CurlAdvectionBound();
}

CloudNoiseTables MakeCloudNoiseTables(const StormCloudSettings& s, float halfWidth) {
  constexpr int64_t kMaxCells = int64_t{1} << 20;  // per table
  CloudNoiseTables t;
  const float w = std::fabs(halfWidth);
  const float depth = s.TopZ() - s.bottomZ;
  // The weather map's coordinates.
  const float scale = MaxF(s.weatherScale, 1.0f);
  t.weatherCoverage = MakeFbmValueTables(Seed(s.seed, kWeatherCoverageSeed), {{-w / scale, -w / scale, 0.37f}, {w / scale, w / scale, 0.37f}}, kMaxCells);
  t.weatherHeight = MakeFbmValueTables(
      Seed(s.seed, kWeatherHeightSeed), {{-0.6f * w / scale + 11.0f, -0.6f * w / scale - 7.0f, 5.1f}, {0.6f * w / scale + 11.0f, 0.6f * w / scale - 7.0f, 5.1f}},
      kMaxCells);
  // The advection's, of the point before it moves.
  const float Hs = MaxF(s.curlAdvectionScale, 1.0f);
  const float pad = s.CurlAdvectionBound();
  float fr = 1.0f;
  for (int i = 0; i < kAdvectionTableOctaves; ++i) {
    const NoiseBox box{{-w * fr / Hs, -w * fr / Hs, (s.bottomZ - pad) * fr / Hs},
                       {w * fr / Hs, w * fr / Hs, (s.TopZ() + pad) * fr / Hs}};
    t.advection[i] = MakeCurlValueTables(AdvectionSeed(s.seed, i), box, kMaxCells);
    fr *= kAdvectionLacunarity;
  }
  // The curl warp's and the shaping noise's: world metres over N, the latter moved by the warp (each
  // component within 2).
  const float N = MaxF(s.noiseScale, 1.0f);
  const float warp = s.curlWarp > 0.0f ? 2.0f * 2.2f * s.curlWarp : 0.0f;
  const NoiseBox unwarped{{-w / N, -w / N, s.bottomZ / N}, {w / N, w / N, s.TopZ() / N}};
  t.warp = MakeCurlValueTables(Seed(s.seed, kWarpSeed), unwarped, kMaxCells);
  NoiseBox warped = unwarped;
  for (int a = 0; a < 3; ++a) {
    warped.lo[a] -= warp;
    warped.hi[a] += warp;
  }
  t.shape = MakeFbmValueTables(static_cast<uint32_t>(s.seed), warped, kMaxCells);
  const TowerLayout L = TowerLayoutOf(s);
  if (s.billow > 0.0f) {
    // The tower billow's: metres across over Pb, height above the base over Pb.
    const float Pb = L.Pb;
    t.towerBillow = MakeBillowCellTables(Seed(s.seed, kTowerBillowSeed), {{-w / Pb, -w / Pb, 0.0f}, {w / Pb, w / Pb, depth / Pb}}, kMaxCells);
    // The shaping billow's: the warped coordinates over R.
    const float R = MaxF(s.billowScale, 0.05f);
    NoiseBox shape = warped;
    for (int a = 0; a < 3; ++a) {
      shape.lo[a] /= R;
      shape.hi[a] /= R;
    }
    t.shapeBillow = MakeBillowCellTables(Seed(s.seed, kShapeBillowSeed), shape, kMaxCells);
  }
  t.towers = MakeTowerSites(s, L.cell, w);
  for (TowerSite& site : t.towers.sites) site.frame = TowerFrameOf(site.cell, L);
  return t;
}

float CloudDensity(float x, float y, float z, const StormCloudSettings& s, float lod, const CloudNoiseTables* tables,
                   float atLeast) {
  const CloudWeather weather = SampleWeather(x, y, s, tables);
  const float Th = MaxF(s.thickness, 1.0f) * weather.height;
  const float hn = (z - s.bottomZ) / Th;
  if (!(hn >= 0.0f && hn <= 1.0f)) return 0.0f;  // outside the cloud, or NaN
  float l = CloudHeightProfile(hn);
  if (!(l > 0.0f)) return 0.0f;
  const float c = CloudCellPuffs(x, y, hn, s, Th, tables);
  if (!(c > 0.0f)) return 0.0f;
  l *= c;
  // The fine cellular erosion of coarse sampling can raise the weight; elsewhere a point whose ceiling
  // stays below atLeast is settled.
  const bool mayStop = !(lod > 0.0f && lod < 24.0f) && atLeast > 0.0f;
  if (mayStop) {
    const float ceiling = DensityCeiling(l, 0.0f, s);
    if (ceiling < atLeast) return ceiling;
  }

  const float N = MaxF(s.noiseScale, 1.0f);
  float qx = x / N, qy = y / N, qz = z / N;
  if (s.curlWarp > 0.0f) {
    const CurlVector w = CurlNoise(qx, qy, qz, Seed(s.seed, kWarpSeed), tables ? &tables->warp : nullptr);
    const float k = 2.2f * s.curlWarp;
    qx += k * w.x;
    qy += k * w.y;
    qz += k * w.z;
  }

  // Coarser sampling drops the detail that its spacing cannot show.
  float o, bw, ew;
  const float P2 = 2.0f * lod;
  if (lod > 0.0f) {
    const float ratio = N / P2;
    o = MinF(static_cast<float>(s.octaves) + 3.0f,
                  MaxF(ratio > 1.0f ? std::log(ratio) / 0.7031f + 1.0f : 1.0f, 1.0f));
    bw = s.billow * Clamp01(N * s.billowScale * 0.25f / P2 - 0.5f);
    ew = s.erosionWeight * Clamp01(N * s.erosionScale * 0.5f / P2 - 0.5f);
  } else {
    o = static_cast<float>(s.octaves);
    bw = s.billow;
    ew = s.erosionWeight;
  }

  float n = FbmNoise(qx, qy, qz, o, static_cast<uint32_t>(s.seed), tables ? &tables->shape : nullptr);
  const float cv = Clamp01(weather.coverage * s.coverage);
  if (mayStop) {
    // The billow's r is at least -0.6 min(bw, 1), and the n it leaves falls as r grows.
    float nmax = n;
    if (bw > 0.0f) {
      const float rmin = (0.4f - 1.0f) * MinF(bw, 1.0f);
      nmax = MinF((n - rmin) / (1.0f - rmin) * 1.001f + 1e-6f, 1.0f);
    }
    const float ceiling = DensityCeiling(l, 1.8f * (1.0f - cv) * (1.0f - nmax), s);
    if (ceiling < atLeast) return ceiling;
  }
  if (bw > 0.0f) {
    const float R = MaxF(s.billowScale, 0.05f);
    float r = (0.4f - BillowNoise(qx / R, qy / R, qz / R, Seed(s.seed, kShapeBillowSeed), tables ? &tables->shapeBillow : nullptr)) * MinF(bw, 1.0f);
    r = MinF(MaxF(r, -0.92f), 0.92f);
    n = Clamp01((n - r) / (1.0f - r));
  }

  if (lod > 0.0f && lod < 24.0f) {
    const float we = MinF((24.0f - lod) / 18.0f, 1.0f);
    const float Ws = s.worleyScale;
    const float wr = Ws / P2;
    const float o2 = wr > 1.0f ? std::log(wr) / 0.70804f + 1.0f : 1.0f;
    const float v = WorleyFbm(x / Ws, y / Ws, z / Ws, MinF(o2, 6.0f), Seed(s.seed, 577u));
    l -= Clamp01(4.0f * (hn - 0.08f)) * we * s.worleyErosion * 0.3f * (v - 0.36f);
    if (!(l > 0.0f)) return 0.0f;
  }

  const float R = 1.8f * (1.0f - cv) * (1.0f - n);
  if (!(l - R > 0.0f)) return 0.0f;
  float g = MinF((l - R) / MaxF(1.0f - R, 0.05f), 1.0f);
  if (s.sharpen > 0.0f && s.sharpen < 1.0f) g = MinF(g / s.sharpen, 1.0f);

  if (mayStop && s.densityScale >= 0.0f && g * s.densityScale < atLeast) return g * s.densityScale;
  if (s.detailErosion > 0.0f && ew > 0.0f) {
    const float E = MaxF(s.erosionScale, 0.01f) * N;
    float o3 = 3.0f;
    if (lod > 0.0f && E / P2 > 1.0f) o3 = MinF(MaxF(std::log(E / P2) / 0.69315f + 1.0f, 3.0f), 6.0f);
    float a = FbmNoise(x / E, y / E, z / E, o3, Seed(s.seed, 401u));
    const float b = WorleyFbm(0.8f * x / E, 0.8f * y / E, 0.8f * z / E, o3, Seed(s.seed, 433u));
    const float m = Clamp01((hn - 0.1f) / 0.3f);
    const float strength = s.detailErosion * ew * (1.0f + 0.6f * m);
    a = a + (b - a) * m;
    g = Clamp01(g - (1.0f - g) * (1.0f - g) * strength * a);
  }
  return g * s.densityScale;
}

float CloudDensityLayered(float x, float y, float z, const StormCloudSettings& s, float lod,
                          const CloudNoiseTables* tables, float atLeast) {
  const float Hs = MaxF(s.curlAdvectionScale, 1.0f);
  const float fa = !(s.curlAdvection > 0.0f) ? 0.0f : lod <= 0.0f ? 1.0f : Clamp01(1.0f - lod / (0.8f * Hs));
  const float G = s.curlAdvection * Hs * 0.6f * fa;
  const int n = std::clamp(s.curlAdvectionOctaves, 1, 5);
  if (OutsideTheLayer(z, fa > 0.0f ? AdvectionReach(G, n, s) : 0.0f, s)) return 0.0f;
  if (fa > 0.0f) {
    float am = 1.0f, fr = 1.0f, sx = 0.0f, sy = 0.0f, sz = 0.0f;
    for (int i = 0; i < n; ++i) {
      const CurlVector v = CurlNoise(x * fr / Hs, y * fr / Hs, z * fr / Hs, AdvectionSeed(s.seed, i),
                                     tables && i < kAdvectionTableOctaves ? &tables->advection[i] : nullptr);
      sx += v.x * am;
      sy += v.y * am;
      sz += v.z * am;
      fr *= kAdvectionLacunarity;
      am *= s.curlAdvectionGain;
    }
    x += G * sx;
    y += G * sy;
    z += G * sz * s.curlAdvectionVertical;
  }
  return CloudDensity(x, y, z, s, lod, tables, atLeast);
}
