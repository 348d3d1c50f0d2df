// Host side of the hybrid grid solver: sizing, allocating and anchoring the grid on the funnel once per
// step (with whole-cell shifts of its contents), and issuing the solver kernels of one substep.
#include "gpu/gpu_sim.h"

#include "gpu/gpu_sim_context.h"
#include "gpu/kernels.h"
#include "gpu/launch.h"
#include "gpu/step_plan.h"

#include <cuda_runtime.h>

#include <cmath>
#include <utility>

namespace {

dim3 GridBlock() { return dim3(8, 8, 4); }

dim3 GridBlocks(const gale::DomD& d) {
  return dim3(static_cast<unsigned int>((d.nx + 7) / 8), static_cast<unsigned int>((d.ny + 7) / 8),
              static_cast<unsigned int>((d.nz + 3) / 4));
}

// Allocates and zeroes the thirteen fields for an n x n x nz grid; on failure nothing stays allocated.
bool AllocateGrid(GpuSim* ctx, const gpusim::GridShape& shape, std::string& err) {
  ReleaseGrid(ctx);
  const size_t bytes = static_cast<size_t>(shape.nz) * static_cast<size_t>(shape.n) * static_cast<size_t>(shape.n) *
                       sizeof(float);
  for (int f = 0; f < kGridFieldCount; ++f) {
    float** field = ctx->GridField(f);
    if (!CheckCuda(cudaMalloc(reinterpret_cast<void**>(field), bytes), "grid", err)) {
      ReleaseGrid(ctx);
      return false;
    }
    cudaMemset(*field, 0, bytes);
  }
  ctx->dom.cell = shape.h;
  ctx->dom.nx = shape.n;
  ctx->dom.ny = shape.n;
  ctx->dom.nz = shape.nz;
  ctx->dom.invCell = 1.0f / shape.h;
  ctx->gridAllocated = true;
  ctx->gridPlaced = false;
  return true;
}

// Moves a field by whole cells through uNext, which then holds the old array.
void ShiftField(GpuSim* ctx, float*& field, int dx, int dy) {
  GALE_LAUNCH(gale::kShift, GridBlocks(ctx->dom), GridBlock(), static_cast<const float*>(field), ctx->uNext, ctx->dom,
              dx, dy);
  std::swap(field, ctx->uNext);
}

}  // namespace

bool PlaceGrid(GpuSim* ctx, const gale::VortexParams& vp, const GridSettings& grid, std::string& err) {
  if (!ctx) return false;
  const gpusim::GridShape shape = gpusim::ComputeGridShape(vp, grid);
  const bool reshape = !ctx->gridAllocated || ctx->dom.nx != shape.n || ctx->dom.nz != shape.nz ||
                       std::fabs(ctx->dom.cell - shape.h) > 1e-4f * shape.h;
  if (reshape && !AllocateGrid(ctx, shape, err)) return false;

  // The anchor uses this step's cell size; a kept grid's cell differs from it by at most 1e-4 of a cell.
  int32_t ix0 = 0;
  int32_t iy0 = 0;
  gpusim::GridAnchor(vp, shape.h, shape.n, &ix0, &iy0);
  if (ctx->gridPlaced && (ix0 != ctx->gridOriginX || iy0 != ctx->gridOriginY)) {
    // Anchors stay within +-2^29 cells, so the difference fits.
    const int dx = ix0 - ctx->gridOriginX;
    const int dy = iy0 - ctx->gridOriginY;
    ShiftField(ctx, ctx->u, dx, dy);
    ShiftField(ctx, ctx->v, dx, dy);
    ShiftField(ctx, ctx->w, dx, dy);
    ShiftField(ctx, ctx->density, dx, dy);
  }
  ctx->gridOriginX = ix0;
  ctx->gridOriginY = iy0;
  ctx->gridPlaced = true;
  ctx->dom.originX = static_cast<float>(ix0) * shape.h;
  ctx->dom.originY = static_cast<float>(iy0) * shape.h;
  ctx->dom.originZ = vp.baseZ;
  ctx->stats.gridCells = shape.nz * shape.n * shape.n;
  return true;
}

void GridSubstep(GpuSim* ctx, const gale::VortexParams& vp, const GridSettings& grid, float subDt) {
  if (!ctx || !ctx->gridAllocated) return;
  const gale::DomD dom = ctx->dom;
  const dim3 blocks = GridBlocks(dom);
  const dim3 block = GridBlock();
  const float blend = 1.0f - std::exp(-grid.forcing * subDt);

  GALE_LAUNCH(gale::kForce, blocks, block, ctx->u, ctx->v, ctx->w, dom, vp, ctx->turbTexture, blend, ctx->hf);
  GALE_LAUNCH(gale::kSource, blocks, block, ctx->density, dom, vp, ctx->simSettings.funnelWidth, subDt);
  if (grid.buoyancy > 0.0f) {
    GALE_LAUNCH(gale::kBuoy, blocks, block, ctx->w, static_cast<const float*>(ctx->density), dom, grid.buoyancy, subDt);
  }
  if (grid.vorticity > 0.0f) {
    GALE_LAUNCH(gale::kCurl, blocks, block, static_cast<const float*>(ctx->u), static_cast<const float*>(ctx->v),
                static_cast<const float*>(ctx->w), ctx->curlX, ctx->curlY, ctx->curlZ, ctx->curlMag, dom);
    GALE_LAUNCH(gale::kConfine, blocks, block, ctx->u, ctx->v, ctx->w, static_cast<const float*>(ctx->curlX),
                static_cast<const float*>(ctx->curlY), static_cast<const float*>(ctx->curlZ),
                static_cast<const float*>(ctx->curlMag), dom, grid.vorticity, subDt);
  }
  GALE_LAUNCH(gale::kDivergence, blocks, block, static_cast<const float*>(ctx->u), static_cast<const float*>(ctx->v),
              static_cast<const float*>(ctx->w), ctx->divergence, ctx->pressure, dom);
  for (int it = 0; it < grid.pressureIters; ++it) {
    GALE_LAUNCH(gale::kRBGS, blocks, block, ctx->pressure, static_cast<const float*>(ctx->divergence), dom, 0);
    GALE_LAUNCH(gale::kRBGS, blocks, block, ctx->pressure, static_cast<const float*>(ctx->divergence), dom, 1);
  }
  GALE_LAUNCH(gale::kProject, blocks, block, ctx->u, ctx->v, ctx->w, static_cast<const float*>(ctx->pressure), dom);

  // All four fields advect with the same projected velocity; the divergence array, no longer needed in
  // this substep, receives the density.
  const float* u = ctx->u;
  const float* v = ctx->v;
  const float* w = ctx->w;
  const float keepDensity = std::exp(-grid.dissipation * subDt);
  GALE_LAUNCH(gale::kAdvect, blocks, block, u, ctx->uNext, u, v, w, dom, subDt, 1.0f);
  GALE_LAUNCH(gale::kAdvect, blocks, block, v, ctx->vNext, u, v, w, dom, subDt, 1.0f);
  GALE_LAUNCH(gale::kAdvect, blocks, block, w, ctx->wNext, u, v, w, dom, subDt, 1.0f);
  GALE_LAUNCH(gale::kAdvect, blocks, block, static_cast<const float*>(ctx->density), ctx->divergence, u, v, w, dom,
              subDt, keepDensity);
  std::swap(ctx->u, ctx->uNext);
  std::swap(ctx->v, ctx->vNext);
  std::swap(ctx->w, ctx->wNext);
  std::swap(ctx->density, ctx->divergence);
}
