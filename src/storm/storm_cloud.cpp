// The storm-cloud point generator: importance grid, threaded candidate sampling with self-shadowing,
// shading, radial fade, thinning to the budget, base shift, and the settings-keyed cache.
#include "storm/storm_cloud.h"

#include "gpu/random.h"
#include "gpu/records.h"
#include "sim/sim_records.h"
#include "storm/cloud_tables.h"
#include "storm/worker_threads.h"
#include "storm/scalar.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <new>

namespace {

// Used twice: to turn a per-point volume into a sphere radius in SampleCloudPoints, and to
// normalise the phase function in ShadeCloudPoint.
constexpr float kPi = 3.14159265358979f;

// The uniform in [0, 1) that decides whether the n-th point of an order is kept.
inline float OrderUnit(uint32_t n) { return gale::unitFromTop24(n * 0x9E3779B1u); }

// A hashed uniform in [0, 1) of a 32-bit word.
inline float Unit(uint32_t w) { return static_cast<float>(gale::hash32(w) & 0xFFFFFFu) * (1.0f / 16777216.0f); }

// Cells along one axis of the importance grid: 1 ... 96, decided in float so NaN cannot reach the int.
inline int32_t GridCells(float extent, float cell) {
  // Worked example: an extent of 400 with a cell of 9 gives ceil(44.4) = 45 cells. An extent of 0
  // gives 1, and so does NaN, because MaxF returns its bound 1.0 when the value is NaN. An extent
  // of 10000 gives 1112, which is capped to 96.
  const float n = MinF(MaxF(std::ceil(extent / cell), 1.0f), 96.0f);
  return static_cast<int32_t>(n);
}

// The one view direction every point is shaded for. With the sampler's light direction its dot
// product is mu = -0.2475 - 0.225 + 0.3024 ≈ -0.17.
const float kViewDir[3] = {-0.55f, -0.75f, 0.36f};

// What one chunk of candidates hands back: faded, shaded points in candidate order.
struct ChunkOutput {
  // Holds x, y, z triples, one per kept point. Triple i here and triple i in colours belong to the
  // same point.
  std::vector<float> positions;
  std::vector<float> colours;
};

// Candidates are handed to the workers in chunks of this many, in any order; each chunk writes its
// own output and the outputs are joined in chunk order, so the points never depend on the threads.
constexpr int64_t kCandidateChunk = 2048;

// Points only at objects on BuildStormCloud's stack. Workers only read them, except for their own
// outputs slot and the two atomics.
struct BuildContext {
  const StormSettings* storm;
  const StormCloudSettings* settings;
  const CloudSamplerSettings* sampler;
  const ImportanceGrid* grid;
  const CloudNoiseTables* tables;
  std::vector<ChunkOutput>* outputs;  // one per chunk
  // A shared counter. Each fetch_add hands out the next unclaimed chunk index.
  std::atomic<int64_t>* nextChunk;
  std::atomic<bool>* failed;
};

// Samples one chunk of candidates, then fades, shades and darkens the points it made.
void SampleCloudChunk(const BuildContext& ctx, int64_t chunk, std::vector<CloudPoint>& points) {
  // The last chunk may be short. For example, 5000 candidates make chunks 0 to 2, and chunk 2
  // covers candidates 4096 to 4999.
  const int64_t N = ctx.sampler->candidates;
  const int64_t first = chunk * kCandidateChunk;
  const int64_t end = std::min(N, first + kCandidateChunk);
  // Only one worker ever receives a given chunk index from fetch_add, so writing this slot needs
  // no lock.
  ChunkOutput& out = (*ctx.outputs)[static_cast<size_t>(chunk)];
  const StormCloudSettings& s = *ctx.settings;
  const float dk = MinF(MaxF(ctx.storm->stormDarkness, 0.0f), 1.0f);  // NaN -> 0
  const float radius = ctx.storm->stormRadius;
  // Each candidate yields at most one point, so the 2048-point scratch buffer always holds end -
  // first results.
  const int64_t made = SampleCloudPoints(s, *ctx.grid, *ctx.sampler, first, end, points.data(), ctx.tables);
  // This is an upper bound, since the fade below may drop some points.
  out.positions.reserve(static_cast<size_t>(3 * made));
  out.colours.reserve(static_cast<size_t>(3 * made));
  for (int64_t i = 0; i < made; ++i) {
    const CloudPoint& p = points[static_cast<size_t>(i)];
    const float fade = StormRadialFade(p.x, p.y, radius);
    if (fade < 1.0f) {
      // Points outside 0.62 of the radius survive with probability fade. The choice hashes the
      // candidate index, so it does not depend on which thread ran the chunk. With fade 0.3, a
      // point stays only when OrderUnit(index) ≤ 0.3.
      if (OrderUnit(static_cast<uint32_t>(p.index)) > fade) continue;
    }
    const CloudColour c = ShadeCloudPoint(p, s, *ctx.sampler, kViewDir);
    const float hz = Clamp01((p.z - s.bottomZ) / s.thickness);
    // Worked example at full darkness (dk = 1): base is 0.02 at the cloud bottom (hz = 0) and 0.2
    // at the top, so dim ranges from 0.0004 to 0.04.
    const float base = 1.0f - ((1.0f - hz) * 0.18f + 0.8f) * dk;
    const float dim = base * base;
    out.positions.insert(out.positions.end(), {p.x, p.y, p.z});
    // At dk = 1 the channel factors are 0.82, 0.96 and 0.92. Red is cut the most, which tints a
    // dark storm toward blue-green.
    out.colours.insert(out.colours.end(), {(1.0f - 0.18f * dk) * dim * c.r, (1.0f - 0.04f * dk) * dim * c.g,
                                           (1.0f - 0.08f * dk) * dim * c.b});
  }
}

// The body of every worker thread: takes chunks until none is left.
void SampleCloudPointsSlice(const BuildContext& ctx) {
  // The outputs vector was sized to the chunk count before the workers started, so this is the end
  // of the chunk range.
  const int64_t chunks = static_cast<int64_t>(ctx.outputs->size());
  try {
    // There is one scratch buffer per thread, reused for every chunk it takes. This allocation,
    // and the growth of the output vectors, can throw bad_alloc.
    std::vector<CloudPoint> points(static_cast<size_t>(kCandidateChunk));
    // fetch_add returns the value before the increment, so each index below chunks is handed out
    // exactly once. Any later value ends the loop.
    for (int64_t c = ctx.nextChunk->fetch_add(1); c < chunks; c = ctx.nextChunk->fetch_add(1))
      SampleCloudChunk(ctx, c, points);
  } catch (const std::bad_alloc&) {
    ctx.failed->store(true);
    // After this, every worker's next fetch_add returns at least chunks, so the others stop once
    // their current chunk is done.
    ctx.nextChunk->store(chunks);  // the others stop early; the build is dropped anyway
  }
}

// Keeps about `budget` of the M points, chosen by a hash of each point's position in the order, and
// appends them to the cache in chunk order.
void ThinInto(const std::vector<ChunkOutput>& outputs, int64_t budget, StormCloudCache& cache) {
  int64_t M = 0;
  // M is the number of points that survived the fade, across all chunks.
  for (const ChunkOutput& o : outputs) M += static_cast<int64_t>(o.positions.size() / 3);
  const bool thin = M > budget;
  // Worked example: a budget of 100000 with M = 250000 gives keep = 0.4. Each point stays when its
  // hashed unit is below 0.4, so about 100000 are kept, but not exactly that many.
  const double keep = thin ? static_cast<double>(budget) / static_cast<double>(M) : 1.0;
  // These reserves cover the expected count; the extra triple gives a little room, since the
  // thinning is random.
  cache.positions.reserve(static_cast<size_t>(std::min(M, budget) * 3 + 3));
  cache.colours.reserve(static_cast<size_t>(std::min(M, budget) * 3 + 3));
  uint32_t j = 0;  // the point's number in the concatenated order; the hash wraps at 32 bits
  for (const ChunkOutput& o : outputs) {
    const size_t n = o.positions.size() / 3;
    for (size_t i = 0; i < n; ++i, ++j) {
      if (thin) {
        if (!(static_cast<double>(OrderUnit(j)) < keep)) continue;  // exact: 24 bits fit a float
      }
      cache.positions.insert(cache.positions.end(), o.positions.begin() + 3 * i, o.positions.begin() + 3 * i + 3);
      cache.colours.insert(cache.colours.end(), o.colours.begin() + 3 * i, o.colours.begin() + 3 * i + 3);
    }
  }
}

// Drops the lowest 2 % of the cloud onto the cloud base.
void ApplyBaseShift(const StormCloudSettings& s, StormCloudCache& cache) {
  // Each position triple is one point.
  const size_t n = cache.positions.size() / 3;
  if (n == 0) return;
  std::vector<float> z(n);
  for (size_t i = 0; i < n; ++i) z[i] = cache.positions[3 * i + 2];
  // This rank is the 2nd percentile. For n = 1000 it is 20, so z[20] becomes the 21st-lowest
  // height.
  const size_t rank = n / 50;
  // This partially sorts a copy of the heights; the positions themselves stay in order.
  std::nth_element(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(rank), z.end());
  // The shift is negative when the low points sit below the base, which raises the whole cloud.
  const float shift = z[rank] - s.bottomZ;
  cache.baseShift = shift;
  // Example: bottomZ 1000 with thickness 500 drops every point that ends up below 980 after the
  // shift.
  const float lowest = s.bottomZ - 0.04f * s.thickness;
  size_t w = 0;
  // This compacts the points in place. Since w ≤ i, a read never sees a slot that was already
  // overwritten.
  for (size_t i = 0; i < n; ++i) {
    const float zs = cache.positions[3 * i + 2] - shift;
    // Because the comparison is negated, a NaN height is dropped as well.
    if (!(zs >= lowest)) continue;
    for (int c = 0; c < 3; ++c) {
      cache.positions[3 * w + c] = cache.positions[3 * i + c];
      cache.colours[3 * w + c] = cache.colours[3 * i + c];
    }
    cache.positions[3 * w + 2] = zs;
    ++w;
  }
  cache.positions.resize(3 * w);
  cache.colours.resize(3 * w);
}

}  // namespace

