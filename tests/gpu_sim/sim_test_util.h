// Small helpers shared by the GPU simulation tests: device buffers as vectors, a particle ring owned by
// the test, still air, and a context's ring read back byte for byte.
#pragma once

#include "gpu/gpu_sim.h"
#include "gpu/gpu_sim_context.h"
#include "gpu/records.h"
#include "sim/sim_records.h"

#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace simtest {

template <class T> std::vector<T> Download(const T* device, size_t n) {
  std::vector<T> host(n);
  if (n) {
    EXPECT_EQ(cudaMemcpy(host.data(), device, n * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
  }
  return host;
}

template <class T> void Upload(T* device, const std::vector<T>& host) {
  if (!host.empty()) {
    EXPECT_EQ(cudaMemcpy(device, host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
  }
}

template <class T> T* DeviceAlloc(size_t n) {
  T* p = nullptr;
  EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&p), n * sizeof(T)), cudaSuccess);
  if (p) cudaMemset(p, 0, n * sizeof(T));
  return p;
}

// A particle ring owned by a test; every slot starts dead.
struct TestRing {
  gale::PartD part{};
  explicit TestRing(int capacity) {
    part.capacity = capacity;
    part.pos = DeviceAlloc<float4>(capacity);
    part.vel = DeviceAlloc<float4>(capacity);
    part.info = DeviceAlloc<unsigned int>(capacity);
    std::vector<float4> dead(capacity, float4{0, 0, 0, -1});
    Upload(part.pos, dead);
  }
  ~TestRing() {
    cudaFree(part.pos);
    cudaFree(part.vel);
    cudaFree(part.info);
  }
  TestRing(const TestRing&) = delete;
  TestRing& operator=(const TestRing&) = delete;

  std::vector<float4> Pos() const { return Download(part.pos, part.capacity); }
  std::vector<float4> Vel() const { return Download(part.vel, part.capacity); }
  std::vector<unsigned int> Info() const { return Download(part.info, part.capacity); }
  void Set(int slot, float4 p, float4 v, unsigned int info) {
    cudaMemcpy(part.pos + slot, &p, sizeof(p), cudaMemcpyHostToDevice);
    cudaMemcpy(part.vel + slot, &v, sizeof(v), cudaMemcpyHostToDevice);
    cudaMemcpy(part.info + slot, &info, sizeof(info), cudaMemcpyHostToDevice);
  }
};

// A vortex record with no wind at all: particles feel only their lag, gravity and the ground.
inline gale::VortexParams StillAir() {
  gale::VortexParams vp = DefaultVortexParams();
  vp.maxWind = 0;
  vp.mesoWind = 0;
  vp.inflow = 0;
  vp.updraft = 0;
  vp.suctionCount = 0;
  vp.turbLarge = vp.turbMedium = vp.turbSmall = 0;
  vp.driftX = vp.driftY = 0;
  return vp;
}

// The slots of a context's ring that births have reached, as raw bytes, for byte-identity checks.
// Births fill the ring from slot 0, so these are the first min(emitted, capacity) slots; slots no birth
// has reached still hold whatever the allocation held.
struct RingBytes {
  std::vector<float4> pos, vel;
  std::vector<unsigned int> info;
  bool operator==(const RingBytes& o) const {
    return pos.size() == o.pos.size() &&
           std::memcmp(pos.data(), o.pos.data(), pos.size() * sizeof(float4)) == 0 &&
           std::memcmp(vel.data(), o.vel.data(), vel.size() * sizeof(float4)) == 0 &&
           std::memcmp(info.data(), o.info.data(), info.size() * sizeof(unsigned int)) == 0;
  }
};

inline RingBytes ReadRing(const GpuSim* ctx) {
  const size_t born = ctx->emitted < static_cast<uint64_t>(ctx->part.capacity) ? static_cast<size_t>(ctx->emitted)
                                                                               : static_cast<size_t>(ctx->part.capacity);
  RingBytes r;
  r.pos = Download(ctx->part.pos, born);
  r.vel = Download(ctx->part.vel, born);
  r.info = Download(ctx->part.info, born);
  return r;
}

}  // namespace simtest
