// Kernels of the hybrid grid solver: forcing toward the analytic wind, density sources, buoyancy,
// vorticity confinement, pressure projection (red-black relaxation), advection and whole-cell shifts.
// One thread per cell; cell (i, j, k) lives at (k * ny + j) * nx + i.
#include "gpu/ground.h"
#include "gpu/kernels.h"
#include "gpu/records.h"
#include "gpu/wind.h"
#include "gpu/wind_device.h"

#include <cuda_runtime.h>
#include <math.h>

namespace gale {
namespace {

constexpr float kSorFactor = 1.7f;   // over-relaxation of the pressure sweeps
constexpr float kMaxGridSpeed = 160.0f;

__device__ __forceinline__ int minInt(int a, int b) { return a < b ? a : b; }
__device__ __forceinline__ int maxInt(int a, int b) { return a > b ? a : b; }

struct Cell {
  int i, j, k;
};

// The thread's cell, or false when it lies outside the grid.
__device__ __forceinline__ bool cellOfThread(const DomD& d, Cell& c) {
  c.i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  c.j = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
  c.k = static_cast<int>(blockIdx.z * blockDim.z + threadIdx.z);
  return c.i < d.nx && c.j < d.ny && c.k < d.nz;
}

__device__ __forceinline__ float3 cellCentre(const DomD& d, const Cell& c) {
  return make_float3(d.originX + (static_cast<float>(c.i) + 0.5f) * d.cell,
                     d.originY + (static_cast<float>(c.j) + 0.5f) * d.cell,
                     d.originZ + (static_cast<float>(c.k) + 0.5f) * d.cell);
}

// Central differences with clamped neighbours: at the boundary the missing neighbour is the cell
// itself, and the difference is still scaled as if it spanned two cells.
struct Stencil {
  long long c, xm, xp, ym, yp, zm, zp;
  float half;  // 0.5 / cell

