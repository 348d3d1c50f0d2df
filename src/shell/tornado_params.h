// Identity of the tornado's parameter block: block, reference and map ids, and the id of every parameter.
#pragma once

// The block is reference 0 of the object and has block id 0.
enum { tornado_params = 0 };
enum { PBLOCK_REF = 0 };

// Parameter maps (rollouts). The ids are stored in scenes; their panel order differs (map 9 before map 8).
enum TornadoMapId {
    map_targets = 0,
    map_simulation = 1,
    map_shape = 2,
    map_wind = 3,
    map_particles = 4,
    map_hybrid = 5,
    map_city = 6,
    map_display = 7,
    map_export = 8,
    map_storm = 9,
};
constexpr int kTornadoMapCount = 10;

// Parameter ids: the stored identity of each value in saved scenes. Never renumber.
enum TornadoParamId {
    // Collision targets rollout (map 0)
    pb_targets = 0,
    // Simulation rollout (map 1)
    pb_solverMode = 20,
    pb_startFrame = 21,
    pb_seed = 22,
    pb_particlesM = 23,
    pb_units = 24,
    // Shape rollout (map 2)
    pb_preset = 30,
    pb_cloudBase = 31,
    pb_coreRadius = 32,
    pb_flare = 33,
    pb_funnelWidth = 34,
    pb_spin = 35,
    pb_leanX = 36,
    pb_leanY = 37,
    pb_leanPower = 38,
    pb_ropeAmount = 39,
    pb_ropeSpeed = 40,
    // Wind rollout (map 3)
    pb_maxWind = 50,
    pb_profileRise = 51,
    pb_profileFall = 52,
    pb_mesoWind = 53,
    pb_mesoRadius = 54,
    pb_inflow = 55,
    pb_inflowDepth = 56,
    pb_updraft = 57,
    pb_updraftWidth = 58,
    pb_eyeDowndraft = 59,
    pb_suctionCount = 60,
    pb_suctionWind = 61,
    pb_suctionSize = 62,
    pb_suctionOrbit = 63,
    pb_turbLarge = 64,
    pb_turbMedium = 65,
    pb_turbSmall = 66,
    pb_turbScale = 67,
    pb_turbSpeed = 68,
    // Particles rollout (map 4)
    pb_dustRate = 70,
    pb_debrisRate = 71,
    pb_cloudRate = 72,
    pb_dustLife = 73,
    pb_debrisLife = 74,
    pb_cloudLife = 75,
    pb_pickupRadius = 76,
    pb_dustLag = 77,
    pb_debrisLag = 78,
    pb_debrisWeight = 79,
    pb_bounce = 80,
    pb_friction = 81,
    // Hybrid Solver rollout (map 5)
    pb_gridRes = 90,
    pb_analyticShare = 91,
    pb_forcing = 92,
    pb_vorticity = 93,
    pb_buoyancy = 94,
    pb_dissipation = 95,
    pb_pressureIters = 96,
    // City and Collision rollout (map 6)
    pb_damageWind = 100,
    pb_debrisPerBuilding = 101,
    pb_colliderCell = 102,
    // Display rollout (map 7)
    pb_viewportPointsM = 110,
    pb_showDust = 111,
    pb_showDebris = 112,
    pb_showCondensation = 113,
    pb_cacheMB = 114,
    pb_logoSize = 115,
    // Storm and Lightning rollout (map 9)
    pb_stormCloud = 130,
    pb_stormRadius = 131,
    pb_stormDepth = 132,
    pb_stormCoverage = 133,
    pb_stormDetail = 134,
    pb_stormDarkness = 135,
    pb_stormPointsM = 136,
    pb_stormSpin = 137,
    pb_stormSeed = 138,
    pb_lightning = 140,
    pb_strikesPerMinute = 141,
    pb_toGround = 142,
    pb_branching = 143,
    pb_lightningBrightness = 144,
    pb_lightningWidth = 145,
    pb_lightningSeed = 146,
    pb_lightningMesh = 147,
    // Export rollout (map 8)
    pb_volumeRes = 120,
};
constexpr int kTornadoParamCount = 82;
