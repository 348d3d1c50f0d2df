// Lightning bolt geometry: a stepped leader with recursive branches and the midpoint subdivision of
// each leader step. Everything is driven by one Lcg state passed by reference, so the same state and
// inputs always give the same bolt. World metres, z up.
#pragma once

#include <cstdint>
#include <vector>

// One node of a growing channel.
struct LeaderNode {
  float x, y, z;
  int32_t parent;    // index of the node it grew from (smaller than its own); -1 for the root
  float intensity;   // relative brightness of the step that ends here; 1 at the root
  float width;       // channel width of that step, metres
  float pathLength;  // distance along the channel from the root, metres
};

// One bolt under construction.
struct StrikeWork {
  std::vector<LeaderNode> nodes;     // node 0 is the root at the origin
  std::vector<int32_t> mainChannel;  // from the tip of the main leader back to the root
};

// Replaces the contents of work with a new bolt from origin. A ground strike aims horizontally at
// target and ends on groundZ; a cloud strike ends at target. A bolt shorter than 20 m stays empty
// and draws nothing from the state.
void BuildBolt(uint32_t& state, const float origin[3], bool toGround, float groundZ, const float target[3],
               float branching, float width, StrikeWork& work);

// Grows one leader from node start, appending nodes, and returns the index of its last node (start
// when it added none). Branches are nested calls; budget limits the branch nodes of the whole bolt.
int32_t GrowLeader(uint32_t& state, std::vector<LeaderNode>& nodes, int32_t start, const float direction[3],
                   const float target[3], bool toGround, float groundZ, float step, float maxLength, int32_t depth,
                   float intensity, float width, float branching, bool isMain, int32_t& budget);

// Fills points with 15 floats: five points P0 ... P4 of a jagged path from a to b.
void SubdivideBoltSegment(uint32_t& state, const float a[3], const float b[3], float jitter,
                          std::vector<float>& points);
