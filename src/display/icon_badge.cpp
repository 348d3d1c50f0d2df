// Icon badge geometry: emblem circles, ellipse and side triangles, the squared-off stroke font, and the
// pick triangles (a disc under the emblem, a plate under the name).
#include "display/icon_badge.h"

#include <cmath>
#include <cstddef>

const char kBadgeText[] = "BRIMWELLTORNADO";

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 6.28318530717958647692f;

// One stroke of a glyph in cell units: (0, 0) is the lower left corner on the baseline, (1, 1) the upper
// right corner at cap height.
struct GlyphStroke {
    char letter;
    float u0, v0, u1, v1;
};

// Strokes of every drawn letter, grouped by letter, in drawing order. J, K and Z have no glyph.
constexpr GlyphStroke kGlyphs[] = {
    {'A', 0, 0, 0.5f, 1}, {'A', 0.5f, 1, 1, 0}, {'A', 0.22f, 0.5f, 0.78f, 0.5f},
    {'B', 0, 0, 0, 1}, {'B', 0, 1, 1, 1}, {'B', 1, 1, 1, 0.5f}, {'B', 1, 0.5f, 0, 0.5f}, {'B', 1, 0.5f, 1, 0},
    {'B', 1, 0, 0, 0},
    {'C', 1, 1, 0, 1}, {'C', 0, 1, 0, 0}, {'C', 0, 0, 1, 0},
    {'D', 0, 0, 0, 1}, {'D', 0, 1, 0.75f, 1}, {'D', 0.75f, 1, 1, 0.5f}, {'D', 1, 0.5f, 0.75f, 0},
    {'D', 0.75f, 0, 0, 0},
    {'E', 1, 1, 0, 1}, {'E', 0, 1, 0, 0}, {'E', 0, 0, 1, 0}, {'E', 0, 0.5f, 0.8f, 0.5f},
    {'F', 0, 0, 0, 1}, {'F', 0, 1, 1, 1}, {'F', 0, 0.5f, 0.8f, 0.5f},
    {'G', 1, 1, 0, 1}, {'G', 0, 1, 0, 0}, {'G', 0, 0, 1, 0}, {'G', 1, 0, 1, 0.5f}, {'G', 1, 0.5f, 0.5f, 0.5f},
    {'H', 0, 0, 0, 1}, {'H', 1, 0, 1, 1}, {'H', 0, 0.5f, 1, 0.5f},
    {'I', 0.5f, 1, 0.5f, 0}, {'I', 0, 1, 1, 1}, {'I', 0, 0, 1, 0},
    {'L', 0, 1, 0, 0}, {'L', 0, 0, 1, 0},
    {'M', 0, 0, 0, 1}, {'M', 0, 1, 0.5f, 0.5f}, {'M', 0.5f, 0.5f, 1, 1}, {'M', 1, 1, 1, 0},
    {'N', 0, 0, 0, 1}, {'N', 0, 1, 1, 0}, {'N', 1, 0, 1, 1},
    {'O', 0, 0, 0, 1}, {'O', 0, 1, 1, 1}, {'O', 1, 1, 1, 0}, {'O', 1, 0, 0, 0},
    {'P', 0, 0, 0, 1}, {'P', 0, 1, 1, 1}, {'P', 1, 1, 1, 0.5f}, {'P', 1, 0.5f, 0, 0.5f},
    {'Q', 0, 0, 0, 1}, {'Q', 0, 1, 1, 1}, {'Q', 1, 1, 1, 0}, {'Q', 1, 0, 0, 0}, {'Q', 0.5f, 0.25f, 1.15f, -0.12f},
    {'R', 0, 0, 0, 1}, {'R', 0, 1, 1, 1}, {'R', 1, 1, 1, 0.5f}, {'R', 1, 0.5f, 0, 0.5f}, {'R', 0, 0.5f, 1, 0},
    {'S', 1, 1, 0, 1}, {'S', 0, 1, 0, 0.5f}, {'S', 0, 0.5f, 1, 0.5f}, {'S', 1, 0.5f, 1, 0}, {'S', 1, 0, 0, 0},
    {'T', 0, 1, 1, 1}, {'T', 0.5f, 1, 0.5f, 0},
    {'U', 0, 1, 0, 0}, {'U', 0, 0, 1, 0}, {'U', 1, 0, 1, 1},
    {'V', 0, 1, 0.5f, 0}, {'V', 0.5f, 0, 1, 1},
    {'W', 0, 1, 0.25f, 0}, {'W', 0.25f, 0, 0.5f, 0.5f}, {'W', 0.5f, 0.5f, 0.75f, 0}, {'W', 0.75f, 0, 1, 1},
    {'X', 0, 0, 1, 1}, {'X', 0, 1, 1, 0},
    {'Y', 0, 1, 0.5f, 0.5f}, {'Y', 1, 1, 0.5f, 0.5f}, {'Y', 0.5f, 0.5f, 0.5f, 0},
};

} // namespace