float StormRadialFade(float x, float y, float stormRadius) {
  // A radius below 1, or a NaN radius, counts as 1. Worked example: radius 1000 at distance 810
  // gives t = 0.5, and Smooth(0.5) = 0.5, so the fade is 0.5.
  const float t = (std::sqrt(x * x + y * y) / MaxF(stormRadius, 1.0f) - 0.62f) / 0.38f;
  return 1.0f - Smooth(Clamp01(t));
}

uint64_t StormCloudKey(const gale::VortexParams& vp, const StormSettings& storm) {
  // Keys compare bit patterns, so 0.0 and -0.0 give different keys. The point count and the seed
  // go through float before their bits are taken.
  const uint32_t words[9] = {FloatBits(vp.baseZ),
                             FloatBits(vp.cloudBase),
                             FloatBits(storm.stormRadius),
                             FloatBits(storm.stormDepth),
                             FloatBits(storm.stormCoverage),
                             FloatBits(storm.stormDetail),
                             FloatBits(storm.stormDarkness),
                             FloatBits(static_cast<float>(storm.stormPoints)),
                             FloatBits(static_cast<float>(static_cast<uint32_t>(storm.stormSeed)))};
  uint64_t h = 0xCBF29CE484222325ull;
  // The hash mixes in one 32-bit word per step instead of one byte.
  for (uint32_t w : words) h = (h ^ static_cast<uint64_t>(w)) * 0x100000001B3ull;
  return h;
}

