// Adler-32 check value of a zlib stream (RFC 1950), computed with deferred reductions.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues an Adler-32 from `adler` (1 for a new stream) over `length` bytes. Gives exactly the value
// of reducing both sums modulo 65521 after every byte, but reduces only every few thousand bytes.
uint32_t Adler32Update(uint32_t adler, const void* data, size_t length);
