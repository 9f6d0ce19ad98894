// The coarse table's colours of a run of powers, eight at a time in AVX2
// registers where the processor has them: one gather per eight pixels in
// place of eight dependent loads and branches.
#include "waterfall/colour_span.h"

#include <bit>
#include <cstddef>

#include "waterfall/colours.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

static bool coarse_colours_one_by_one(const float* powers, uint8_t* out, int32_t n) {
    const uint8_t* coarse = colour_table.coarse;
    uint8_t any = 0;
    for (int32_t i = 0; i < n; i++) {
        uint8_t c = coarse[std::bit_cast<uint32_t>(powers[i]) >> COARSE_SHIFT];
        out[i] = c;
        any |= c == COARSE_MIXED;
    }
    return any != 0;
}

#if defined(__x86_64__) || defined(__i386__)
#define WIDE __attribute__((target("avx2")))

// Eight colours as the top bytes of eight 32-bit lanes: each lane reads the
// four bytes that end at its entry (those before the first entry lie in the
// table's thresholds, never past its end).
WIDE static inline __m256i eight_colours(const char* base, const float* powers) {
    __m256i keys = _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(powers)), COARSE_SHIFT);
    return _mm256_srli_epi32(_mm256_i32gather_epi32(reinterpret_cast<const int*>(base), keys, 1), 24);
}

WIDE static bool coarse_colours_avx2(const float* powers, uint8_t* out, int32_t n) {
    static_assert(offsetof(ColourTable, coarse) >= 3, "the first entries read bytes before them");
    const char* base = reinterpret_cast<const char*>(colour_table.coarse) - 3;
    const __m256i mixed = _mm256_set1_epi8(char(COARSE_MIXED));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i any = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i c0 = eight_colours(base, powers + i), c1 = eight_colours(base, powers + i + 8);
        __m256i c2 = eight_colours(base, powers + i + 16), c3 = eight_colours(base, powers + i + 24);
        // Bytes of lanes 0-3 of each, then of lanes 4-7: put back in order.
        __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(c0, c1), _mm256_packus_epi32(c2, c3));
        bytes = _mm256_permutevar8x32_epi32(bytes, order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
        any = _mm256_or_si256(any, _mm256_cmpeq_epi8(bytes, mixed));
    }
    bool tail = coarse_colours_one_by_one(powers + i, out + i, n - i);
    return tail || !_mm256_testz_si256(any, any);
}
#undef WIDE


static bool wide_colours() {
    // libgcc reads the processor's features once, before main: no cache here.
    return __builtin_cpu_supports("avx2");
}
#else
static bool coarse_colours_avx2(const float* powers, uint8_t* out, int32_t n) {
    return coarse_colours_one_by_one(powers, out, n);
}
static bool wide_colours() { return false; }
#endif

bool coarse_colours(const float* powers, uint8_t* out, int32_t n) {
    return wide_colours() ? coarse_colours_avx2(powers, out, n) : coarse_colours_one_by_one(powers, out, n);
}