CloudSamplerSettings MakeCloudSamplerSettings(const StormSettings& storm) {
  CloudSamplerSettings s;
  // The product is decided in float and clamped before it becomes an integer.
  const float c = MinF(MaxF(static_cast<float>(storm.stormPoints) * 3.2f, 0.0f), 2147483520.0f);
  s.candidates = static_cast<int32_t>(c);
  s.cellFactor = 0.45f;
  s.radiusScale = 1.15f;
  s.seed = storm.stormSeed;
  s.minDensity = 0.03f;
  s.selfShadow = true;
  // This vector has length ≈ 0.999. It is used both for the shadow march and for the phase angle.
  s.lightDir[0] = 0.45f;
  s.lightDir[1] = 0.3f;
  s.lightDir[2] = 0.84f;
  return s;
}

ImportanceGrid BuildImportanceGrid(const StormCloudSettings& settings, const float box[6],
                                   const CloudSamplerSettings& sampler) {
  ImportanceGrid g;
  std::copy(box, box + 6, g.box);
  // The cell edge is at least 1. Example: cellFactor 0.45 with puffRadius 40 gives 18.
  const float c = MaxF(MaxF(sampler.cellFactor, 0.02f) * MaxF(settings.puffRadius, 1.0f), 1.0f);
  g.nx = GridCells(box[3] - box[0], c);
  g.ny = GridCells(box[4] - box[1], c);
  g.nz = GridCells(box[5] - box[2], c);
  // Cells are stretched so that a whole number of them fills the box exactly.
  g.cellX = (box[3] - box[0]) / static_cast<float>(g.nx);
  g.cellY = (box[4] - box[1]) / static_cast<float>(g.ny);
  g.cellZ = (box[5] - box[2]) / static_cast<float>(g.nz);
  const size_t nx = static_cast<size_t>(g.nx), ny = static_cast<size_t>(g.ny), nz = static_cast<size_t>(g.nz);
  const size_t cells = nx * ny * nz;
  g.weights.assign(cells, 0.0f);
  g.prefix.assign(cells + 1, 0.0f);

  const float lod = MinF(g.cellX, g.cellY);
  const size_t cx = nx + 1, cy = ny + 1, cz = nz + 1;
  // The corner lattice has one more point per axis. Each shared corner is evaluated once, not once
  // for each of the eight cells that touch it.
  std::vector<float> corner(cx * cy * cz);
  for (size_t k = 0; k < cz; ++k)
    for (size_t j = 0; j < cy; ++j)
      for (size_t i = 0; i < cx; ++i)
        corner[i + cx * (j + cy * k)] = CloudDensityLayered(box[0] + static_cast<float>(i) * g.cellX,
                                                            box[1] + static_cast<float>(j) * g.cellY,
                                                            box[2] + static_cast<float>(k) * g.cellZ, settings, lod);
  const float threshold = 0.1f * MaxF(sampler.minDensity, 0.0f);
  for (size_t k = 0; k < nz; ++k)
    for (size_t j = 0; j < ny; ++j)
      for (size_t i = 0; i < nx; ++i) {
        const float dc = CloudDensityLayered(box[0] + (static_cast<float>(i) + 0.5f) * g.cellX,
                                             box[1] + (static_cast<float>(j) + 0.5f) * g.cellY,
                                             box[2] + (static_cast<float>(k) + 0.5f) * g.cellZ, settings, lod);
        float m = dc;
        for (size_t c8 = 0; c8 < 8; ++c8)
          m = MaxF(m, corner[(i + (c8 & 1)) + cx * ((j + ((c8 >> 1) & 1)) + cy * (k + (c8 >> 2)))]);
        // A cell's weight is the largest of its centre and eight corners, so density that touches
        // only an edge still marks the cell. Example: m = 0.3 gives 0.58, and any m from 0.53
        // upward gives 1. With minDensity 0.03, any m below 0.003 gives 0.
        g.weights[i + nx * (j + ny * k)] = m < threshold ? 0.0f : MinF(1.8f * m + 0.04f, 1.0f);
        // Only centre densities are summed here. The sampler uses this sum to estimate the cloud
        // volume.
        g.densitySum += dc;
      }

  // One dilation pass, so that tries also reach the rim of dense cells.
  const std::vector<float> w0 = g.weights;
  for (size_t k = 0; k < nz; ++k)
    for (size_t j = 0; j < ny; ++j)
      for (size_t i = 0; i < nx; ++i) {
        if (w0[i + nx * (j + ny * k)] > 0.0f) continue;
        float best = 0.0f;
        for (size_t kk = k > 0 ? k - 1 : 0; kk <= std::min(k + 1, nz - 1); ++kk)
          for (size_t jj = j > 0 ? j - 1 : 0; jj <= std::min(j + 1, ny - 1); ++jj)
            for (size_t ii = i > 0 ? i - 1 : 0; ii <= std::min(i + 1, nx - 1); ++ii)
              best = MaxF(best, w0[ii + nx * (jj + ny * kk)]);
        // Example: a neighbour's weight of 0.5 gives 0.25, and a weight of 0.1 is raised to the
        // floor of 0.12.
        if (best > 0.0f) g.weights[i + nx * (j + ny * k)] = MaxF(0.5f * best, 0.12f);
      }

  float sum = 0.0f;
  for (size_t i = 0; i < cells; ++i) {
    // Cell i owns the range [prefix[i], prefix[i] + weights[i]), so a cell of zero weight has an
    // empty range.
    g.prefix[i] = sum;
    sum += g.weights[i];
  }
  g.prefix[cells] = sum;
  g.totalWeight = sum;
  return g;
}