  __device__ Stencil(const DomD& d, const Cell& cell) {
    c = gridIndex(d, cell.i, cell.j, cell.k);
    xm = gridIndex(d, maxInt(cell.i - 1, 0), cell.j, cell.k);
    xp = gridIndex(d, minInt(cell.i + 1, d.nx - 1), cell.j, cell.k);
    ym = gridIndex(d, cell.i, maxInt(cell.j - 1, 0), cell.k);
    yp = gridIndex(d, cell.i, minInt(cell.j + 1, d.ny - 1), cell.k);
    zm = gridIndex(d, cell.i, cell.j, maxInt(cell.k - 1, 0));
    zp = gridIndex(d, cell.i, cell.j, minInt(cell.k + 1, d.nz - 1));
    half = 0.5f * d.invCell;
  }
  __device__ float dx(const float* f) const { return half * (f[xp] - f[xm]); }
  __device__ float dy(const float* f) const { return half * (f[yp] - f[ym]); }
  __device__ float dz(const float* f) const { return half * (f[zp] - f[zm]); }
};

// Lower cell index of a departure coordinate for the advection limiter, clamped in float first.
__device__ __forceinline__ int limiterIndex(float x, int n) {
  return static_cast<int>(fminf(fmaxf(floorf(x), 0.0f), static_cast<float>(n - 1)));
}

}  // namespace

__global__ void kForce(float* u, float* v, float* w, DomD dom, VortexParams vp, unsigned long long turbTexture,
                       float blend, HFD hf) {
  Cell c;
  if (!cellOfThread(dom, c)) return;
  const float3 p = cellCentre(dom, c);
  GridRef noGrid{};  // the analytic wind with turbulence, without the grid's own velocity
  float3 target = windAt(vp, p, turbTexture, noGrid);
  if (p.z < groundHeight(hf, p.x, p.y)) target = make_float3(0.0f, 0.0f, 0.0f);  // no wind inside terrain
  const long long n = gridIndex(dom, c.i, c.j, c.k);
  u[n] += blend * (target.x - u[n]);
  v[n] += blend * (target.y - v[n]);
  w[n] += blend * (target.z - w[n]);
}

__global__ void kSource(float* density, DomD dom, VortexParams vp, float funnelWidth, float dt) {
  Cell c;
  if (!cellOfThread(dom, c)) return;
  const float3 p = cellCentre(dom, c);
  const AnalyticWind aw = analyticWind(vp, p.x, p.y, p.z);
  const float zr = p.z - vp.baseZ;
  float s = 0.0f;
  if (zr < 2.0f * dom.cell) {
    // Ground pickup where the horizontal wind is strong: from 35 % of maxWind, fully from 80 %.
    const float speed = sqrtf(aw.ux * aw.ux + aw.uy * aw.uy);
    s = windSmoothstep((speed / fmaxf(vp.maxWind, 1.0f) - 0.35f) / 0.45f);
  }
  if (aw.r < 1.2f * aw.rc * funnelWidth && zr > 0.0f) {
    s += 0.5f * windSmoothstep(zr / vp.cloudBase / 0.3f);  // the lowest 30 % of the funnel
  }
  const long long n = gridIndex(dom, c.i, c.j, c.k);
  density[n] = fminf(density[n] + s * dt, 4.0f);
}

__global__ void kBuoy(float* w, const float* density, DomD dom, float buoyancy, float dt) {
  Cell c;
  if (!cellOfThread(dom, c)) return;
  const long long n = gridIndex(dom, c.i, c.j, c.k);
  w[n] += 2.0f * buoyancy * fminf(density[n], 4.0f) * dt;
}

__global__ void kCurl(const float* u, const float* v, const float* w, float* curlX, float* curlY, float* curlZ,
                      float* curlMag, DomD dom) {
  Cell c;
  if (!cellOfThread(dom, c)) return;
  const Stencil s(dom, c);
  const float ox = s.dy(w) - s.dz(v);
  const float oy = s.dz(u) - s.dx(w);
  const float oz = s.dx(v) - s.dy(u);
  curlX[s.c] = ox;
  curlY[s.c] = oy;
  curlZ[s.c] = oz;
  curlMag[s.c] = sqrtf(ox * ox + oy * oy + oz * oz);
}

__global__ void kConfine(float* u, float* v, float* w, const float* curlX, const float* curlY, const float* curlZ,
                         const float* curlMag, DomD dom, float epsilon, float dt) {
  Cell c;
  if (!cellOfThread(dom, c)) return;
  const Stencil s(dom, c);
  const float gx = s.dx(curlMag);
  const float gy = s.dy(curlMag);
  const float gz = s.dz(curlMag);
  const float inv = 1.0f / (sqrtf(gx * gx + gy * gy + gz * gz) + 1e-8f);
  const float nx = gx * inv;
  const float ny = gy * inv;
  const float nz = gz * inv;
  const float ox = curlX[s.c];
  const float oy = curlY[s.c];
  const float oz = curlZ[s.c];
  const float scale = epsilon * dom.cell;
  float fx = scale * (ny * oz - nz * oy);
  float fy = scale * (nz * ox - nx * oz);
  float fz = scale * (nx * oy - ny * ox);
  // Never push a cell harder than two cells per second squared.
  const float len = sqrtf(fx * fx + fy * fy + fz * fz);
  const float cap = 2.0f * dom.cell;
  if (len > cap) {
    const float k = cap / len;
    fx *= k;
    fy *= k;
    fz *= k;
  }
  u[s.c] += fx * dt;
  v[s.c] += fy * dt;
  w[s.c] += fz * dt;
}

__global__ void kDivergence(const float* u, const float* v, const float* w, float* divergence, float* pressure,
                            DomD dom) {
  Cell c;
  if (!cellOfThread(dom, c)) return;
  const Stencil s(dom, c);
  divergence[s.c] = -0.5f * dom.cell * ((u[s.xp] - u[s.xm]) + (v[s.yp] - v[s.ym]) + (w[s.zp] - w[s.zm]));
  pressure[s.c] = 0.0f;
}

__global__ void kRBGS(float* pressure, const float* divergence, DomD dom, int parity) {
  Cell c;
  if (!cellOfThread(dom, c)) return;
  // Cells of one colour read only cells of the other, so one launch has no read-write conflicts.
  if (((c.i + c.j + c.k) & 1) != parity) return;
  const Stencil s(dom, c);
  const float* p = pressure;
  const float sum = divergence[s.c] + p[s.xm] + p[s.xp] + p[s.ym] + p[s.yp] + p[s.zm] + p[s.zp];
  pressure[s.c] = p[s.c] + kSorFactor * (sum / 6.0f - p[s.c]);
}

__global__ void kProject(float* u, float* v, float* w, const float* pressure, DomD dom) {
  Cell c;
  if (!cellOfThread(dom, c)) return;
  const Stencil s(dom, c);
  const float nu = u[s.c] - s.dx(pressure);
  const float nv = v[s.c] - s.dy(pressure);
  float nw = w[s.c] - s.dz(pressure);
  if (c.k == 0) nw = fmaxf(nw, 0.0f);  // no flow into the ground
  u[s.c] = fminf(fmaxf(nu, -kMaxGridSpeed), kMaxGridSpeed);
  v[s.c] = fminf(fmaxf(nv, -kMaxGridSpeed), kMaxGridSpeed);
  w[s.c] = fminf(fmaxf(nw, -kMaxGridSpeed), kMaxGridSpeed);
}

__global__ void kAdvect(const float* src, float* dst, const float* u, const float* v, const float* w, DomD dom,
                        float dt, float keep) {
  Cell c;
  if (!cellOfThread(dom, c)) return;
  const long long n = gridIndex(dom, c.i, c.j, c.k);
  const float step = dt * dom.invCell;

  // Semi-Lagrangian back trace, then a forward trace from the departure point (MacCormack).
  const float xx = static_cast<float>(c.i) - step * u[n];
  const float xy = static_cast<float>(c.j) - step * v[n];
  const float xz = static_cast<float>(c.k) - step * w[n];
  const float phi1 = gridSample(src, dom, xx, xy, xz);
  const float yx = xx + step * gridSample(u, dom, xx, xy, xz);
  const float yy = xy + step * gridSample(v, dom, xx, xy, xz);
  const float yz = xz + step * gridSample(w, dom, xx, xy, xz);
  const float phi2 = gridSample(src, dom, yx, yy, yz);
  float phi = phi1 + 0.5f * (src[n] - phi2);

  // Limit to the range of the eight source values around the departure point.
  const int i0 = limiterIndex(xx, dom.nx);
  const int j0 = limiterIndex(xy, dom.ny);
  const int k0 = limiterIndex(xz, dom.nz);
  const int is[2] = {i0, minInt(i0 + 1, dom.nx - 1)};
  const int js[2] = {j0, minInt(j0 + 1, dom.ny - 1)};
  const int ks[2] = {k0, minInt(k0 + 1, dom.nz - 1)};
  float lo = src[gridIndex(dom, i0, j0, k0)];
  float hi = lo;
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) {
      for (int e = 0; e < 2; ++e) {
        const float s = src[gridIndex(dom, is[a], js[b], ks[e])];
        lo = fminf(lo, s);
        hi = fmaxf(hi, s);
      }
    }
  }
  phi = fminf(fmaxf(phi, lo), hi);
  dst[n] = phi * keep;
}

__global__ void kShift(const float* src, float* dst, DomD dom, int dx, int dy) {
  Cell c;
  if (!cellOfThread(dom, c)) return;
  // 64-bit sums: the shift may be arbitrarily large when the funnel jumps.
  const long long si = static_cast<long long>(c.i) + dx;
  const long long sj = static_cast<long long>(c.j) + dy;
  const long long n = gridIndex(dom, c.i, c.j, c.k);
  if (si >= 0 && si < dom.nx && sj >= 0 && sj < dom.ny) {
    dst[n] = src[gridIndex(dom, static_cast<int>(si), static_cast<int>(sj), c.k)];
  } else {
    dst[n] = 0.0f;
  }
}

}  // namespace gale
