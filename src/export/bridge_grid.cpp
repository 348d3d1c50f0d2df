// The bridge's grid operations: the three-tap blur along one axis, and the normalisation that turns a
// splatted grid into the renderer's z-fastest layout. Both split their work over the worker threads.
#include "export/bridge.h"

#include "storm/worker_threads.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Inner elements a blur unit covers when the blurred axis is not x: bounds each worker's line buffer.
constexpr size_t kBlurChunk = 4096;

// Threads to use for `units` independent pieces of work.
int WorkersFor(size_t units)
{
    return static_cast<int>(std::min<size_t>(static_cast<size_t>(StormWorkerCount()), std::max<size_t>(units, 1)));
}

// Contiguous share k of T over [0, n).
void Share(size_t n, int k, int T, size_t& begin, size_t& end)
{
    begin = n * static_cast<size_t>(k) / static_cast<size_t>(T);
    end = n * static_cast<size_t>(k + 1) / static_cast<size_t>(T);
}

inline float BlurTap(float prev, float cur, float next) { return 0.25f * next + (0.5f * cur + 0.25f * prev); }

// Blurs rows along x in place: the previous cell's old value is carried along the row.
void BlurRows(float* a, size_t nx, size_t rowBegin, size_t rowEnd)
{
    for (size_t r = rowBegin; r < rowEnd; ++r) {
        float* row = a + r * nx;
        float prev = row[0];
        for (size_t i = 0; i < nx; ++i) {
            const float cur = row[i];
            const float next = i + 1 < nx ? row[i + 1] : cur;
            row[i] = BlurTap(prev, cur, next);
            prev = cur;
        }
    }
}

// Blurs along an axis of stride s and length d, for the inner elements [i0, i1) of one block of s * d
// cells, keeping the previous line's old values in `prev`.
void BlurLines(float* block, size_t s, size_t d, size_t i0, size_t i1, float* prev)
{
    for (size_t c = 0; c < d; ++c) {
        float* line = block + c * s;
        const bool last = c + 1 == d;
        for (size_t i = i0; i < i1; ++i) {
            const float cur = line[i];
            const float next = last ? cur : line[i + s];
            const float before = c > 0 ? prev[i - i0] : cur;
            line[i] = BlurTap(before, cur, next);
            prev[i - i0] = cur;
        }
    }
}

// Turns an i range of the source into the z-fastest destination, scaled, capped and (with normalise)
// raised to 1.6; tiles keep both sides' cache lines in use.
void TransposeShare(const float* src, size_t nx, size_t ny, size_t nz, float e, bool normalise, float* dst,
                    size_t iBegin, size_t iEnd)
{
    constexpr size_t kTile = 16;
    for (size_t j = 0; j < ny; ++j)
        for (size_t k0 = 0; k0 < nz; k0 += kTile)
            for (size_t i0 = iBegin; i0 < iEnd; i0 += kTile) {
                const size_t k1 = std::min(k0 + kTile, nz), i1 = std::min(i0 + kTile, iEnd);
                for (size_t k = k0; k < k1; ++k) {
                    const float* in = src + nx * (j + ny * k);
                    for (size_t i = i0; i < i1; ++i) {
                        float v = std::fmin(e * in[i], 4.0f);
                        if (normalise) v = v > 0.0f ? std::pow(v, 1.6f) : 0.0f;
                        dst[k + nz * (j + ny * i)] = v;
                    }
                }
            }
}

// The cells above this take part in the percentile.
constexpr float kOccupied = 1e-5f;

// Counts per bin of the occupied cells' bit patterns (positive floats order as their bits do): the high
// 16 bits, or the low 16 bits of the cells whose high bits equal `high` (when `high` >= 0). Each thread
// counts a share into its own histogram; the sum does not depend on their number.
std::vector<uint64_t> BitHistogram(const float* src, size_t cells, int64_t high)
{
    constexpr size_t kBins = 65536;
    const int T = WorkersFor(cells / 65536 + 1);
    std::vector<std::vector<uint64_t>> partial(static_cast<size_t>(T), std::vector<uint64_t>(kBins, 0));
    RunOnStormWorkers(T, [&](int k) {
        size_t b, e;
        Share(cells, k, T, b, e);
        uint64_t* bins = partial[static_cast<size_t>(k)].data();
        for (size_t q = b; q < e; ++q) {
            if (!(src[q] > kOccupied)) continue;
            uint32_t bits;
            std::memcpy(&bits, &src[q], 4);
            if (high < 0) ++bins[bits >> 16];
            else if ((bits >> 16) == static_cast<uint32_t>(high)) ++bins[bits & 0xFFFFu];
        }
    });
    std::vector<uint64_t> sum(kBins, 0);
    for (const auto& h : partial)
        for (size_t i = 0; i < kBins; ++i) sum[i] += h[i];
    return sum;
}

