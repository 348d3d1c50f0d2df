// Adler-32 check value of a zlib stream (RFC 1950), computed with deferred reductions.
#include "export/adler32.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define BWT_ADLER_SSE2 1
#endif

namespace {

constexpr uint32_t kBase = 65521;
// Longest run for which b cannot overflow 32 bits starting below kBase with every byte 255:
// 255 n (n + 1) / 2 + (n + 1)(kBase - 1) < 2^32 holds up to n = 5552.
constexpr size_t kMaxRun = 5552;

void ScalarRun(const uint8_t* p, size_t n, uint32_t& a, uint32_t& b) {
  for (size_t i = 0; i < n; ++i) {
    a += p[i];
    b += a;
  }
}

#ifdef BWT_ADLER_SSE2
// 16 bytes a step. Over a run of k vectors starting from (a, b):
//   a' = a + sum of bytes,  b' = b + 16 k a + 16 * sum_v (bytes before vector v) + sum_v sum_i (16 - i) d_vi.
// The prefix term accumulates the byte sum before each vector; the weighted term uses 16-bit multiplies.
void VectorRun(const uint8_t* p, size_t vectors, uint32_t& a, uint32_t& b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightsLo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weightsHi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  __m128i sum = zero;     // byte sums (two 64-bit lanes, small enough for their low 32 bits)
  __m128i prefix = zero;  // sum over vectors of the byte sum before it
  __m128i weighted = zero;
  for (size_t v = 0; v < vectors; ++v) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * v));
    prefix = _mm_add_epi32(prefix, sum);
    sum = _mm_add_epi32(sum, _mm_sad_epu8(d, zero));
    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(d, zero), weightsLo));
    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(d, zero), weightsHi));
  }
  alignas(16) uint32_t s[4], q[4], w[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(s), sum);
  _mm_store_si128(reinterpret_cast<__m128i*>(q), prefix);
  _mm_store_si128(reinterpret_cast<__m128i*>(w), weighted);
  const uint64_t bytes = 16ull * vectors;
  const uint64_t byteSum = uint64_t(s[0]) + s[2];
  const uint64_t wide = uint64_t(b) + bytes * a + 16ull * (uint64_t(q[0]) + q[2]) +
                        (uint64_t(w[0]) + w[1] + w[2] + w[3]);
  a = static_cast<uint32_t>((uint64_t(a) + byteSum) % kBase);
  b = static_cast<uint32_t>(wide % kBase);
}
#endif

}  // namespace

uint32_t Adler32Update(uint32_t adler, const void* data, size_t length) {
  uint32_t a = adler & 0xFFFF;
  uint32_t b = adler >> 16;
  // A value that was never reduced (not produced by this function) is brought into range first.
  a %= kBase;
  b %= kBase;
  const uint8_t* p = static_cast<const uint8_t*>(data);
#ifdef BWT_ADLER_SSE2
  // Runs of whole vectors; sums stay within 32-bit lanes for this many vectors (checked by the tests
  // with all-0xFF data of many runs).
  constexpr size_t kVectorsPerRun = kMaxRun / 16;
  while (length >= 16) {
    size_t vectors = length / 16;
    if (vectors > kVectorsPerRun) vectors = kVectorsPerRun;
    VectorRun(p, vectors, a, b);
    p += 16 * vectors;
    length -= 16 * vectors;
  }
#endif
  while (length > 0) {
    const size_t n = length < kMaxRun ? length : kMaxRun;
    ScalarRun(p, n, a, b);
    a %= kBase;
    b %= kBase;
    p += n;
    length -= n;
  }
  return (b << 16) | a;
}
