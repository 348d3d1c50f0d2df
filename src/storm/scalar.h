// Float min, max and clamps for the storm's hot loops. They compile to single instructions, where
// std::fmin/std::fmax become library calls. With the bound as the second argument a NaN value gives
// the bound, exactly as fmin/fmax do, so clamps before integer conversions stay defined.
#pragma once

inline float MinF(float value, float bound) { return value < bound ? value : bound; }
inline float MaxF(float value, float bound) { return value > bound ? value : bound; }
inline float ClampF(float value, float lo, float hi) { return MinF(MaxF(value, lo), hi); }
inline float Clamp01(float t) { return ClampF(t, 0.0f, 1.0f); }
