// Storm-cloud points and lightning lines into viewport vertices and colour words.
#include "display/storm_items.h"

#include <cmath>

namespace {

// A colour channel in [0, 1] as a byte, rounded; clamped in float first so NaN gives 0.
uint32_t ChannelByte(float v)
{
    const float c = std::fminf(std::fmaxf(v, 0.0f), 1.0f);
    // Adding 0.5 before truncating rounds to nearest; 0.5 gives 128.
    return static_cast<uint32_t>(std::trunc(c * 255.0f + 0.5f));
}

} // namespace

uint32_t LightningLineColour(float intensity)
{
    // The 0.35 offset keeps faint bolts bright. Intensity 0.03 gives m = 0.38 and the bytes red
    // 79, green 85 and blue 97.
    const float m = std::fminf(intensity + 0.35f, 1.0f);
    return 0xFF000000u | ChannelByte(m) << 16 | ChannelByte(0.88f * m) << 8 | ChannelByte(0.82f * m);
}

void BuildLightningLines(const std::vector<BoltSegment>& segments, const DisplayTransform& xf,
                         std::vector<Point3>& positions, std::vector<uint32_t>& colours)
{
    positions.clear();
    colours.clear();
    // Counting first lets both arrays be reserved at their exact final size.
    size_t drawn = 0;
    for (const BoltSegment& s : segments)
        if (s.intensity >= kLightningDrawThreshold) ++drawn;
    positions.reserve(2 * drawn);
    colours.reserve(2 * drawn);
    for (const BoltSegment& s : segments) {
        // This is written as a negated comparison so that it skips exactly the segments the
        // counting loop skipped, NaN included.
        if (!(s.intensity >= kLightningDrawThreshold)) continue;  // NaN is not drawn
        const uint32_t colour = LightningLineColour(s.intensity);
        positions.push_back(xf.Apply(s.p0[0], s.p0[1], s.p0[2]));
        positions.push_back(xf.Apply(s.p1[0], s.p1[1], s.p1[2]));
        colours.push_back(colour);
        colours.push_back(colour);
    }
}

void BuildStormPoints(const std::vector<float>& animated, const std::vector<uint32_t>& words,
                      const DisplayTransform& xf, std::vector<Point3>& positions, std::vector<uint32_t>& colours)
{
    size_t n = words.size();
    // n is the lesser of the whole position triples and the colour words.
    if (animated.size() / 3 < n) n = animated.size() / 3;
    // Resizing is enough without clearing, because every slot from 0 to n - 1 is overwritten
    // below.
    positions.resize(n);
    colours.resize(n);
    for (size_t i = 0; i < n; ++i) {
        positions[i] = xf.Apply(animated[3 * i], animated[3 * i + 1], animated[3 * i + 2]);
        colours[i] = (words[i] & 0x00FFFFFFu) | 0xFF000000u;
    }
}