// The bin holding the value of the given rank (counting from 0), and the rank left inside that bin.
uint32_t BinOfRank(const std::vector<uint64_t>& histogram, uint64_t& rank)
{
    uint32_t bin = 0;
    while (rank >= histogram[bin]) rank -= histogram[bin++];
    return bin;
}

// 1 / (the value of rank trunc(0.995 m) in ascending order among the m cells above 1e-5), or 1 when there
// is none. The value is selected exactly, by two passes of counting over the values' bits.
float PercentileScale(const float* src, size_t cells)
{
    const std::vector<uint64_t> high = BitHistogram(src, cells, -1);
    uint64_t m = 0;
    for (uint64_t n : high) m += n;
    if (m == 0) return 1.0f;
    uint64_t rank = std::min(static_cast<uint64_t>(std::trunc(0.995 * static_cast<double>(m))), m - 1);
    const uint32_t highBits = BinOfRank(high, rank);
    const uint32_t lowBits = BinOfRank(BitHistogram(src, cells, highBits), rank);
    const uint32_t bits = highBits << 16 | lowBits;
    float p;
    std::memcpy(&p, &bits, 4);
    return 1.0f / std::fmax(1e-6f, p);
}

}  // namespace

void BlurAxis(GridView view, int32_t axis)
{
    if (axis < 0 || axis > 2) return;
    const int64_t cells = VolumeCells(view.nx, view.ny, view.nz);
    if (cells < 1 || !view.values) return;
    const size_t n[3] = {static_cast<size_t>(view.nx), static_cast<size_t>(view.ny), static_cast<size_t>(view.nz)};
    float* a = view.values;

    if (axis == 0) {
        const size_t rows = n[1] * n[2];
        const int T = WorkersFor(rows);
        RunOnStormWorkers(T, [&](int k) {
            size_t b, e;
            Share(rows, k, T, b, e);
            BlurRows(a, n[0], b, e);
        });
        return;
    }
    const size_t s = axis == 1 ? n[0] : n[0] * n[1];
    const size_t d = n[axis];
    const size_t blocks = static_cast<size_t>(cells) / (s * d);
    const size_t chunks = (s + kBlurChunk - 1) / kBlurChunk;
    const size_t units = blocks * chunks;
    const int T = WorkersFor(units);
    std::vector<std::vector<float>> lines(static_cast<size_t>(T), std::vector<float>(std::min(s, kBlurChunk)));
    RunOnStormWorkers(T, [&](int k) {
        size_t b, e;
        Share(units, k, T, b, e);
        for (size_t u = b; u < e; ++u) {
            const size_t block = u / chunks, i0 = (u % chunks) * kBlurChunk;
            BlurLines(a + block * s * d, s, d, i0, std::min(i0 + kBlurChunk, s), lines[static_cast<size_t>(k)].data());
        }
    });
}

bool AllocateZeroedCells(CellBuffer& buffer, int64_t cells)
{
    buffer.clear();
    if (cells < 1 || cells > kMaxVolumeCells) return false;
    try {
        buffer.resize(static_cast<size_t>(cells));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    const size_t n = buffer.size();
    const int T = WorkersFor(n / 65536 + 1);
    RunOnStormWorkers(T, [&](int k) {
        size_t b, e;
        Share(n, k, T, b, e);
        std::fill(buffer.begin() + static_cast<ptrdiff_t>(b), buffer.begin() + static_cast<ptrdiff_t>(e), 0.0f);
    });
    return true;
}

bool NormaliseGrid(const float* src, int32_t nx, int32_t ny, int32_t nz, CellBuffer& dst, bool normalise)
{
    dst.clear();
    const int64_t cells = VolumeCells(nx, ny, nz);
    if (cells < 1 || cells > kMaxVolumeCells || !src) return false;
    float e = 1.0f;
    try {
        dst.resize(static_cast<size_t>(cells));  // every cell is written below, by the workers
        if (normalise) e = PercentileScale(src, static_cast<size_t>(cells));
    } catch (const std::bad_alloc&) {
        dst.clear();
        return false;
    }
    const size_t sx = static_cast<size_t>(nx), sy = static_cast<size_t>(ny), sz = static_cast<size_t>(nz);
    const int T = WorkersFor(sx);
    RunOnStormWorkers(T, [&](int k) {
        size_t b, end;
        Share(sx, k, T, b, end);
        TransposeShare(src, sx, sy, sz, e, normalise, dst.data(), b, end);
    });
    return true;
}