int64_t SampleCloudPoints(const StormCloudSettings& settings, const ImportanceGrid& grid,
                          const CloudSamplerSettings& sampler, int64_t first, int64_t end, CloudPoint* out,
                          const CloudNoiseTables* tables) {
  // The negated test also returns 0 for a NaN total.
  if (!(grid.totalWeight > 0.0f)) return 0;
  // V is the estimated cloud volume per candidate: cell volume times summed centre density,
  // divided by the candidate count.
  const float V = grid.cellX * grid.cellY * grid.cellZ * grid.densitySum /
                  (sampler.candidates < 1 ? 1.0f : static_cast<float>(sampler.candidates));
  // rb is the radius of a sphere of volume V. For example, V = 4.19 gives about 1 before
  // radiusScale.
  const float rb = std::cbrt(0.75f * V / kPi) * (sampler.radiusScale > 0.0f ? sampler.radiusScale : 1.0f);
  const uint32_t S = static_cast<uint32_t>(sampler.seed) * 0x3D4D51CBu;
  const int64_t cells = static_cast<int64_t>(grid.nx) * grid.ny * grid.nz;
  const int64_t nxy = static_cast<int64_t>(grid.nx) * grid.ny;
  const int shadowSteps = std::clamp(settings.shadowSteps, 1, 32);
  const float thickness = MaxF(settings.thickness, 1.0f);
  int64_t made = 0;
  // Each candidate makes up to 16 tries, and the first accepted one breaks out. So a candidate
  // gives zero or one point, with index a.
  for (int64_t a = first; a < end; ++a) {
    const uint32_t E = static_cast<uint32_t>(a) * 0x61C8864Fu;
    for (uint32_t t = 0; t < 16; ++t) {
      const float target = Unit(0u - t * 0x57257C1Bu - S - E + 0x85EBCA6Bu) * grid.totalWeight;
      int64_t lo = 0, hi = cells;
      // This finds the last cell whose prefix is ≤ target, i.e. the cell whose range holds it. A
      // zero-weight cell whose start equals the target is passed over for the next cell after it.
      while (lo + 1 < hi) {
        const int64_t mid = (lo + hi) / 2;
        if (target >= grid.prefix[static_cast<size_t>(mid)]) lo = mid;
        else hi = mid;
      }
      // This follows the grid layout, where x varies fastest, then y, then z.
      const int64_t ix = lo % grid.nx, iy = (lo / grid.nx) % grid.ny, iz = lo / nxy;
      const uint32_t C = 0u - E - (0xE850D654u + t * 0x57257C1Bu) - S;
      const float x = grid.box[0] + (static_cast<float>(ix) + Unit(C + 0xF4286B2Au)) * grid.cellX;
      const float y = grid.box[1] + (static_cast<float>(iy) + Unit(C + 0x7A143595u)) * grid.cellY;
      const float z = grid.box[2] + (static_cast<float>(iz) + Unit(C)) * grid.cellZ;
      // The candidate is kept only where the density reaches both floors.
      const float floorDensity = Unit(t * 7919u * 0x85EBCA6Bu - S - E - 0x62650BE9u) * grid.weights[static_cast<size_t>(lo)];
      const float d = CloudDensityLayered(x, y, z, settings, 0.0f, tables, MaxF(floorDensity, sampler.minDensity));
      // The negated tests also reject a NaN density.
      if (!(d >= sampler.minDensity)) continue;
      if (!(d >= floorDensity)) continue;

      CloudPoint& p = out[made++];
      p.x = x;
      p.y = y;
      p.z = z;
      // Radius grows with the cube root of density, with a floor at 0.02. For example, d = 0.125
      // gives 0.5 rb.
      p.radius = std::cbrt(MaxF(d, 0.02f)) * rb;
      p.density = d;
      p.index = static_cast<int32_t>(a);
      float transmittance = 1.0f;
      if (sampler.selfShadow) {
        // Shadow steps grow by 1.6 each time. Worked example: thickness 900 with 10 steps starts
        // at G = 30 and H = 15, and reaches about 5450 metres toward the light.
        float G = MaxF(thickness / (3.0f * static_cast<float>(shadowSteps)), 1.0f);
        float H = 0.5f * G, sum = 0.0f;
        for (int i = 0; i < shadowSteps; ++i) {
          const float dj = CloudDensityLayered(x + H * sampler.lightDir[0], y + H * sampler.lightDir[1],
                                               z + H * sampler.lightDir[2], settings, MaxF(p.radius, G), tables);
          sum += dj * settings.extinction * G;
          H += G;
          G *= 1.6f;
        }
        // Transmittance is exp of minus the optical depth summed along the march.
        transmittance = std::exp(-sum);
      }
      p.transmittance = transmittance;
      const float h = Clamp01((z - settings.bottomZ) / thickness);
      p.shade = 0.3f + 0.7f * h * h;
      break;
    }
  }
  return made;
}

