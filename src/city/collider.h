// Collider: the scene nodes whose meshes become the terrain height field, and their triangles in metres.
#pragma once

#include "city/height_field_raster.h"

#include <max.h>
#include <iparamb2.h>

#include <string>
#include <vector>

// User property that marks a building node of the sibling city plug-in.
#define CITY_BUILDING_PROPERTY _M("BrimwellCityBuildingIndex")
// Class name of the sibling city plug-in's objects.
#define CITY_CLASS_NAME _M("BrimwellCity")

// Depth-first, pre-order walk from `node` (null ends it): appends every node whose building property
// holds a non-empty text, before its children.
void FindCityBuildingNodes(INode* node, std::vector<INode*>& out);

// The same walk, appending every node whose base object's class name is exactly "BrimwellCity".
void FindCityNodes(INode* node, std::vector<INode*>& out);

// Appends the triangles of every node (nine floats each, world metres: the node's object transform at t,
// divided by unitsPerMetre). Nodes without a mesh add nothing; faces that name a vertex the mesh does not
// have are skipped.
void CollectTriangles(const std::vector<INode*>& nodes, TimeValue t, float unitsPerMetre, std::vector<float>& triangles);

// Builds `grid` from the targets of the block at t, or from the city's buildings or city objects when no
// target holds a node; `message` receives the one-line report. `grid` is left as it was when nothing has
// a face. Returns true when a grid was built.
bool BuildColliderGrid(IParamBlock2* pb, TimeValue t, float unitsPerMetre, ColliderGrid& grid, std::wstring& message);
