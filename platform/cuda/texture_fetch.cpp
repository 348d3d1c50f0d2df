// Texture objects of the CPU runtime and their fetches, addressed and filtered as the GPU's texture units do:
// normalised coordinates are scaled by the size, wrap and mirror act on the normalised coordinate, linear
// filtering samples at x - 0.5 with its weights held in 8 fractional bits. NaN coordinates read as 0 and
// infinite or huge ones are clamped in float before they become indices, so every fetch is defined.
#include <cuda_runtime.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "texture_store.h"

namespace cpurt {
namespace detail {
namespace {

typedef float V4f __attribute__((vector_size(16)));
typedef int32_t V4i __attribute__((vector_size(16)));

struct TexObject {
  std::shared_ptr<ArrayData> array;
  cudaTextureDesc desc;
  int channels;
  const float* texels;
  int size[3];  // arrays are at most 131072 wide
  // A volume of four float channels, wrapped on every axis, linearly filtered, read with normalised
  // coordinates (the turbulence field's form): fetched by WrapLinearVolume with these sizes as vectors.
  bool wrapLinearVolume;
  V4f sizeF;
  V4i sizeI;
};

// Handles are (generation << 32) | (slot + 1), so a destroyed or never-made handle finds no object. The
// table grows in chunks that never move, so fetches read it without a lock (objects are only made and
// destroyed between launches).
constexpr uint32_t kChunk = 4096;
constexpr uint32_t kMaxChunks = 64;

struct Slot {
  uint32_t generation = 1;
  TexObject* obj = nullptr;
};

struct Table {
  std::mutex mutex;
  Slot* chunks[kMaxChunks] = {};
  uint32_t used = 0;  // slots ever handed out
  std::vector<uint32_t> freeSlots;
  size_t live = 0;
  ~Table() {  // the objects still live go with the table that owns them
    for (Slot* chunk : chunks) {
      if (!chunk) continue;
      for (uint32_t i = 0; i < kChunk; ++i) delete chunk[i].obj;
      delete[] chunk;
    }
  }
};

// A static object, freed when the plug-in module holding the runtime is unloaded (a leaked table would lose
// its last reference with the module's data). Only host calls and kernels reach it, and kernels run only
// inside a launch from host code.
Table& T() {
  static Table t;
  return t;
}

Slot* SlotAt(uint32_t index) {
  Slot* chunk = T().chunks[index / kChunk];
  return chunk ? &chunk[index % kChunk] : nullptr;
}

const TexObject* Lookup(cudaTextureObject_t tex) {
  uint32_t low = static_cast<uint32_t>(tex);
  if (low == 0 || low > kChunk * kMaxChunks) return nullptr;
  const Slot* s = SlotAt(low - 1);
  if (!s || s->generation != static_cast<uint32_t>(tex >> 32)) return nullptr;
  return s->obj;
}

constexpr float kHuge = 1073741824.0f;  // 2^30: beyond any array size, exact in float

// floor for |x| <= 2^30 (callers clamp first); the C library's floorf is a call on baseline x86-64.
inline float FloorSmall(float x) {
  const float t = static_cast<float>(static_cast<int>(x));
  return t > x ? t - 1.0f : t;
}

// Clamp of a value that is never NaN here (Scale has already sent NaN to 0); plain comparisons, no call.
inline float ClampHuge(float x) { return x < -kHuge ? -kHuge : (x > kHuge ? kHuge : x); }

// Texel coordinate along one axis after the address mode's treatment of a normalised coordinate.
inline float Scale(float c, cudaTextureAddressMode mode, bool normalized, int n) {
  if (!(c == c)) c = 0.0f;
  if (!normalized) return c;
  if (mode == cudaAddressModeWrap) {
    // Floats of magnitude 2^23 and above are whole numbers (no fraction left); infinities likewise read 0.
    c = fabsf(c) < 8388608.0f ? c - FloorSmall(c) : 0.0f;
  } else if (mode == cudaAddressModeMirror) {
    float m = c - 2.0f * floorf(c * 0.5f);
    if (!(m == m)) m = 0.0f;
    c = m > 1.0f ? 2.0f - m : m;
  }
  return c * static_cast<float>(n);
}

// Index of a texel along one axis under the address mode; -1 means outside (border colour).
inline int Resolve(int i, cudaTextureAddressMode mode, bool normalized, int n) {
  if (static_cast<unsigned>(i) < static_cast<unsigned>(n)) return i;
  if (normalized && mode == cudaAddressModeWrap) {
    int r = i % n;
    return r < 0 ? r + n : r;
  }
  if (mode == cudaAddressModeBorder) return -1;
  return i < 0 ? 0 : n - 1;  // clamp, mirror's edge, and wrap/mirror with texel coordinates
}

inline float4 Texel(const TexObject& t, int ix, int iy, int iz) {
  if ((ix | iy | iz) < 0) {
    const float* b = t.desc.borderColor;
    return float4{b[0], t.channels > 1 ? b[1] : 0.0f, t.channels > 2 ? b[2] : 0.0f, t.channels > 3 ? b[3] : 0.0f};
  }
  const float* p = t.texels + ((size_t(iz) * t.size[1] + iy) * t.size[0] + ix) * t.channels;
  switch (t.channels) {
    case 1: return float4{p[0], 0.0f, 0.0f, 0.0f};
    case 2: return float4{p[0], p[1], 0.0f, 0.0f};
    default: return float4{p[0], p[1], p[2], p[3]};
  }
}

inline float4 Lerp(const float4& lo, const float4& hi, float a) {
  const float b = 1.0f - a;
  return float4{b * lo.x + a * hi.x, b * lo.y + a * hi.y, b * lo.z + a * hi.z, b * lo.w + a * hi.w};
}

// The common volume case (four float channels, every tap inside): the eight taps blended axis by axis.
inline float4 Trilinear4(const TexObject& t, const int* i0, const int* i1, const float* a) {
  const float4* p = reinterpret_cast<const float4*>(t.texels);
  const size_t sx = size_t(t.size[0]), sxy = sx * size_t(t.size[1]);
  const size_t z0 = i0[2] * sxy, z1 = i1[2] * sxy, y0 = i0[1] * sx, y1 = i1[1] * sx;
  const float4 c00 = Lerp(p[z0 + y0 + i0[0]], p[z0 + y0 + i1[0]], a[0]);
  const float4 c10 = Lerp(p[z0 + y1 + i0[0]], p[z0 + y1 + i1[0]], a[0]);
  const float4 c01 = Lerp(p[z1 + y0 + i0[0]], p[z1 + y0 + i1[0]], a[0]);
  const float4 c11 = Lerp(p[z1 + y1 + i0[0]], p[z1 + y1 + i1[0]], a[0]);
  return Lerp(Lerp(c00, c10, a[1]), Lerp(c01, c11, a[1]), a[2]);
}

template <int Dims> float4 Sample(const TexObject& t, const float* coord) {
  const bool norm = t.desc.normalizedCoords != 0;
  int i0[3] = {0, 0, 0}, i1[3] = {0, 0, 0};
  float a[3] = {0.0f, 0.0f, 0.0f};
  const bool linear = t.desc.filterMode == cudaFilterModeLinear;
  for (int d = 0; d < Dims; ++d) {
    const cudaTextureAddressMode mode = t.desc.addressMode[d];
    const int n = t.size[d];
    const float u = Scale(coord[d], mode, norm, n);
    if (!linear) {
      i0[d] = Resolve(static_cast<int>(FloorSmall(ClampHuge(u))), mode, norm, n);
      continue;
    }
    const float ub = ClampHuge(u - 0.5f);
    const float fl = FloorSmall(ub);
    // The weight as the hardware holds it: 1.8 fixed point, rounded to a multiple of 1/256.
    a[d] = FloorSmall((ub - fl) * 256.0f + 0.5f) * (1.0f / 256.0f);
    const int base = static_cast<int>(fl);
    i0[d] = Resolve(base, mode, norm, n);
    i1[d] = Resolve(base + 1, mode, norm, n);
  }
  if (!linear) return Texel(t, i0[0], i0[1], i0[2]);
  if (Dims == 3 && t.channels == 4 && (i0[0] | i0[1] | i0[2] | i1[0] | i1[1] | i1[2]) >= 0)
    return Trilinear4(t, i0, i1, a);
  float4 r{0.0f, 0.0f, 0.0f, 0.0f};
  for (int c = 0; c < (1 << Dims); ++c) {
    float w = 1.0f;
    int idx[3] = {0, 0, 0};
    for (int d = 0; d < Dims; ++d) {
      const bool hi = (c >> d) & 1;
      w *= hi ? a[d] : 1.0f - a[d];
      idx[d] = hi ? i1[d] : i0[d];
    }
    if (w == 0.0f) continue;
    const float4 v = Texel(t, idx[0], idx[1], idx[2]);
    r.x += w * v.x;
    r.y += w * v.y;
    r.z += w * v.z;
    r.w += w * v.w;
  }
  return r;
}

// ---- the wrapped, linearly filtered float4 volume ----------------------------------------------------------
// The three axes are addressed side by side in the lanes of one vector, with the very float operations of
// the general path above (Scale, FloorSmall, the 1/256 weight, Resolve, Trilinear4) in the same order, so
// every fetch gives the same bits. After wrap the texel coordinate lies in [0, n], so the taps lie in
// [-1, n] and wrap back into the array by one step, without a division.

inline V4f Keep(V4i mask, V4f v) { return reinterpret_cast<V4f>(mask & reinterpret_cast<V4i>(v)); }

// FloorSmall lane by lane; every lane holds a value of magnitude below 2^31.
inline V4f FloorLanes(V4f x) {
  const V4f t = __builtin_convertvector(__builtin_convertvector(x, V4i), V4f);
  return t - Keep(t > x, V4f{1.0f, 1.0f, 1.0f, 1.0f});
}

inline V4f LoadTexel(const float* texels, size_t index) {
  V4f v;
  std::memcpy(&v, texels + 4 * index, sizeof(v));
  return v;
}

inline V4f LerpLanes(V4f lo, V4f hi, float a) {
  const float b = 1.0f - a;
  return b * lo + a * hi;
}

float4 WrapLinearVolume(const TexObject& t, float x, float y, float z) {
  V4f c = {x, y, z, 0.0f};
  c = Keep(c == c, c);  // NaN reads as 0
  // Magnitudes of 2^23 and above (infinities too) are whole numbers: their fraction is 0.
  const V4i absBits = reinterpret_cast<V4i>(c) & 0x7fffffff;
  c = Keep(reinterpret_cast<V4f>(absBits) < 8388608.0f, c);
  c = c - FloorLanes(c);
  const V4f ub = c * t.sizeF - 0.5f;
  const V4f fl = FloorLanes(ub);
  const V4f a = FloorLanes((ub - fl) * 256.0f + 0.5f) * (1.0f / 256.0f);
  const V4i base = __builtin_convertvector(fl, V4i);
  const V4i i0 = base + (t.sizeI & (base < 0));
  const V4i next = base + 1;
  const V4i i1 = next & ~(next == t.sizeI);

  const size_t sx = size_t(t.size[0]), sxy = sx * size_t(t.size[1]);
  const size_t x0 = size_t(i0[0]), x1 = size_t(i1[0]);
  const size_t y0 = size_t(i0[1]) * sx, y1 = size_t(i1[1]) * sx;
  const size_t z0 = size_t(i0[2]) * sxy, z1 = size_t(i1[2]) * sxy;
  const float* p = t.texels;
  const V4f c00 = LerpLanes(LoadTexel(p, z0 + y0 + x0), LoadTexel(p, z0 + y0 + x1), a[0]);
  const V4f c10 = LerpLanes(LoadTexel(p, z0 + y1 + x0), LoadTexel(p, z0 + y1 + x1), a[0]);
  const V4f c01 = LerpLanes(LoadTexel(p, z1 + y0 + x0), LoadTexel(p, z1 + y0 + x1), a[0]);
  const V4f c11 = LerpLanes(LoadTexel(p, z1 + y1 + x0), LoadTexel(p, z1 + y1 + x1), a[0]);
  const V4f r = LerpLanes(LerpLanes(c00, c10, a[1]), LerpLanes(c01, c11, a[1]), a[2]);
  return float4{r[0], r[1], r[2], r[3]};
}

}  // namespace

cudaError_t CreateTexture(std::shared_ptr<ArrayData> array, const cudaTextureDesc& desc, cudaTextureObject_t* out) {
  auto* obj = new TexObject;
  obj->channels = static_cast<int>(array->elemBytes / 4);
  obj->texels = reinterpret_cast<const float*>(array->texels.get());
  obj->size[0] = static_cast<int>(array->width);
  obj->size[1] = static_cast<int>(array->height);
  obj->size[2] = static_cast<int>(array->depth);
  obj->desc = desc;
  obj->wrapLinearVolume = array->dims == 3 && obj->channels == 4 && desc.normalizedCoords != 0 &&
                          desc.filterMode == cudaFilterModeLinear && desc.addressMode[0] == cudaAddressModeWrap &&
                          desc.addressMode[1] == cudaAddressModeWrap && desc.addressMode[2] == cudaAddressModeWrap;
  obj->sizeF = V4f{float(obj->size[0]), float(obj->size[1]), float(obj->size[2]), 1.0f};
  obj->sizeI = V4i{obj->size[0], obj->size[1], obj->size[2], 1};
  obj->array = std::move(array);
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  uint32_t index;
  if (!t.freeSlots.empty()) {
    index = t.freeSlots.back();
    t.freeSlots.pop_back();
  } else {
    if (t.used == kChunk * kMaxChunks) {
      delete obj;
      return cudaErrorMemoryAllocation;
    }
    index = t.used++;
    if (!t.chunks[index / kChunk]) t.chunks[index / kChunk] = new Slot[kChunk];
  }
  Slot* s = SlotAt(index);
  s->obj = obj;
  ++t.live;
  *out = (static_cast<cudaTextureObject_t>(s->generation) << 32) | (index + 1);
  return cudaSuccess;
}

bool DestroyTexture(cudaTextureObject_t tex) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  const TexObject* obj = Lookup(tex);
  if (!obj) return false;
  uint32_t index = static_cast<uint32_t>(tex) - 1;
  Slot* s = SlotAt(index);
  delete s->obj;
  s->obj = nullptr;
  ++s->generation;
  if (s->generation == 0) s->generation = 1;
  t.freeSlots.push_back(index);
  --t.live;
  return true;
}

size_t LiveTextureCount() {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.live;
}

size_t ReleaseAllTextures() {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.mutex);
  size_t n = 0;
  for (uint32_t i = 0; i < t.used; ++i) {
    Slot* s = SlotAt(i);
    if (!s->obj) continue;
    delete s->obj;
    s->obj = nullptr;
    ++s->generation;
    if (s->generation == 0) s->generation = 1;
    t.freeSlots.push_back(i);
    ++n;
  }
  t.live = 0;
  return n;
}

}  // namespace detail

float4 TexFetch2D(cudaTextureObject_t tex, float x, float y) {
  const detail::TexObject* t = detail::Lookup(tex);
  if (!t) return float4{0.0f, 0.0f, 0.0f, 0.0f};
  const float c[2] = {x, y};
  return detail::Sample<2>(*t, c);
}

float4 TexFetch3D(cudaTextureObject_t tex, float x, float y, float z) {
  const detail::TexObject* t = detail::Lookup(tex);
  if (!t) return float4{0.0f, 0.0f, 0.0f, 0.0f};
  if (t->wrapLinearVolume) return detail::WrapLinearVolume(*t, x, y, z);
  const float c[3] = {x, y, z};
  return detail::Sample<3>(*t, c);
}

}  // namespace cpurt
