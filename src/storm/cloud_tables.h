// What a cloud build works out once for its density evaluations: the noise functions' lattice values
// and feature points, and the tower cells, over the region the evaluations keep coming back to.
#pragma once

#include "storm/cloud_model.h"
#include "storm/cloud_towers.h"
#include "storm/noise.h"

// The lattice cells of one set of settings that a build's density evaluations keep coming back to,
// with what the noise hashes for them worked out once: the weather map's, the advection's first
// octaves, the curl warp's, the shaping noise's first octaves and both billows'; and the tower cells
// with their stacks laid out. Evaluations read them where they cover the point and hash elsewhere,
// with the same values either way. Read-only once made.
constexpr int kAdvectionTableOctaves = 2;
struct CloudNoiseTables {
  FbmValueTables weatherCoverage, weatherHeight;
  CurlValueTables advection[kAdvectionTableOctaves];
  CurlValueTables warp;
  FbmValueTables shape;
  BillowCellTables towerBillow, shapeBillow;
  TowerSites towers;
};

// How far across from the funnel top a storm of this radius has its density evaluated, for most of the
// evaluations: the radius and half again (the density grid's turned corners), the horizontal part of
// the light's path up through the cloud, and the advection.
float CloudNoiseReach(float stormRadius, const StormCloudSettings& s);

// Tables for the points within halfWidth metres of the funnel top across, over the whole cloud depth.
CloudNoiseTables MakeCloudNoiseTables(const StormCloudSettings& s, float halfWidth);
