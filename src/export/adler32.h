// Adler-32 check value of a zlib stream (RFC 1950), computed with deferred reductions.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues an Adler-32 from `adler` (1 for a new stream) over `length` bytes. Gives exactly the value
// of reducing both sums modulo 65521 after every byte, but reduces only every few thousand bytes and
// sums 16 or 32 bytes at a time where the processor allows.
uint32_t Adler32Update(uint32_t adler, const void* data, size_t length);

// The implementations behind Adler32Update, so tests can compare every one on this machine:
// 0 one byte at a time, 1 16-byte vectors, 2 32-byte vectors. Adler32HasLevel tells which run here;
// a level that does not run falls back to the best one that does.
bool Adler32HasLevel(int level);
uint32_t Adler32UpdateLevel(int level, uint32_t adler, const void* data, size_t length);