float ClampLogoScale(float s)
{
    // Written as a negated range test so that NaN falls back to 1 as well.
    if (!(s >= kMinLogoScale && s <= kMaxLogoScale)) return 1.0f;
    return s;
}

void AddLogoSegment(std::vector<Point3>& out, float x0, float y0, float dx0, float dy0, float dx1, float dy1)
{
    out.push_back(Point3(x0 + dx0, y0 + dy0, 0.0f));
    out.push_back(Point3(x0 + dx1, y0 + dy1, 0.0f));
}

void AddLogoCircle(std::vector<Point3>& out, float x0, float y0, float cx, float cy, float r, int n)
{
    if (n <= 0) return;
    float px = cx + r;
    float py = cy;
    for (int i = 1; i <= n; ++i) {
        const float theta = static_cast<float>(i) * kTwoPi / static_cast<float>(n);
        const float nx = r * std::cos(theta) + cx;
        const float ny = r * std::sin(theta) + cy;
        AddLogoSegment(out, x0, y0, px, py, nx, ny);
        px = nx;
        py = ny;
    }
}

void BuildLogoEmblem(std::vector<Point3>& out, float x0, float y0, float c)
{
    // Five lobes on an arc above the body.
    for (int i = 0; i < 5; ++i) {
        const float theta = (0.14f + 0.18f * static_cast<float>(i)) * kPi;
        AddLogoCircle(out, x0, y0, -0.62f * c * std::cos(theta), 0.62f * c * std::sin(theta) + 0.2f * c, 0.34f * c, 14);
    }
    // The body: an upright ellipse.
    float px = 0.52f * c;
    float py = -0.3f * c;
    for (int i = 1; i <= 24; ++i) {
        const float theta = static_cast<float>(i) * kTwoPi / 24.0f;
        const float nx = 0.52f * c * std::cos(theta);
        const float ny = 0.74f * c * std::sin(theta) - 0.3f * c;
        AddLogoSegment(out, x0, y0, px, py, nx, ny);
        px = nx;
        py = ny;
    }
    // Side triangles, left first.
    for (int k = 0; k < 2; ++k) {
        const float g = k == 0 ? -1.0f : 1.0f;
        const float ax = 0.5f * g * c, ay = -0.18f * c;
        const float bx = 0.95f * g * c, by = -0.52f * c;
        const float cx = 0.48f * g * c, cy = -0.46f * c;
        AddLogoSegment(out, x0, y0, ax, ay, bx, by);
        AddLogoSegment(out, x0, y0, bx, by, cx, cy);
        AddLogoSegment(out, x0, y0, cx, cy, ax, ay);
    }
    // Two eyes.
    AddLogoCircle(out, x0, y0, -0.22f * c, -0.3f * c, 0.06f * c, 8);
    AddLogoCircle(out, x0, y0, 0.22f * c, -0.3f * c, 0.06f * c, 8);
}

void BuildLogoText(std::vector<Point3>& out, float x0, float y0, float W, const char* text)
{
    if (!text) return;
    const float H = 0.3f * W;
    const float w = 0.62f * H;
    const float advance = 0.34f * H + 0.62f * H;
    const float baseline = y0 - 0.42f * W;
    float left = x0 + 1.15f * W;
    for (const char* ch = text; *ch; ++ch) {
        for (const GlyphStroke& s : kGlyphs) {
            if (s.letter != *ch) continue;
            out.push_back(Point3(left + s.u0 * w, baseline + s.v0 * H, 0.0f));
            out.push_back(Point3(left + s.u1 * w, baseline + s.v1 * H, 0.0f));
        }
        left += advance;
    }
}

void BuildIconTriangles(std::vector<Point3>& out, float s)
{
    out.clear();
    const float x = 3.5f * ClampLogoScale(s);
    // Disc under the emblem.
    for (int i = 0; i < 16; ++i) {
        const float t0 = static_cast<float>(i) * kTwoPi * 0.0625f;
        const float t1 = static_cast<float>(i + 1) * kTwoPi * 0.0625f;
        out.push_back(Point3(0.0f, 0.0f, 0.0f));
        out.push_back(Point3(x * std::cos(t0), x * std::sin(t0), 0.0f));
        out.push_back(Point3(x * std::cos(t1), x * std::sin(t1), 0.0f));
    }
    // Plate under a 15-letter name: 15 advances less the gap after the last cell, grown by a margin.
    const float a = 0.3f * x;
    const float b = 0.15f * a;
    const float left = 1.15f * x - b;
    const float bottom = -0.42f * x - b;
    const float right = 15.0f * (0.62f * a + 0.34f * a) + 1.15f * x - 0.34f * a + b;
    const float top = a - 0.42f * x + b;
    out.push_back(Point3(left, bottom, 0.0f));
    out.push_back(Point3(right, bottom, 0.0f));
    out.push_back(Point3(right, top, 0.0f));
    out.push_back(Point3(left, bottom, 0.0f));
    out.push_back(Point3(right, top, 0.0f));
    out.push_back(Point3(left, top, 0.0f));
}
