// Texture fetches: address modes, point and linear filtering, normalised and texel coordinates, weights held
// in 8 fractional bits, and defined results for NaN, infinite and huge coordinates.
#include <cuda_runtime.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "gpu/launch.h"
#include "runtime_fixture.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A texture over an array that the fixture owns.
struct Texture {
  cudaArray_t array = nullptr;
  cudaTextureObject_t tex = 0;
  ~Texture() {
    cudaDestroyTextureObject(tex);
    cudaFreeArray(array);
  }
};

cudaTextureDesc Desc(cudaTextureAddressMode mode, cudaTextureFilterMode filter, bool normalized) {
  cudaTextureDesc td = {};
  td.addressMode[0] = td.addressMode[1] = td.addressMode[2] = mode;
  td.filterMode = filter;
  td.readMode = cudaReadModeElementType;
  td.normalizedCoords = normalized ? 1 : 0;
  return td;
}

void Bind(Texture& t, const cudaTextureDesc& td) {
  cudaResourceDesc res = {};
  res.resType = cudaResourceTypeArray;
  res.res.array.array = t.array;
  ASSERT_EQ(cudaCreateTextureObject(&t.tex, &res, &td, nullptr), cudaSuccess);
}

// 2-D float field W x H with texel (i, j) = i + 100 j, as the terrain heights are uploaded.
constexpr int W = 8, H = 4;
void Make2D(Texture& t, const cudaTextureDesc& td) {
  std::vector<float> rows(W * H);
  for (int j = 0; j < H; ++j)
    for (int i = 0; i < W; ++i) rows[j * W + i] = float(i + 100 * j);
  cudaChannelFormatDesc ch = cudaCreateChannelDesc<float>();
  ASSERT_EQ(cudaMallocArray(&t.array, &ch, W, H), cudaSuccess);
  ASSERT_EQ(cudaMemcpy2DToArray(t.array, 0, 0, rows.data(), W * 4, W * 4, H, cudaMemcpyHostToDevice), cudaSuccess);
  Bind(t, td);
}

// 3-D float4 volume N^3 with texel (i, j, k) = (i, 10 j, 100 k, 1), as the turbulence field is uploaded:
// each component follows one axis, so a fetch's components can be checked one axis at a time.
constexpr int N = 4;
float4 Texel3(int i, int j, int k) { return make_float4(float(i), 10.0f * j, 100.0f * k, 1.0f); }
void Make3D(Texture& t, const cudaTextureDesc& td) {
  std::vector<float4> vol(N * N * N);
  for (int k = 0; k < N; ++k)
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < N; ++i) vol[(k * N + j) * N + i] = Texel3(i, j, k);
  float4* dev = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&dev), vol.size() * sizeof(float4)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(dev, vol.data(), vol.size() * sizeof(float4), cudaMemcpyHostToDevice), cudaSuccess);
  cudaChannelFormatDesc ch = cudaCreateChannelDesc<float4>();
  ASSERT_EQ(cudaMalloc3DArray(&t.array, &ch, make_cudaExtent(N, N, N)), cudaSuccess);
  cudaMemcpy3DParms p = {};
  p.srcPtr = make_cudaPitchedPtr(dev, N * sizeof(float4), N, N);
  p.dstArray = t.array;
  p.extent = make_cudaExtent(N, N, N);
  p.kind = cudaMemcpyDeviceToDevice;
  ASSERT_EQ(cudaMemcpy3D(&p), cudaSuccess);
  ASSERT_EQ(cudaFree(dev), cudaSuccess);
  Bind(t, td);
}

// Straightforward reference along one axis, written from the hardware's description: texel coordinate
// (normalised ones scaled by n, after wrap takes their fraction), then either the texel under it, or the
// two texels around x - 0.5 with the weight rounded to 1/256. Indices are then wrapped or clamped.
struct AxisTaps {
  int i0, i1;
  double a;  // weight of i1
};
AxisTaps RefAxis(float c, int n, cudaTextureAddressMode mode, bool normalized, bool linear) {
  if (std::isnan(c)) c = 0.0f;
  const bool wrap = normalized && mode == cudaAddressModeWrap;
  if (wrap) {
    c = c - std::floor(c);
    if (std::isnan(c)) c = 0.0f;
  }
  double x = normalized ? double(c * float(n)) : double(c);
  x = std::fmin(std::fmax(x, -1e9), 1e9);
  auto fix = [&](long long i) {
    if (wrap) return int(((i % n) + n) % n);
    return int(std::min<long long>(std::max<long long>(i, 0), n - 1));
  };
  if (!linear) {
    int i = fix(static_cast<long long>(std::floor(x)));
    return {i, i, 0.0};
  }
  const double xb = double(float(x) - 0.5f);
  const double fl = std::floor(xb);
  const double a = std::floor((xb - fl) * 256.0 + 0.5) / 256.0;
  return {fix(static_cast<long long>(fl)), fix(static_cast<long long>(fl) + 1), a};
}

