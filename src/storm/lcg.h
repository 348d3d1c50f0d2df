// The storm code's linear congruential random step and its uniform, shared by the cloud towers,
// the lightning timing and the bolt generator.
#pragma once

#include <cstdint>

// One step s <- 1664525 s + 1013904223 (mod 2^32).
inline uint32_t Lcg(uint32_t s) { return 1664525u * s + 1013904223u; }

// The uniform a state gives: its top 24 bits as a float in [0, 1).
inline float LcgUnit(uint32_t s) { return static_cast<float>(s >> 8) * (1.0f / 16777216.0f); }

// One draw: advances the state once and returns the uniform of the new state.
inline float LcgDraw(uint32_t& s) {
  s = Lcg(s);
  return LcgUnit(s);
}
