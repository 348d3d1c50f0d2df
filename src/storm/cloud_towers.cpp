// The tower cells of the storm-cloud model: the per-thread table of what each cell's hashes decide,
// and the sphere stack's signed distance from those draws.
#include "storm/cloud_towers.h"

#include "storm/lcg.h"
#include "storm/noise.h"
#include "storm/scalar.h"

#include <algorithm>
#include <cmath>

namespace {

inline uint32_t Seed(int32_t seed, uint32_t offset) { return static_cast<uint32_t>(seed) + offset; }

// Scales (a, b) to unit length, or sets it to (fa, fb) when it is too short to have a direction.
inline void NormaliseOr(float& a, float& b, float fa, float fb) {
  const float l = std::sqrt(a * a + b * b);
  if (l <= 0.0001f) {
    a = fa;
    b = fb;
  } else {
    a /= l;
    b /= l;
  }
}

// Rotates (a, b) in the (across, along) plane by the angle with cosine c and sine s.
inline void Rotate(float& a, float& b, float c, float s) {
  const float na = a * c - b * s;
  const float nb = a * s + b * c;
  a = na;
  b = nb;
}

// One thread's tower records. A cloud's samples only ever need the few cells around the storm, so
// cell (cx, cy) takes slot (cx mod 8, cy mod 8): any 8 x 8 block of cells, and with it every 3 x 3
// neighbourhood the tower field visits, shares no slot.
constexpr int kTowerSlotsPerAxis = 8;

// Plain data: a thread's table starts zeroed (every slot unfilled) with no constructor or destructor
// to run, which keeps it safe in a module that is unloaded while threads live on.
struct TowerTable {
  TowerCell slots[kTowerSlotsPerAxis * kTowerSlotsPerAxis];
};

thread_local TowerTable towerTable;

// The stack's random stream (a state per level, 15 draws each) turned into the per-sphere factors.
void FillStackDraws(TowerCell& c, uint32_t towerHash) {
  const uint32_t s0 = towerHash ^ (towerHash >> 15);
  const uint32_t s1 = Lcg(s0);
  const uint32_t s2 = Lcg(s1);
  float ea = 2.0f * LcgUnit(s2) - 1.0f, eb = 2.0f * LcgUnit(s1) - 1.0f;
  NormaliseOr(ea, eb, 0.0f, 1.0f);
  const float c120 = -0.5f, s120 = -0.8660254037844386f;  // rotation by -120 degrees
  const float c40 = 0.76604444311897804f, s40 = -0.64278760968653933f;  // rotation by -40 degrees
  // Which of the level's 15 draws each sphere takes for its reach, jitters, height and radius.
  const int reachIdx[3] = {1, 6, 11};
  const int acrossJit[3] = {3, 8, 13};
  const int alongJit[3] = {2, 7, 12};
  const int upIdx[3] = {4, 9, 14};
  const int radIdx[3] = {5, 10, 15};
  uint32_t s = s2;
  for (TowerLevelDraws& level : c.levels) {
    float t[16];
    uint32_t st = s;
    for (int k = 1; k <= 15; ++k) t[k] = LcgDraw(st);
    // Sphere 1 along e, spheres 2 and 3 turned by a further -120 degrees each.
    float da = ea, db = eb;
    for (int sph = 0; sph < 3; ++sph) {
      if (sph > 0) Rotate(da, db, c120, s120);
      level.dirAcross[sph] = da;
      level.dirAlong[sph] = db;
      level.jitterAcross[sph] = 0.16f * (t[acrossJit[sph]] - 0.5f);
      level.jitterAlong[sph] = 0.16f * (t[alongJit[sph]] - 0.5f);
      level.reach[sph] = 0.8f * t[reachIdx[sph]] + 0.6f;
      level.upJitter[sph] = 0.05f * (t[upIdx[sph]] - 0.5f);
      level.radius[sph] = 0.4f * t[radIdx[sph]] + 0.8f;
    }
    Rotate(ea, eb, c40, s40);
    s = st;  // the 15th successor
  }
}

void FillTowerCell(TowerCell& c, int32_t cx, int32_t cy, const StormCloudSettings& s, uint32_t tag) {
  const uint32_t seedH = Seed(s.seed, 11u), seedW = Seed(s.seed, 313u), seedO = Seed(s.seed, 517u);
  c.cx = cx;
  c.cy = cy;
  c.presence = HashToUnit(LatticeHash(seedH, cx, cy, 3));
  c.weather = CachedCellWeather(cx, cy, s, tag);
  c.jx = HashToUnit(LatticeHash(seedH, cx, cy, 0)) - 0.5f;
  c.jy = HashToUnit(LatticeHash(seedH, cx, cy, 1)) - 0.5f;
  c.size = 0.9f * HashToUnit(LatticeHash(seedH, cx, cy, 2)) + 0.55f;
  c.w4 = 2.0f * HashToUnit(LatticeHash(seedW, cx, cy, 4)) - 1.0f;
  c.w5 = 2.0f * HashToUnit(LatticeHash(seedW, cx, cy, 5)) - 1.0f;
  c.w6 = 2.0f * HashToUnit(LatticeHash(seedW, cx, cy, 6)) - 1.0f;
  c.w7 = 2.0f * HashToUnit(LatticeHash(seedW, cx, cy, 7)) - 1.0f;
  c.ox = 2.0f * HashToUnit(LatticeHash(seedO, cx, cy, 8)) - 1.0f;
  c.oy = 2.0f * HashToUnit(LatticeHash(seedO, cx, cy, 9)) - 1.0f;
  NormaliseOr(c.ox, c.oy, 1.0f, 0.0f);
  c.stretch = 1.0f + 0.2f * HashToUnit(LatticeHash(seedO, cx, cy, 10));
  c.heightDraw = HashToUnit(LatticeHash(seedO, cx, cy, 13));
  FillStackDraws(c, LatticeHash(Seed(s.seed, 733u), cx, cy, 14));
}

// What a level of an n-level stack is shaped by: its radius scale rr, ring 0.55 rr and height 0.86 f.
struct LevelShape {
  float rr, ring, hl;
};
struct LevelShapeTable {
  LevelShape at[kMaxTowerLevels + 1][kMaxTowerLevels];  // [n][level], n from 3
};

LevelShapeTable MakeLevelShapes() {
  LevelShapeTable table{};
  for (int n = 3; n <= kMaxTowerLevels; ++n)
    for (int l = 0; l < n; ++l) {
      const float f = (static_cast<float>(l) + 0.5f) / static_cast<float>(n);
      const float rr = 0.78f - 0.14f * Smooth(Clamp01(1.8f * f)) + 0.12f * Smooth(Clamp01(3.3f * (f - 0.7f)));
      table.at[n][l] = {rr, 0.55f * rr, 0.86f * f};
    }
  return table;
}

const LevelShapeTable& LevelShapes() {
  static const LevelShapeTable table = MakeLevelShapes();
  return table;
}

}  // namespace