double Ref2D(float x, float y, cudaTextureAddressMode mode, bool normalized, bool linear) {
  const AxisTaps ax = RefAxis(x, W, mode, normalized, linear), ay = RefAxis(y, H, mode, normalized, linear);
  auto v = [](int i, int j) { return double(i + 100 * j); };
  return (1 - ax.a) * (1 - ay.a) * v(ax.i0, ay.i0) + ax.a * (1 - ay.a) * v(ax.i1, ay.i0) +
         (1 - ax.a) * ay.a * v(ax.i0, ay.i1) + ax.a * ay.a * v(ax.i1, ay.i1);
}

using TextureTest = RuntimeTest;

TEST_F(TextureTest, TerrainStyleClampPointTexelCoordinates) {
  Texture t;
  Make2D(t, Desc(cudaAddressModeClamp, cudaFilterModePoint, false));
  struct Case {
    float x, y, want;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0.0f},      {0.999f, 0.0f, 0.0f},     {1.0f, 0.0f, 1.0f},       {3.5f, 1.5f, 103.0f},
      {2.0f, 1.0f, 102.0f},    {7.99f, 3.99f, 307.0f},   {8.0f, 4.0f, 307.0f},     {-0.5f, -1e30f, 0.0f},
      {kNaN, 2.5f, 200.0f},    {kInf, -kInf, 7.0f},      {1e30f, 1e30f, 307.0f},   {-kInf, kNaN, 0.0f},
      {1.9999999f, 0.0f, 1.0f}, {-0.0f, 3.0f, 300.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    EXPECT_EQ(tex2D<float>(t.tex, c.x, c.y), c.want);
    EXPECT_EQ(Ref2D(c.x, c.y, cudaAddressModeClamp, false, false), c.want) << "reference";
  }
}

TEST_F(TextureTest, TwoDimensionalModesAgreeWithTheReference) {
  struct Mode {
    cudaTextureAddressMode mode;
    bool normalized, linear;
  };
  const Mode modes[] = {{cudaAddressModeClamp, false, true}, {cudaAddressModeClamp, true, true},
                        {cudaAddressModeWrap, true, true},   {cudaAddressModeWrap, true, false},
                        {cudaAddressModeWrap, false, true}};
  const float coords[] = {-3.7f, -0.6f, -0.01f, 0.0f, 0.13f, 0.5f, 0.77f, 1.0f, 1.31f, 2.5f, 3.49f, 7.2f, 9.9f,
                          kNaN,  kInf,  -kInf,  1e20f};
  for (const Mode& m : modes) {
    Texture t;
    Make2D(t, Desc(m.mode, m.linear ? cudaFilterModeLinear : cudaFilterModePoint, m.normalized));
    for (float x : coords) {
      for (float y : coords) {
        const float sx = m.normalized ? x / 8.0f : x, sy = m.normalized ? y / 4.0f : y;
        SCOPED_TRACE(testing::Message() << "mode " << m.mode << " norm " << m.normalized << " linear " << m.linear
                                        << " at (" << sx << ", " << sy << ")");
        const float got = tex2D<float>(t.tex, sx, sy);
        ASSERT_TRUE(std::isfinite(got));
        ASSERT_NEAR(got, Ref2D(sx, sy, m.mode, m.normalized, m.linear), 1e-3);
      }
    }
  }
}

