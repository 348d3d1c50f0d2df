// Declarations of the particle and grid-solver kernels, so that the host sources can launch them.
// Parameter lists are part of the kernels' registered names: change them only together with the binding.
#pragma once

#include "gpu/records.h"

#include <cuda_runtime.h>

namespace gale {

// Particle ring (one thread per birth or slot, blocks of 256).
__global__ void kEmit(PartD part, EmitD emit, VortexParams vp, HFD hf);
__global__ void kEmitBursts(PartD part, const Burst* bursts, const int* prefix, int burstCount, int total,
                            int firstSlot, unsigned long long birthsSoFar);
__global__ void kMove(PartD part, MoveD move, VortexParams vp, unsigned long long turbTexture, GridRef grid, HFD hf,
                      int* alive, float* maxWind);
__global__ void kKillAll(float4* pos, int count);
__global__ void kView(PartD part, ViewD view, float* xyzOut, unsigned int* colourOut, int* slotCounter);
__global__ void kSplat(PartD part, float* density, int nx, int ny, int nz, float originX, float originY,
                       float originZ, float invCell, float dustWeight, float debrisWeight, float condensationWeight);

// Hybrid grid solver (one thread per cell, blocks of 8 x 8 x 4).
__global__ void kForce(float* u, float* v, float* w, DomD dom, VortexParams vp, unsigned long long turbTexture,
                       float blend, HFD hf);
__global__ void kSource(float* density, DomD dom, VortexParams vp, float funnelWidth, float dt);
__global__ void kBuoy(float* w, const float* density, DomD dom, float buoyancy, float dt);
__global__ void kCurl(const float* u, const float* v, const float* w, float* curlX, float* curlY, float* curlZ,
                      float* curlMag, DomD dom);
__global__ void kConfine(float* u, float* v, float* w, const float* curlX, const float* curlY, const float* curlZ,
                         const float* curlMag, DomD dom, float epsilon, float dt);
__global__ void kDivergence(const float* u, const float* v, const float* w, float* divergence, float* pressure,
                            DomD dom);
__global__ void kRBGS(float* pressure, const float* divergence, DomD dom, int parity);
__global__ void kProject(float* u, float* v, float* w, const float* pressure, DomD dom);
__global__ void kAdvect(const float* src, float* dst, const float* u, const float* v, const float* w, DomD dom,
                        float dt, float keep);
__global__ void kShift(const float* src, float* dst, DomD dom, int dx, int dy);

}  // namespace gale
