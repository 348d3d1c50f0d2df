// The rules the bridge builds a frame's volumes by: grid resolutions, the funnel box, the dust mask,
// content keys, and the lightning in real-world metres.
#include "export/bridge.h"

#include "gpu/wind.h"
#include "storm/lightning.h"

#include <algorithm>
#include <cmath>

namespace {

// The funnel box is sized for at most about this many cells, with cells no smaller than kMinFunnelCell.
constexpr double kFunnelCellBudget = 9e7;
constexpr float kMinFunnelCell = 0.5f;
// Heights sampled along the axis for the box, from the ground to the cloud base.
constexpr int kAxisSamples = 16;

// Cells along one side from the lattice-aligned lower corner to hi; 0 when not a usable count.
int32_t CellsTo(float lo, float hi, float cell)
{
    // Counts whole cells from lo to hi, rounding up so the last cell reaches hi; for example lo
    // -3.5, hi 10 and cell 0.5 give 27. The negated test also turns a NaN quotient or an empty or
    // reversed span into 0, and more than 1048576 cells on one side is refused.
    const float n = std::ceil((hi - lo) / cell);
    if (!(n >= 1.0f) || n > 1048576.0f) return 0;
    return static_cast<int32_t>(n);
}

}  // namespace

// Twice the export resolution held in 96..512: 200 gives 400, 300 gives 512, 20 gives 96. The
// inner min keeps the doubling inside the int32 range.
int32_t BridgeDustResolution(int32_t volumeRes) { return std::max(std::min(2 * std::min(volumeRes, 512), 512), 96); }

// The dust resolution held in 96..384, so 512 gives 384 and 64 gives 96.
int32_t BridgeCloudResolution(int32_t dustResolution) { return std::min(std::max(dustResolution, 96), 384); }

FunnelBox ComputeFunnelBox(const gale::VortexParams& vp, const SimSettings& sim)
{
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (int i = 0; i <= kAxisSamples; ++i) {
        // Seventeen samples, i from 0 to 16, in steps of cloudBase / 16, so the last one lies at
        // the cloud base itself.
        const float h = static_cast<float>(i) * vp.cloudBase * 0.0625f;
        float cx = 0.0f, cy = 0.0f;
        gale::AxisCentre(vp, h, &cx, &cy);
        // Height as a fraction of the cloud base held in 0..1; the divisor is at least 1, so a
        // zero cloud base cannot divide by zero.
        const float hn = std::fmin(std::fmax(h / std::fmax(vp.cloudBase, 1.0f), 0.0f), 1.0f);
        const float r = vp.coreRadius * (1.0f + vp.flare * hn * std::sqrt(hn));
        // Only the ground sample is widened by the pickup radius.
        const float w0 = i == 0 ? 0.8f * sim.pickupRadius * vp.coreRadius : 0.0f;
        // The wider of the pickup and funnel half-widths, plus a 6 m margin on each side.
        const float half = std::fmax(w0, 1.5f * sim.funnelWidth * r) + 6.0f;
        minX = std::fmin(minX, cx - half);
        maxX = std::fmax(maxX, cx + half);
        minY = std::fmin(minY, cy - half);
        maxY = std::fmax(maxY, cy + half);
    }
    const float zLo = vp.baseZ, zHi = vp.baseZ + 1.04f * vp.cloudBase;

    FunnelBox box;
    const double volume = (static_cast<double>(maxX) - minX) * (static_cast<double>(maxY) - minY) *
                          (static_cast<double>(zHi) - zLo);
    // The edge that gives about 9e7 cells for the whole volume, but never below 0.5 m; for example
    // 900 x 900 x 1000 m³ gives a cube root of 9, about 2.08 m.
    const float c = std::fmax(static_cast<float>(std::cbrt(volume / kFunnelCellBudget)), kMinFunnelCell);
    // A NaN, infinite or empty volume leaves ok false, with the other fields still at zero.
    if (!std::isfinite(volume) || !(volume > 0.0) || !std::isfinite(c)) return box;
    box.cell = c;
    // Flooring the corner onto multiples of c can add up to one cell per side, which is why ok
    // checks the cell limit again.
    box.ox = std::floor(minX / c) * c;
    box.oy = std::floor(minY / c) * c;
    box.oz = std::floor(zLo / c) * c;
    box.nx = CellsTo(box.ox, maxX, c);
    box.ny = CellsTo(box.oy, maxY, c);
    box.nz = CellsTo(box.oz, zHi, c);
    box.ok = box.nx > 0 && box.ny > 0 && box.nz > 0 && VolumeCells(box.nx, box.ny, box.nz) <= kMaxVolumeCells;
    return box;
}

void MaskFunnelBox(DenseVolume& dust, const FunnelBox& box)
{
    // Skipped when the dust holds fewer cells than its sizes claim, so every q stays in range.
    if (!box.ok || static_cast<int64_t>(dust.cells.size()) < VolumeCells(dust.nx, dust.ny, dust.nz)) return;
    const float lo[3] = {box.ox, box.oy, box.oz};
    const float hi[3] = {box.ox + static_cast<float>(box.nx) * box.cell, box.oy + static_cast<float>(box.ny) * box.cell,
                         box.oz + static_cast<float>(box.nz) * box.cell};
    auto inside = [](float centre, float a, float b) { return centre >= a && centre < b; };
    // q walks the cells x fastest, matching i + nx * (j + ny * k), while the z test is made once
    // per plane and the y test once per row.
    size_t q = 0;
    for (int32_t k = 0; k < dust.nz; ++k) {
        const bool zIn = inside(dust.oz + (static_cast<float>(k) + 0.5f) * dust.cell, lo[2], hi[2]);
        for (int32_t j = 0; j < dust.ny; ++j) {
            const bool yzIn = zIn && inside(dust.oy + (static_cast<float>(j) + 0.5f) * dust.cell, lo[1], hi[1]);
            for (int32_t i = 0; i < dust.nx; ++i, ++q)
                if (yzIn && inside(dust.ox + (static_cast<float>(i) + 0.5f) * dust.cell, lo[0], hi[0]))
                    dust.cells[q] = 0.0f;
        }
    }
}

uint64_t BridgeVolumeKey(int32_t frame, const void* object, uint64_t tag)
{
    // The frame goes through uint32 first, so a negative frame is not sign-extended; the three
    // terms are joined by XOR.
    const uint64_t frameTerm = static_cast<uint64_t>(static_cast<uint32_t>(frame)) << 24;
    return frameTerm ^ static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)) ^ tag;
}

void AppendLightning(const std::vector<BoltSegment>& segments, const std::vector<FlashLight>& lights,
                     float metresPerUnit, std::vector<float>& bolts, std::vector<float>& lightRecords)
{
    const float I = metresPerUnit;
    for (const BoltSegment& s : segments) {
        // The negated test also skips segments whose intensity is NaN.
        if (!(s.intensity >= 0.01f)) continue;
        // Ends and width are scaled to metres, but the intensity is not.
        const float record[8] = {I * s.p0[0], I * s.p0[1], I * s.p0[2], I * s.width,
                                 I * s.p1[0], I * s.p1[1], I * s.p1[2], s.intensity};
        bolts.insert(bolts.end(), record, record + 8);
    }
    for (const FlashLight& l : lights) {
        const float record[4] = {I * l.position[0], I * l.position[1], I * l.position[2], 0.35f * l.intensity};
        lightRecords.insert(lightRecords.end(), record, record + 4);
    }
}