const TowerCell& CachedTowerCell(int32_t cx, int32_t cy, const StormCloudSettings& s, uint32_t tag) {
  const uint32_t i = (static_cast<uint32_t>(cx) & (kTowerSlotsPerAxis - 1)) +
                     kTowerSlotsPerAxis * (static_cast<uint32_t>(cy) & (kTowerSlotsPerAxis - 1));
  TowerCell& c = towerTable.slots[i];
  const uint32_t seed = static_cast<uint32_t>(s.seed), strength = FloatBits(s.weatherStrength),
                 scale = FloatBits(s.weatherScale), cellSize = FloatBits(s.puffCellSize);
  if (c.filled && c.cx == cx && c.cy == cy && c.seed == seed && c.weatherStrengthBits == strength &&
      c.weatherScaleBits == scale && c.cellSizeBits == cellSize)
    return c;
  FillTowerCell(c, cx, cy, s, tag);
  c.seed = seed;
  c.weatherStrengthBits = strength;
  c.weatherScaleBits = scale;
  c.cellSizeBits = cellSize;
  c.filled = true;
  return c;
}

int TowerStackLevels(float height) {
  const float levelsF = MinF(MaxF(height / 0.4f, 0.0f), 64.0f);  // NaN -> 0
  return std::clamp(static_cast<int>(levelsF) + 1, 3, kMaxTowerLevels);
}

void LayOutTowerStack(const TowerCell& cell, int levels, TowerStackLayout& out) {
  const LevelShape* shapes = LevelShapes().at[levels];
  for (int l = 0; l < levels; ++l) {
    const TowerLevelDraws& draws = cell.levels[l];
    const LevelShape& shape = shapes[l];
    for (int sph = 0; sph < 3; ++sph) {
      const float reach = draws.reach[sph] * shape.ring;
      const int i = 3 * l + sph;
      out.ca[i] = draws.jitterAcross[sph] + reach * draws.dirAcross[sph];
      out.cb[i] = draws.jitterAlong[sph] + reach * draws.dirAlong[sph];
      out.cu[i] = draws.upJitter[sph] + shape.hl;
      out.radius[i] = draws.radius[sph] * shape.rr;
    }
  }
}

float TowerStackDistance(const TowerStackLayout& stack, int levels, float across, float along, float up, float height) {
  // The spheres' distances first, independent of each other (the compiler does several at once), then
  // their smooth union in stack order.
  const int count = 3 * levels;
  float ds[3 * kMaxTowerLevels];
  for (int i = 0; i < count; ++i) {
    const float qa = across - stack.ca[i], qb = along - stack.cb[i], qu = up - stack.cu[i] * height;
    ds[i] = std::sqrt(qa * qa + qb * qb + qu * qu) - stack.radius[i];
  }
  float d = 1e9f;
  for (int i = 0; i < count; ++i) d = SmoothMin(d, ds[i], 0.22f);
  return d;
}

float TowerStackDistance(const TowerCell& cell, float across, float along, float up, float height) {
  const int n = TowerStackLevels(height);
  TowerStackLayout stack;
  LayOutTowerStack(cell, n, stack);
  return TowerStackDistance(stack, n, across, along, up, height);
}

TowerSites MakeTowerSites(const StormCloudSettings& s, float cell, float halfWidth) {
  constexpr int64_t kMaxSites = 256;
  TowerSites t;
  const float reach = std::fabs(halfWidth) / cell;
  if (!(reach < 64.0f)) return t;
  // The points' own cells and their neighbours.
  const int32_t lo = FloorCell(-reach) - 1, hi = FloorCell(reach) + 1;
  const int64_t n = static_cast<int64_t>(hi) - lo + 1;
  if (n * n > kMaxSites) return t;
  const uint32_t tag = CloudWeatherTag(s);
  t.sites.resize(static_cast<size_t>(n * n));
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < n; ++i) {
      TowerSite& site = t.sites[static_cast<size_t>(i + n * j)];
      FillTowerCell(site.cell, static_cast<int32_t>(lo + i), static_cast<int32_t>(lo + j), s, tag);
      for (int levels = 3; levels <= kMaxTowerLevels; ++levels) LayOutTowerStack(site.cell, levels, site.stacks[levels]);
    }
  t.cx0 = t.cy0 = lo;
  t.nx = t.ny = n;
  return t;
}