TEST_F(TextureTest, LinearWeightsAreHeldInEightFractionalBits) {
  Texture t;
  Make2D(t, Desc(cudaAddressModeClamp, cudaFilterModeLinear, false));
  // x = 1.2 lies 0.7 past the centre of texel 0: the weight is held as 179/256, not 0.7.
  const float got = tex2D<float>(t.tex, 1.2f, 0.5f);
  EXPECT_NEAR(got, 179.0f / 256.0f, 1e-6f);
  EXPECT_GT(std::fabs(got - 0.7f), 5e-4f);
  // Every result of a sweep is a multiple of 1/256 between neighbours 0 and 1 (values are i here).
  for (int s = 0; s <= 1000; ++s) {
    const float x = 0.5f + s / 1000.0f;
    const float v = tex2D<float>(t.tex, x, 0.5f);
    ASSERT_EQ(v * 256.0f, std::round(v * 256.0f)) << x;
    ASSERT_LE(std::fabs(v - (x - 0.5f)), 1.0f / 512.0f + 1e-6f) << x;
  }
}

TEST_F(TextureTest, TurbulenceStyleWrapLinearNormalisedVolume) {
  Texture t;
  Make3D(t, Desc(cudaAddressModeWrap, cudaFilterModeLinear, true));
  // Along one axis (values 0, 1, 2, 3 repeating): the expected filtered value at normalised coordinate c.
  struct Case {
    float c, want;
  };
  const Case cases[] = {
      {0.125f, 0.0f},             // centre of texel 0
      {0.375f, 1.0f},             // centre of texel 1
      {0.0f, 1.5f},               // halfway between texel 3 and texel 0 across the seam
      {1.0f, 1.5f},               // wrap: same as 0
      {-1e-9f, 1.5f},             // just below 0 wraps to just below 1
      {3.125f, 0.0f},             // any period
      {-0.875f, 0.0f},            // negative periods
      {0.3f, 179.0f / 256.0f},    // weight 0.7 held as 179/256
      {0.9f, 3.0f * (1.0f - 26.0f / 256.0f)},  // 0.1 of the way from texel 3 back to texel 0
      {kNaN, 1.5f},               // NaN reads as coordinate 0
      {kInf, 1.5f},
      {-kInf, 1.5f},
      {1e20f, 1.5f},              // huge values have no fraction left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    const float4 vx = tex3D<float4>(t.tex, c.c, 0.125f, 0.125f);
    EXPECT_NEAR(vx.x, c.want, 1e-5f);
    EXPECT_NEAR(vx.y, 0.0f, 1e-5f);
    EXPECT_NEAR(vx.w, 1.0f, 1e-6f);
    const float4 vy = tex3D<float4>(t.tex, 0.375f, c.c, 0.625f);
    EXPECT_NEAR(vy.y, 10.0f * c.want, 1e-4f);
    EXPECT_NEAR(vy.x, 1.0f, 1e-5f);
    EXPECT_NEAR(vy.z, 200.0f, 1e-4f);
    const float4 vz = tex3D<float4>(t.tex, 0.125f, 0.125f, c.c);
    EXPECT_NEAR(vz.z, 100.0f * c.want, 1e-3f);
  }
  EXPECT_EQ(tex3D<float>(t.tex, 0.375f, 0.125f, 0.125f), 1.0f) << "a float read takes the first channel";
}

TEST_F(TextureTest, BorderAndClampOnAVolume) {
  Texture clampTex;
  Make3D(clampTex, Desc(cudaAddressModeClamp, cudaFilterModeLinear, true));
  float4 v = tex3D<float4>(clampTex.tex, -5.0f, 2.0f, 0.5f);
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.y, 30.0f);
  EXPECT_EQ(v.z, 150.0f);

  Texture border;
  Make3D(border, Desc(cudaAddressModeBorder, cudaFilterModePoint, false));
  v = tex3D<float4>(border.tex, 4.0f, 0.0f, 0.0f);
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.w, 0.0f) << "outside reads the border colour";
  v = tex3D<float4>(border.tex, 3.5f, 1.5f, 2.5f);
  EXPECT_EQ(v.x, 3.0f);
  EXPECT_EQ(v.z, 200.0f);
}

// Bits of every channel of a fetch, folded into one 64-bit FNV-1a hash.
uint64_t Fold(uint64_t h, const float4& v) {
  const float c[4] = {v.x, v.y, v.z, v.w};
  for (float f : c) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    h = (h ^ bits) * 1099511628211ull;
  }
  return h;
}

