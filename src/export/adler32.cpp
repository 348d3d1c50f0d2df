// Adler-32 check value of a zlib stream (RFC 1950), computed with deferred reductions.
#include "export/adler32.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define BWT_ADLER_SSE2 1
#endif

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define BWT_ADLER_AVX2 1
#define BWT_TARGET_AVX2 __attribute__((target("avx2")))
#elif defined(_MSC_VER) && defined(_M_X64)
#include <immintrin.h>
#include <intrin.h>
#define BWT_ADLER_AVX2 1
#define BWT_TARGET_AVX2
#endif

namespace {

constexpr uint32_t kBase = 65521;
// Longest run for which b cannot overflow 32 bits starting below kBase with every byte 255:
// 255 n (n + 1) / 2 + (n + 1)(kBase - 1) < 2^32 holds up to n = 5552.
constexpr size_t kMaxRun = 5552;

void ScalarRuns(const uint8_t* p, size_t length, uint32_t& a, uint32_t& b) {
  while (length > 0) {
    const size_t n = length < kMaxRun ? length : kMaxRun;
    for (size_t i = 0; i < n; ++i) {
      a += p[i];
      b += a;
    }
    a %= kBase;
    b %= kBase;
    p += n;
    length -= n;
  }
}

// Over a run of k vectors of W bytes starting from (a, b):
//   a' = a + S,   b' = b + W k a + W * sum_v (bytes before vector v) + sum_v sum_i (W - i) d_vi,
// where S is the sum of all bytes. The vector loops accumulate S, the prefix sum and the weighted sum in
// 32-bit lanes; runs of kMaxRun bytes keep every lane far from overflow, and the run is closed in
// 64-bit arithmetic.
void CloseRun(uint64_t bytes, uint64_t byteSum, uint64_t prefix, uint64_t weighted, uint32_t width,
              uint32_t& a, uint32_t& b) {
  const uint64_t wide = uint64_t(b) + bytes * a + width * prefix + weighted;
  a = static_cast<uint32_t>((uint64_t(a) + byteSum) % kBase);
  b = static_cast<uint32_t>(wide % kBase);
}

#ifdef BWT_ADLER_SSE2
void Sse2Runs(const uint8_t* p, size_t vectors, uint32_t& a, uint32_t& b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightsLo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weightsHi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (vectors > 0) {
    size_t k = vectors < kMaxRun / 16 ? vectors : kMaxRun / 16;
    vectors -= k;
    const uint64_t bytes = 16ull * k;
    __m128i sum = zero, prefix = zero, weighted = zero;
    for (; k > 0; --k, p += 16) {
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      prefix = _mm_add_epi32(prefix, sum);
      sum = _mm_add_epi32(sum, _mm_sad_epu8(d, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(d, zero), weightsLo));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(d, zero), weightsHi));
    }
    alignas(16) uint32_t s[4], q[4], w[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(s), sum);
    _mm_store_si128(reinterpret_cast<__m128i*>(q), prefix);
    _mm_store_si128(reinterpret_cast<__m128i*>(w), weighted);
    CloseRun(bytes, uint64_t(s[0]) + s[2], uint64_t(q[0]) + q[2], uint64_t(w[0]) + w[1] + w[2] + w[3], 16, a, b);
  }
}
#endif

#ifdef BWT_ADLER_AVX2
bool CpuHasAvx2() {
#if defined(_MSC_VER)
  int r[4];
  __cpuid(r, 0);
  if (r[0] < 7) return false;
  __cpuid(r, 1);
  const bool osSavesYmm = (r[2] & (1 << 27)) != 0 && (r[2] & (1 << 28)) != 0 && (_xgetbv(0) & 6) == 6;
  if (!osSavesYmm) return false;
  __cpuidex(r, 7, 0);
  return (r[1] & (1 << 5)) != 0;
#else
  return __builtin_cpu_supports("avx2");
#endif
}

BWT_TARGET_AVX2 void Avx2Runs(const uint8_t* p, size_t vectors, uint32_t& a, uint32_t& b) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                           16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  while (vectors > 0) {
    size_t k = vectors < kMaxRun / 32 ? vectors : kMaxRun / 32;
    vectors -= k;
    const uint64_t bytes = 32ull * k;
    __m256i sum = zero, prefix = zero, weighted = zero;
    for (; k > 0; --k, p += 32) {
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      prefix = _mm256_add_epi32(prefix, sum);
      sum = _mm256_add_epi32(sum, _mm256_sad_epu8(d, zero));
      // Unsigned bytes times signed weights, adjacent pairs summed (at most 255 * 63, no saturation).
      weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(d, weights), ones));
    }
    alignas(32) uint32_t s[8], q[8], w[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(s), sum);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q), prefix);
    _mm256_store_si256(reinterpret_cast<__m256i*>(w), weighted);
    uint64_t ws = 0;
    for (uint32_t x : w) ws += x;
    CloseRun(bytes, uint64_t(s[0]) + s[2] + s[4] + s[6], uint64_t(q[0]) + q[2] + q[4] + q[6], ws, 32, a, b);
  }
}

#endif

int BestLevel() {
#ifdef BWT_ADLER_AVX2
  static const bool hasAvx2 = CpuHasAvx2();
  if (hasAvx2) return 2;
#endif
#ifdef BWT_ADLER_SSE2
  return 1;
#else
  return 0;
#endif
}

}  // namespace

bool Adler32HasLevel(int level) { return level >= 0 && level <= BestLevel(); }

uint32_t Adler32UpdateLevel(int level, uint32_t adler, const void* data, size_t length) {
  if (!Adler32HasLevel(level)) level = BestLevel();
  // A value that was never reduced (not produced by this function) is brought into range first.
  uint32_t a = (adler & 0xFFFF) % kBase;
  uint32_t b = (adler >> 16) % kBase;
  const uint8_t* p = static_cast<const uint8_t*>(data);
#ifdef BWT_ADLER_AVX2
  if (level == 2) {
    const size_t vectors = length / 32;
    Avx2Runs(p, vectors, a, b);
    p += 32 * vectors;
    length -= 32 * vectors;
  }
#endif
#ifdef BWT_ADLER_SSE2
  if (level >= 1) {
    const size_t vectors = length / 16;
    Sse2Runs(p, vectors, a, b);
    p += 16 * vectors;
    length -= 16 * vectors;
  }
#endif
  ScalarRuns(p, length, a, b);
  return (b << 16) | a;
}

uint32_t Adler32Update(uint32_t adler, const void* data, size_t length) {
  return Adler32UpdateLevel(BestLevel(), adler, data, length);
}
