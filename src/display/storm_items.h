// The storm part of the viewport: the animated storm-cloud points and the lightning bolts as vertices in
// object space with their colour words, ready for the storm and lightning render items.
#pragma once

#include "display/particle_points.h"
#include "storm/lightning.h"

#include <cstdint>
#include <vector>

// Bolt segments of at least this intensity are drawn in the viewport.
constexpr float kLightningDrawThreshold = 0.03f;

// The viewport colour word of a bolt segment: with m = min(intensity + 0.35, 1), red q(0.82 m), green
// q(0.88 m) and blue q(m), q(v) = trunc(clamp01(v) x 255 + 0.5), alpha 0xFF.
uint32_t LightningLineColour(float intensity);

// Replaces positions and colours with a line list of the drawn segments (both ends through the display
// transform, the segment's colour on each), in list order.
void BuildLightningLines(const std::vector<BoltSegment>& segments, const DisplayTransform& xf,
                         std::vector<Point3>& positions, std::vector<uint32_t>& colours);

// Replaces positions and colours with the animated cloud points (three floats each, world metres)
// through the display transform, their colour words carrying alpha 0xFF in place of the kind. A point
// list whose arrays disagree in length is taken up to the shorter one.
void BuildStormPoints(const std::vector<float>& animated, const std::vector<uint32_t>& words,
                      const DisplayTransform& xf, std::vector<Point3>& positions, std::vector<uint32_t>& colours);