// A float4 volume of different sizes along each axis, so that an axis taking another's size shows.
void MakeOddVolume(Texture& t, const cudaTextureDesc& td, int nx, int ny, int nz) {
  std::vector<float4> vol(size_t(nx) * ny * nz);
  uint32_t s = 12345u;
  auto next = [&] {
    s = s * 1664525u + 1013904223u;
    return float(s >> 8) / 16777216.0f * 2.0f - 1.0f;
  };
  for (float4& v : vol) v = make_float4(next(), next(), next(), next());
  cudaChannelFormatDesc ch = cudaCreateChannelDesc<float4>();
  ASSERT_EQ(cudaMalloc3DArray(&t.array, &ch, make_cudaExtent(nx, ny, nz)), cudaSuccess);
  cudaMemcpy3DParms p = {};
  p.srcPtr = make_cudaPitchedPtr(vol.data(), nx * sizeof(float4), nx, ny);
  p.dstArray = t.array;
  p.extent = make_cudaExtent(nx, ny, nz);
  p.kind = cudaMemcpyHostToDevice;
  ASSERT_EQ(cudaMemcpy3D(&p), cudaSuccess);
  Bind(t, td);
}

// The wrapped, linearly filtered float4 volume (the turbulence field) is read through its own fast path;
// its results are pinned to the bit against the values the general per-axis path gave: every
// combination of awkward coordinates on the three axes, then a sweep over many periods.
TEST_F(TextureTest, WrappedVolumeFetchesKeepTheirBits) {
  Texture t;
  MakeOddVolume(t, Desc(cudaAddressModeWrap, cudaFilterModeLinear, true), 8, 4, 16);
  const float awkward[] = {0.0f,   -0.0f,   1.0f,      -1.0f,     0.5f,     1e-10f,   -1e-10f,     0.9999999f,
                           1.0000001f, 0.0625f, 0.03125f, 0.99f,   -0.51f,  8388607.5f, 8388608.0f, -8388608.0f,
                           1e30f,  -1e30f,  kInf,      -kInf,     kNaN,     3.0625f,  -2.96875f};
  uint64_t h = 1469598103934665603ull;
  for (float x : awkward)
    for (float y : awkward)
      for (float z : awkward) h = Fold(h, tex3D<float4>(t.tex, x, y, z));
  EXPECT_EQ(h, 0xccf0b0b3d34bbdebull);
  uint32_t s = 777u;
  auto coord = [&] {
    s = s * 1664525u + 1013904223u;
    return (float(s >> 8) / 16777216.0f - 0.5f) * 40.0f;
  };
  h = 1469598103934665603ull;
  for (int i = 0; i < 100000; ++i) {
    const float x = coord(), y = coord(), z = coord();
    h = Fold(h, tex3D<float4>(t.tex, x, y, z));
  }
  EXPECT_EQ(h, 0x08e3d06b39b8929eull);
}

__global__ void kSample(cudaTextureObject_t tex, const float* coords, float4* out, int n) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i >= n) return;
  out[i] = tex3D<float4>(tex, coords[3 * i], coords[3 * i + 1], coords[3 * i + 2]);
}

TEST_F(TextureTest, KernelsReadTheSameValuesAsTheHost) {
  Texture t;
  Make3D(t, Desc(cudaAddressModeWrap, cudaFilterModeLinear, true));
  const int n = 3000;
  std::vector<float> coords(3 * n);
  for (int i = 0; i < 3 * n; ++i) coords[i] = std::sin(i * 12.9898f) * 3.0f;
  float* dCoords = nullptr;
  float4* dOut = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&dCoords), coords.size() * 4), cudaSuccess);
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&dOut), n * sizeof(float4)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(dCoords, coords.data(), coords.size() * 4, cudaMemcpyHostToDevice), cudaSuccess);
  GALE_LAUNCH(kSample, (n + 255) / 256, 256, t.tex, dCoords, dOut, n);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  std::vector<float4> out(n);
  ASSERT_EQ(cudaMemcpy(out.data(), dOut, n * sizeof(float4), cudaMemcpyDeviceToHost), cudaSuccess);
  for (int i = 0; i < n; ++i) {
    const float4 h = tex3D<float4>(t.tex, coords[3 * i], coords[3 * i + 1], coords[3 * i + 2]);
    ASSERT_EQ(out[i].x, h.x);
    ASSERT_EQ(out[i].z, h.z);
  }
  cudaFree(dCoords);
  cudaFree(dOut);
}

TEST_F(TextureTest, UnknownObjectsReadZero) {
  const float4 v = tex3D<float4>(0, 0.5f, 0.5f, 0.5f);
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(tex2D<float>(0xFFFFFFFF00000001ull, 1.0f, 1.0f), 0.0f);
}

}  // namespace
