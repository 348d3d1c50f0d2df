// The storm-cloud density model: its settings record and the chain of functions from the weather
// map and the tower cells down to CloudDensityLayered, the entry point of every client.
// Coordinates: x and y are cloud-local metres (funnel top at 0, 0), z is world metres.
#pragma once

#include <cstdint>

namespace gale {
struct VortexParams;
}
struct StormSettings;

// Configuration of one cloud build; read-only while any thread evaluates it.
struct StormCloudSettings {
  float puffCellSize = 3600.0f;      // base size of the tower-cell grid (pitch is 6 times this)
  float puffRadius = 1000.0f;        // base radius of a tower
  float puffTop = 1.0f;              // relative tower top
  float bottomZ = 1200.0f;           // world z of the cloud base
  float thickness = 12000.0f;        // cloud depth above bottomZ
  float coverage = 0.35f;            // fraction of cells and area covered
  float noiseScale = 700.0f;         // size of the shaping noise
  float curlWarp = 0.8f;             // curl warp of the noise coordinates
  float detailErosion = 0.45f;       // fine edge erosion
  int32_t octaves = 6;               // shaping octaves at point sampling
  float densityScale = 1.0f;
  int32_t seed = 7;
  float weatherScale = 40000.0f;     // size of the weather map
  float weatherStrength = 0.5f;
  float weatherHeight = 0.45f;       // weight of the weather map on the local thickness
  float erosionScale = 0.18f;        // detail-erosion size relative to noiseScale
  float erosionWeight = 0.6f;
  float anvil = 1.3f;
  float extinction = 0.065f;         // per unit density and metre (self-shadowing)
  float phaseG = 0.72f;              // Henyey-Greenstein asymmetry of the point shading
  float powder = 0.7f;
  int32_t shadowSteps = 10;
  float billow = 0.7f;
  float billowScale = 0.75f;         // relative to noiseScale
  int32_t scatterOctaves = 3;
  float scatterFalloff = 0.5f;
  float sharpen = 0.35f;
  float tilt = 0.3f;
  float wobble = 0.45f;
  float curlAdvection = 0.5f;
  float curlAdvectionScale = 150.0f;
  float worleyErosion = 2.0f;
  float worleyScale = 95.0f;
  int32_t curlAdvectionOctaves = 2;
  float curlAdvectionGain = 0.5f;
  float curlAdvectionVertical = 1.0f;

  // The largest displacement CloudDensityLayered applies to a sample point (metres, at most 600);
  // clients pad their z range with it.
  float CurlAdvectionBound() const;

  // The highest world z the cloud can reach before the curl advection: the base plus the thickness
  // stretched by the largest weather height factor.
  float TopZ() const;
};

// The defaults with the values the storm parameters and the vortex replace.
StormCloudSettings MakeStormCloudSettings(const gale::VortexParams& vp, const StormSettings& storm);

struct CloudWeather {
  float coverage;  // coverage factor
  float height;    // height factor of the local thickness
};

struct CloudNoiseTables;

// The large-scale weather map at cloud-local (x, y). Tables made for s (or null) only save time.
CloudWeather SampleWeather(float x, float y, const StormCloudSettings& s, const CloudNoiseTables* tables = nullptr);

// Tag of the settings that the weather of a cell depends on; never 0.
uint32_t CloudWeatherTag(const StormCloudSettings& s);

// Coverage factor of tower cell (cx, cy), memoised in the calling thread's table of 2048 slots.
float CachedCellWeather(int32_t cx, int32_t cy, const StormCloudSettings& s, uint32_t tag);

// Vertical profile of the cloud over the normalised height; in [0, 1].
float CloudHeightProfile(float hn);

// The tower field at (x, y) and normalised height hn for local thickness Th; in [0, 1]. Tables made
// for s (or null) only save time.
float CloudCellPuffs(float x, float y, float hn, const StormCloudSettings& s, float Th,
                     const CloudNoiseTables* tables = nullptr);

// Density at a point; lod is the caller's sample spacing in metres (0: an isolated point sample). A
// caller that needs the density only when it reaches atLeast (> 0) may get, where it certainly does
// not, some smaller value instead, sooner.
float CloudDensity(float x, float y, float z, const StormCloudSettings& s, float lod,
                   const CloudNoiseTables* tables = nullptr, float atLeast = 0.0f);

// CloudDensity at the point moved by the curl advection; the entry point of every client.
float CloudDensityLayered(float x, float y, float z, const StormCloudSettings& s, float lod,
                          const CloudNoiseTables* tables = nullptr, float atLeast = 0.0f);