CloudColour ShadeCloudPoint(const CloudPoint& p, const StormCloudSettings& settings,
                            const CloudSamplerSettings& sampler, const float v[3]) {
  // This recovers the optical depth. A transmittance at or below 1e-6, including 0, uses 14, which
  // is just past -ln(1e-6) ≈ 13.8.
  const float tau = p.transmittance > 1e-6f ? -std::log(p.transmittance) : 14.0f;
  const float mu = v[0] * sampler.lightDir[0] + v[1] * sampler.lightDir[1] + v[2] * sampler.lightDir[2];
  const int n = std::clamp(settings.scatterOctaves, 1, 6);
  const float f = settings.scatterFalloff > 0.0f && settings.scatterFalloff < 1.0f ? settings.scatterFalloff : 0.5f;
  // This is a Henyey-Greenstein lobe. The clamps keep the denominator positive when g and mu make
  // q tiny.
  auto phase = [mu](float g) {
    const float q = g * g + 1.0f - 2.0f * g * mu;
    return (1.0f - g * g) / (4.0f * kPi * MaxF(std::sqrt(MaxF(q, 1e-6f)) * q, 1e-6f));
  };
  float o = 1.0f, sum = 0.0f;
  // Octave i scales the anisotropy, the attenuation and the weight by o = f^i. For example, f =
  // 0.5 gives o = 0.25 at octave 2.
  for (int i = 0; i < n; ++i) {
    const float g = MinF(MaxF(settings.phaseG * o, -0.95f), 0.95f);
    // A fixed backward lobe blends in at a quarter weight.
    const float gb = MinF(MaxF(-0.3f * o, -0.95f), 0.95f);
    sum += (0.75f * phase(g) + 0.25f * phase(gb)) * std::exp(-tau * o) * o;
    o *= f;
  }
  float w = 1.0f;
  if (settings.powder > 0.0f)
    w = 1.0f + (2.0f * (1.0f - std::exp(-p.density * settings.extinction * 2000.0f)) - 1.0f) * Clamp01(settings.powder);
  const float L = ((0.84f * p.shade + 0.16f) * 0.55f + 22.0f * sum * w) * 24.0f * 0.3f;
  return {0.4f * p.shade + L, 0.5f * p.shade + 0.976f * L, 0.7f * p.shade + 0.942f * L};
}

