// Plain records passed by value to the gale kernels, the particle kinds and the colour-word helpers.
// Host and device compilers must agree on every byte, so each layout is pinned by static_asserts.
#pragma once

#include <cuda_runtime.h>

#include <cstddef>

namespace gale {

// The analytic vortex at one instant. Lengths in metres, speeds in m/s, times in seconds, z up.
struct VortexParams {
  float baseX;         // foot of the funnel axis (world x)
  float baseY;
  float baseZ;         // ground level of the vortex; heights in the wind are z - baseZ
  float driftX;        // travel velocity of the storm
  float driftY;
  float cloudBase;     // height of the cloud base above baseZ
  float leanX;         // offset of the axis at the cloud base
  float leanY;
  float leanPower;     // axis offset = t^leanPower * lean
  float ropeAmount;    // rope wiggle amplitude, <= 0 disables it
  float ropeSpeed;     // rope wave speed, cycles per second
  float maxWind;       // peak tangential speed of the core profile
  float coreRadius;    // core radius at the ground
  float flare;         // core widening with height
  float profileRise;   // profile exponent inside the core
  float profileFall;   // profile exponent outside the core
  int spinSign;        // negative: clockwise seen from above, anything else: counter-clockwise
  float inflow;
  float inflowDepth;
  float updraft;
  float updraftWidth;  // in core radii
  float eyeDowndraft;  // fraction of updraft
  int suctionCount;    // <= 0 none, at most the first 8 are evaluated
  float suctionWind;
  float suctionSize;   // in core radii
  float suctionOrbit;  // in core radii
  float turbLarge;
  float turbMedium;
  float turbSmall;
  float turbScale;
  float turbSpeed;
  float mesoWind;
  float mesoRadius;
  float time;          // seconds since the start frame
  unsigned int seed;   // the user's seed
};

// The particle ring. Arrays are owned by the simulation context; age < 0 marks a free slot.
struct PartD {
  float4* pos;         // x, y, z, age
  float4* vel;         // vx, vy, vz, lifespan
  unsigned int* info;  // kind << 24 | 0xRRGGBB
  int capacity;
};

// One emission of kEmit.
struct EmitD {
  int start;                // ring slot of the first birth
  int capacity;             // ring capacity
  int nDust;
  int nDebris;
  int nCondensation;
  unsigned long long seed;  // births since creation or reset, before this emission
  float dustLife;           // mean lifespans, indexed by kind via lifeOfKind
  float debrisLife;
  float cloudLife;
  float pickupRadius;       // outer dust ring radius in core radii
  float funnelWidth;        // condensation funnel width relative to the core radius
  float floorZ;
};

// One substep of kMove.
struct MoveD {
  float dt;
  float dustLag;       // response times, indexed by kind via lagOfKind
  float debrisLag;
  float cloudLag;
  float debrisWeight;  // gravity multiplier on debris
  float floorZ;
  float bounce;
  float friction;
  float killRadius;    // horizontal distance from (baseX, baseY)
  float killHeight;    // world z
};

// Domain of the hybrid grid; arrays are indexed (k * ny + j) * nx + i.
struct DomD {
  int nx;
  int ny;
  int nz;
  float cell;
  float originX;
  float originY;
  float originZ;
  float invCell;
};

// The grid as the particle wind sees it.
struct GridRef {
  DomD dom;
  float* u;
  float* v;
  float* w;
  int active;           // non-zero: blend the grid velocity into the wind
  float analyticShare;  // share of the analytic wind kept inside the grid
};

// Terrain height field: a 2-D float texture of world z, point filtered, clamped, texel coordinates.
struct HFD {
  int width;
  int height;
  float originX;
  float originY;
  float texelsPerUnit;
  unsigned long long texture;
  int active;
};

// One viewport sample of kView.
struct ViewD {
  float keepFraction[3];        // per kind
  unsigned int kindColour[3];   // host colours (red low); debris shows its own colour
  int maxPoints;
  int shadeByHeight;
  float shadeBaseZ;
  float shadeRange;             // used as max(shadeRange, 1)
};

// A box of debris born at once. Also the tail of a saved burst entry, so this layout is a file format.
struct Burst {
  float centre[3];
  float halfExtent[3];
  float count;          // read on the host only, truncated toward zero after sanitising
  unsigned int colour;  // host colour (red low)
};

enum class ParticleKind : unsigned int {
  Dust = 0,
  Debris = 1,
  Condensation = 2,
  StormCloud = 3,  // never a GPU particle; marks storm-cloud points in host colour words
};

// Birth colours as 0xRRGGBB (the info-word layout).
constexpr unsigned int kDustBirthColour = 0x86704Fu;
constexpr unsigned int kCondensationBirthColour = 0xC8C4BEu;

// ---- Colour words --------------------------------------------------------------------------------
// info word:   kind << 24 | R << 16 | G << 8 | B    (the PartD info array)
// host colour: R | G << 8 | B << 16, top byte ignored (ViewD::kindColour, Burst::colour, UI colours)
// view colour: kind << 24 | B << 16 | G << 8 | R    (what kView writes)

__host__ __device__ constexpr unsigned int makeInfoWord(unsigned int kind, unsigned int rgb) {
  return (kind << 24) | (rgb & 0xFFFFFFu);
}
__host__ __device__ constexpr unsigned int infoKind(unsigned int info) { return info >> 24; }
__host__ __device__ constexpr unsigned int infoRed(unsigned int info) { return (info >> 16) & 0xFFu; }
__host__ __device__ constexpr unsigned int infoGreen(unsigned int info) { return (info >> 8) & 0xFFu; }
__host__ __device__ constexpr unsigned int infoBlue(unsigned int info) { return info & 0xFFu; }

__host__ __device__ constexpr unsigned int makeHostColour(unsigned int r, unsigned int g, unsigned int b) {
  return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}
__host__ __device__ constexpr unsigned int hostRed(unsigned int c) { return c & 0xFFu; }
__host__ __device__ constexpr unsigned int hostGreen(unsigned int c) { return (c >> 8) & 0xFFu; }
__host__ __device__ constexpr unsigned int hostBlue(unsigned int c) { return (c >> 16) & 0xFFu; }

__host__ __device__ constexpr unsigned int makeViewColour(unsigned int kind, unsigned int r, unsigned int g,
                                                          unsigned int b) {
  return (kind << 24) | ((b & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (r & 0xFFu);
}

// Per-kind tables stored as separate fields: dust, debris, condensation (kind 0, 1, 2).
__host__ __device__ inline float lifeOfKind(const EmitD& e, unsigned int kind) {
  return kind == 0u ? e.dustLife : (kind == 1u ? e.debrisLife : e.cloudLife);
}
__host__ __device__ inline float lagOfKind(const MoveD& m, unsigned int kind) {
  return kind == 0u ? m.dustLag : (kind == 1u ? m.debrisLag : m.cloudLag);
}

// ---- Layouts: the host and device compilers must produce exactly these ---------------------------
#define GALE_AT(type, field, off) static_assert(offsetof(type, field) == (off), #type "::" #field " offset")

static_assert(sizeof(float) == 4 && sizeof(int) == 4 && sizeof(unsigned int) == 4, "32-bit scalars");
static_assert(sizeof(unsigned long long) == 8 && sizeof(void*) == 8, "64-bit handles and pointers");

static_assert(sizeof(VortexParams) == 140 && alignof(VortexParams) == 4, "VortexParams layout");
GALE_AT(VortexParams, baseX, 0);
GALE_AT(VortexParams, baseY, 4);
GALE_AT(VortexParams, baseZ, 8);
GALE_AT(VortexParams, driftX, 12);
GALE_AT(VortexParams, driftY, 16);
GALE_AT(VortexParams, cloudBase, 20);
GALE_AT(VortexParams, leanX, 24);
GALE_AT(VortexParams, leanY, 28);
GALE_AT(VortexParams, leanPower, 32);
GALE_AT(VortexParams, ropeAmount, 36);
GALE_AT(VortexParams, ropeSpeed, 40);
GALE_AT(VortexParams, maxWind, 44);
GALE_AT(VortexParams, coreRadius, 48);
GALE_AT(VortexParams, flare, 52);
GALE_AT(VortexParams, profileRise, 56);
GALE_AT(VortexParams, profileFall, 60);
GALE_AT(VortexParams, spinSign, 64);
GALE_AT(VortexParams, inflow, 68);
GALE_AT(VortexParams, inflowDepth, 72);
GALE_AT(VortexParams, updraft, 76);
GALE_AT(VortexParams, updraftWidth, 80);
GALE_AT(VortexParams, eyeDowndraft, 84);
GALE_AT(VortexParams, suctionCount, 88);
GALE_AT(VortexParams, suctionWind, 92);
GALE_AT(VortexParams, suctionSize, 96);
GALE_AT(VortexParams, suctionOrbit, 100);
GALE_AT(VortexParams, turbLarge, 104);
GALE_AT(VortexParams, turbMedium, 108);
GALE_AT(VortexParams, turbSmall, 112);
GALE_AT(VortexParams, turbScale, 116);
GALE_AT(VortexParams, turbSpeed, 120);
GALE_AT(VortexParams, mesoWind, 124);
GALE_AT(VortexParams, mesoRadius, 128);
GALE_AT(VortexParams, time, 132);
GALE_AT(VortexParams, seed, 136);

static_assert(sizeof(PartD) == 32 && alignof(PartD) == 8, "PartD layout");
GALE_AT(PartD, pos, 0);
GALE_AT(PartD, vel, 8);
GALE_AT(PartD, info, 16);
GALE_AT(PartD, capacity, 24);

static_assert(sizeof(EmitD) == 56 && alignof(EmitD) == 8, "EmitD layout");
GALE_AT(EmitD, start, 0);
GALE_AT(EmitD, capacity, 4);
GALE_AT(EmitD, nDust, 8);
GALE_AT(EmitD, nDebris, 12);
GALE_AT(EmitD, nCondensation, 16);
GALE_AT(EmitD, seed, 24);
GALE_AT(EmitD, dustLife, 32);
GALE_AT(EmitD, debrisLife, 36);
GALE_AT(EmitD, cloudLife, 40);
GALE_AT(EmitD, pickupRadius, 44);
GALE_AT(EmitD, funnelWidth, 48);
GALE_AT(EmitD, floorZ, 52);

static_assert(sizeof(MoveD) == 40 && alignof(MoveD) == 4, "MoveD layout");
GALE_AT(MoveD, dt, 0);
GALE_AT(MoveD, dustLag, 4);
GALE_AT(MoveD, debrisLag, 8);
GALE_AT(MoveD, cloudLag, 12);
GALE_AT(MoveD, debrisWeight, 16);
GALE_AT(MoveD, floorZ, 20);
GALE_AT(MoveD, bounce, 24);
GALE_AT(MoveD, friction, 28);
GALE_AT(MoveD, killRadius, 32);
GALE_AT(MoveD, killHeight, 36);

static_assert(sizeof(DomD) == 32 && alignof(DomD) == 4, "DomD layout");
GALE_AT(DomD, nx, 0);
GALE_AT(DomD, ny, 4);
GALE_AT(DomD, nz, 8);
GALE_AT(DomD, cell, 12);
GALE_AT(DomD, originX, 16);
GALE_AT(DomD, originY, 20);
GALE_AT(DomD, originZ, 24);
GALE_AT(DomD, invCell, 28);

static_assert(sizeof(GridRef) == 64 && alignof(GridRef) == 8, "GridRef layout");
GALE_AT(GridRef, dom, 0);
GALE_AT(GridRef, u, 32);
GALE_AT(GridRef, v, 40);
GALE_AT(GridRef, w, 48);
GALE_AT(GridRef, active, 56);
GALE_AT(GridRef, analyticShare, 60);

static_assert(sizeof(HFD) == 40 && alignof(HFD) == 8, "HFD layout");
GALE_AT(HFD, width, 0);
GALE_AT(HFD, height, 4);
GALE_AT(HFD, originX, 8);
GALE_AT(HFD, originY, 12);
GALE_AT(HFD, texelsPerUnit, 16);
GALE_AT(HFD, texture, 24);
GALE_AT(HFD, active, 32);

static_assert(sizeof(ViewD) == 40 && alignof(ViewD) == 4, "ViewD layout");
GALE_AT(ViewD, keepFraction, 0);
GALE_AT(ViewD, kindColour, 12);
GALE_AT(ViewD, maxPoints, 24);
GALE_AT(ViewD, shadeByHeight, 28);
GALE_AT(ViewD, shadeBaseZ, 32);
GALE_AT(ViewD, shadeRange, 36);

static_assert(sizeof(Burst) == 32 && alignof(Burst) == 4, "Burst layout");
GALE_AT(Burst, centre, 0);
GALE_AT(Burst, halfExtent, 12);
GALE_AT(Burst, count, 24);
GALE_AT(Burst, colour, 28);

static_assert(sizeof(ParticleKind) == 4, "ParticleKind is stored as a 32-bit value");
static_assert(makeInfoWord(1u, 0x123456u) == 0x01123456u, "info word layout");
static_assert(makeViewColour(2u, 0x12u, 0x34u, 0x56u) == 0x02563412u, "view colour layout");
static_assert(makeHostColour(0x12u, 0x34u, 0x56u) == 0x00563412u, "host colour layout");

#undef GALE_AT

}  // namespace gale
