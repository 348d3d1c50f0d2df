// Float min, max, clamps, smoothstep, smooth minimum, the clamped floor and float bits for the storm's hot loops.
// MinF and MaxF compile to single instructions, where std::fmin/std::fmax become library calls. With
// the bound as the second argument a NaN value gives the bound, exactly as fmin/fmax do, so clamps
// before integer conversions stay defined.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

inline float MinF(float value, float bound) { return value < bound ? value : bound; }
inline float MaxF(float value, float bound) { return value > bound ? value : bound; }
inline float ClampF(float value, float lo, float hi) { return MinF(MaxF(value, lo), hi); }
inline float Clamp01(float t) { return ClampF(t, 0.0f, 1.0f); }

// Smoothstep of t, which the caller has already clamped to [0, 1].
inline float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Polynomial smooth minimum of two signed distances with blend width k. When they differ by k or more
// it is exactly the smaller one, which is returned without the blend's arithmetic (the blend's weight
// would be 0, and subtracting 0 changes no value).
inline float SmoothMin(float d, float ds, float k) {
  const float gap = k - std::fabs(d - ds);
  if (!(gap > 0.0f)) return MinF(d, ds);
  const float w = gap / k;
  return MinF(d, ds) - w * w * k / 4.0f;
}

// Floor of a float as int32, clamped in float first so that NaN (giving the lowest value) and
// coordinates far outside any cloud convert without undefined behaviour.
inline int32_t FloorCell(float v) {
  float f = std::floor(v);
  f = MinF(MaxF(f, -2147483648.0f), 2147483520.0f);
  return static_cast<int32_t>(f);
}

// The bit pattern of a float, for hashing settings.
inline uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