void BuildStormCloud(const gale::VortexParams& vp, const StormSettings& storm, StormCloudCache& cache) {
  const uint64_t key = StormCloudKey(vp, storm);
  // An empty cache rebuilds even when the key matches, so failed or empty builds are retried on
  // every call.
  if (key == cache.key && !cache.positions.empty()) return;
  const auto start = std::chrono::steady_clock::now();
  // The key is stored before building, so it names the last attempt, not the last success.
  cache.key = key;
  cache.positions.clear();
  cache.colours.clear();
  if (storm.stormCloud == 0 || storm.stormPoints <= 0) return;

  const StormCloudSettings settings = MakeStormCloudSettings(vp, storm);
  const float pad = settings.CurlAdvectionBound();
  const float box[6] = {-storm.stormRadius, -storm.stormRadius, settings.bottomZ - pad,
                        storm.stormRadius,  storm.stormRadius, settings.TopZ() + pad};
  const CloudSamplerSettings sampler = MakeCloudSamplerSettings(storm);
  // This is ceiling division. For example, 320000 candidates make 157 chunks.
  const int64_t chunks = (static_cast<int64_t>(sampler.candidates) + kCandidateChunk - 1) / kCandidateChunk;
  // Threads are capped by the chunk count, so none starts with nothing to take.
  const int threads = static_cast<int>(std::clamp<int64_t>(chunks, 1, std::max(1, StormWorkerCount())));
  std::atomic<bool> failed{false};
  try {
    const ImportanceGrid grid = BuildImportanceGrid(settings, box, sampler);
    const CloudNoiseTables tables = MakeCloudNoiseTables(settings, CloudNoiseReach(storm.stormRadius, settings));
    std::vector<ChunkOutput> outputs(static_cast<size_t>(chunks));
    std::atomic<int64_t> nextChunk{0};
    const BuildContext ctx{&storm, &settings, &sampler, &grid, &tables, &outputs, &nextChunk, &failed};
    // The outputs are read as soon as this call returns. Their joined order depends only on chunk
    // indices.
    RunOnStormWorkers(threads, [&ctx](int) { SampleCloudPointsSlice(ctx); });
    if (!failed.load()) {
      ThinInto(outputs, storm.stormPoints, cache);
      ApplyBaseShift(settings, cache);
    }
  } catch (const std::bad_alloc&) {
    failed.store(true);
  }
  if (failed.load()) {
    // Out of memory: leave no half cloud; the next call with these settings tries again.
    cache.positions.clear();
    cache.colours.clear();
    // shrink_to_fit releases the capacity too, not just the contents.
    cache.positions.shrink_to_fit();
    cache.colours.shrink_to_fit();
    return;
  }
  if (cache.positions.empty()) return;  // nothing generated: buildMs and baseShift keep their values
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  // This is only reached when points exist, so buildMs always times a build that produced a cloud.
  cache.buildMs = static_cast<double>(ns.count()) / 1e6;
}
