// Power rows: powers of transforms summed per line, and the polarization modes.
#include "store/power_rows.h"

#include <cstddef>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif


const char* const pol_mode_names[9] = {
    "LIN 0", "LIN 30", "LIN 60", "LIN 90", "LIN 120", "LIN 150", "C LEFT", "C RIGHT", "TOTAL",
};

// Stored values per bin.
static size_t values_per_bin() {
    return power_rows.channels == 1 ? 1 : 5;
}

static float* row_values() {
    return power_rows.channels == 1 ? power_rows.powers : power_rows.xypowers;
}

uint64_t power_rows_bytes(int32_t row_count, int32_t bins, int32_t channels) {
    if (row_count <= 0 || bins <= 0) return 0;
    uint64_t per_bin = channels == 1 ? 1 : 5;
    return uint64_t(row_count) * uint64_t(bins) * per_bin * sizeof(float);
}

bool allocate_power_rows(int32_t row_count, int32_t bins, int32_t channels, int32_t float_samples) {
    free_power_rows();
    if (row_count <= 0 || bins <= 0) return false;
    // Bin offsets are 32-bit: the ring's bin count must fit.
    size_t ring_bins = size_t(row_count) * size_t(bins);
    if (ring_bins > size_t(INT32_MAX)) return false;
    power_rows.channels = channels;
    power_rows.float_samples = float_samples;
    power_rows.bins = bins;
    power_rows.wide_sums = wide_power_sums_supported();
    size_t count = ring_bins * values_per_bin();
    // Zero pages from the system, touched when first written: zeroing tens
    // of megabytes here would hold up the start of reception.
    float* buffer = static_cast<float*>(std::calloc(count, sizeof(float)));
    if (!buffer) return false;
    if (channels == 1)
        power_rows.powers = buffer;
    else
        power_rows.xypowers = buffer;
    power_rows.power_ring_size = int32_t(ring_bins);
    power_rows.power_write_position = 0;
    power_rows.oldest_power_row = 0;
    return true;
}

void free_power_rows() {
    std::free(power_rows.powers);
    std::free(power_rows.xypowers);
    power_rows.powers = nullptr;
    power_rows.xypowers = nullptr;
    power_rows.power_ring_size = 0;
    row_changed(EVERY_ROW);
}

void row_changed(int32_t row) {
    if (row != power_rows.power_write_position) power_rows.row_rewrites++;
}

// Sample values convert exactly to double; every stored result is rounded
// to float, and so is each weighted sum before it is squared. Two channels
// go in blocks of bins: the five powers of a block are computed into one
// array each, a loop the compiler vectorizes, then added into the row.
template <typename Sample>
static void add_one_channel_powers(const Sample* t, float* row, int32_t n, bool first) {
    if (first)
        for (int32_t k = 0; k < n; k++) {
            double a = t[2 * k], b = t[2 * k + 1];
            row[k] = float(a * a + b * b);
        }
    else
        for (int32_t k = 0; k < n; k++) {
            double a = t[2 * k], b = t[2 * k + 1];
            row[k] = float(row[k] + (a * a + b * b));
        }
}

template <typename Sample>
static void add_two_channel_powers(const Sample* t, float* row, int32_t n, bool first) {
    const double w = 0.866025403784439;
    constexpr int32_t block = 64;
    double v[5][block];
    for (int32_t k0 = 0; k0 < n; k0 += block) {
        const int32_t m = n - k0 < block ? n - k0 : block;
        const Sample* s = t + 4 * size_t(k0);
        for (int32_t i = 0; i < m; i++) {
            double a = s[4 * i], b = s[4 * i + 1], c = s[4 * i + 2], d = s[4 * i + 3];
            double p1 = a * a + b * b;
            double p0 = p1 + c * c + d * d;
            double sum = a + d, diff = b - c;
            double w1 = float(w * a + 0.5 * d);
            double w2 = float(w * b + 0.5 * c);
            double w3 = float(0.5 * a + w * d);
            double w4 = float(0.5 * b + w * c);
            v[0][i] = p0;
            v[1][i] = p1;
            v[2][i] = w1 * w1 + w2 * w2;
            v[3][i] = w3 * w3 + w4 * w4;
            v[4][i] = (sum * sum + diff * diff) * 0.5;
        }
        float* r = row + size_t(k0) * 5;
        if (first)
            for (int32_t i = 0; i < m; i++, r += 5)
                for (int j = 0; j < 5; j++) r[j] = float(v[j][i]);
        else
            for (int32_t i = 0; i < m; i++, r += 5)
                for (int j = 0; j < 5; j++) r[j] = float(r[j] + v[j][i]);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same operations in the same order, four bins at a time in AVX
// registers: what the compiler makes of the loop above spends most of its
// time moving values between the interleaved layouts and SSE registers.
// No multiply-add: the file is built without contraction, and AVX2 alone
// does not enable FMA.
#define WIDE __attribute__((target("avx2")))

WIDE static inline __m256d bin_samples(const float* s) {
    return _mm256_cvtps_pd(_mm_loadu_ps(s));
}

WIDE static inline __m256d bin_samples(const int16_t* s) {
    return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s))));
}

WIDE static inline __m256d to_float_and_back(__m256d x) {
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(x));
}

// Four consecutive stored values of one bin.
WIDE static inline void put_four(float* r, __m256d v, bool first) {
    if (!first) v = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(r)), v);
    _mm_storeu_ps(r, _mm256_cvtpd_ps(v));
}

template <typename Sample>
WIDE static void add_two_channel_powers_avx2(const Sample* t, float* row, int32_t n, bool first) {
    const __m256d w = _mm256_set1_pd(0.866025403784439), half = _mm256_set1_pd(0.5);
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        // Four bins of a, b, c, d to four registers of a, of b, of c, of d.
        const Sample* s = t + 4 * size_t(k);
        __m256d x0 = bin_samples(s), x1 = bin_samples(s + 4), x2 = bin_samples(s + 8), x3 = bin_samples(s + 12);
        __m256d t0 = _mm256_unpacklo_pd(x0, x1), t1 = _mm256_unpackhi_pd(x0, x1);
        __m256d t2 = _mm256_unpacklo_pd(x2, x3), t3 = _mm256_unpackhi_pd(x2, x3);
        __m256d a = _mm256_permute2f128_pd(t0, t2, 0x20), c = _mm256_permute2f128_pd(t0, t2, 0x31);
        __m256d b = _mm256_permute2f128_pd(t1, t3, 0x20), d = _mm256_permute2f128_pd(t1, t3, 0x31);

        __m256d p1 = _mm256_add_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b));
        __m256d p0 = _mm256_add_pd(_mm256_add_pd(p1, _mm256_mul_pd(c, c)), _mm256_mul_pd(d, d));
        __m256d sum = _mm256_add_pd(a, d), diff = _mm256_sub_pd(b, c);
        __m256d w1 = to_float_and_back(_mm256_add_pd(_mm256_mul_pd(w, a), _mm256_mul_pd(half, d)));
        __m256d w2 = to_float_and_back(_mm256_add_pd(_mm256_mul_pd(w, b), _mm256_mul_pd(half, c)));
        __m256d w3 = to_float_and_back(_mm256_add_pd(_mm256_mul_pd(half, a), _mm256_mul_pd(w, d)));
        __m256d w4 = to_float_and_back(_mm256_add_pd(_mm256_mul_pd(half, b), _mm256_mul_pd(w, c)));
        __m256d v2 = _mm256_add_pd(_mm256_mul_pd(w1, w1), _mm256_mul_pd(w2, w2));
        __m256d v3 = _mm256_add_pd(_mm256_mul_pd(w3, w3), _mm256_mul_pd(w4, w4));
        __m256d v4 = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(sum, sum), _mm256_mul_pd(diff, diff)), half);

        // Back to bin order: the first four values of each bin, then its fifth.
        __m256d u0 = _mm256_unpacklo_pd(p0, p1), u1 = _mm256_unpackhi_pd(p0, p1);
        __m256d u2 = _mm256_unpacklo_pd(v2, v3), u3 = _mm256_unpackhi_pd(v2, v3);
        float* r = row + 5 * size_t(k);
        put_four(r, _mm256_permute2f128_pd(u0, u2, 0x20), first);
        put_four(r + 5, _mm256_permute2f128_pd(u1, u3, 0x20), first);
        put_four(r + 10, _mm256_permute2f128_pd(u0, u2, 0x31), first);
        put_four(r + 15, _mm256_permute2f128_pd(u1, u3, 0x31), first);
        // Unaligned: mingw's GCC does not align the stack for AVX.
        double fifth[4];
        _mm256_storeu_pd(fifth, v4);
        for (int i = 0; i < 4; i++) r[5 * i + 4] = first ? float(fifth[i]) : float(r[5 * i + 4] + fifth[i]);
    }
    if (k < n) add_two_channel_powers(t + 4 * size_t(k), row + 5 * size_t(k), n - k, first);
}
#undef WIDE

int32_t wide_power_sums_supported() {
    return __builtin_cpu_supports("avx2") ? 1 : 0;
}
#else
template <typename Sample>
static void add_two_channel_powers_avx2(const Sample* t, float* row, int32_t n, bool first) {
    add_two_channel_powers(t, row, n, first);
}

int32_t wide_power_sums_supported() {
    return 0;
}
#endif

template <typename Sample>
static void add_powers_of(const Sample* t, int32_t p, int32_t n, bool first) {
    if (power_rows.channels == 1)
        add_one_channel_powers(t, power_rows.powers + p, n, first);
    else if (power_rows.wide_sums)
        add_two_channel_powers_avx2(t, power_rows.xypowers + size_t(p) * 5, n, first);
    else
        add_two_channel_powers(t, power_rows.xypowers + size_t(p) * 5, n, first);
}

void add_powers(const void* transform, int32_t p, bool first) {
    row_changed(p);
    sum_powers(transform, p, power_rows.bins, first);
}

void sum_powers(const void* values, int32_t p, int32_t bins, bool first) {
    if (power_rows.float_samples)
        add_powers_of(static_cast<const float*>(values), p, bins, first);
    else
        add_powers_of(static_cast<const int16_t*>(values), p, bins, first);
}

double bin_value(int32_t i) {
    return with_bin_values(power_rows.channels, power_rows.pol_mode, row_values(),
                           [i](auto value) { return value(i); });
}

void halve_row_bins(int32_t dst, int32_t src, int32_t first_bin, int32_t bins) {
    size_t m = values_per_bin(), n = size_t(bins) * m;
    float* d = row_values() + size_t(dst + first_bin) * m;
    const float* s = row_values() + size_t(src + first_bin) * m;
    for (size_t j = 0; j < n; j++) d[j] = s[j] * 0.5f;
}

void copy_row_bins(int32_t dst, int32_t src, int32_t first_bin, int32_t bins) {
    if (dst == src) return;
    size_t m = values_per_bin(), n = size_t(bins) * m;
    float* d = row_values() + size_t(dst + first_bin) * m;
    const float* s = row_values() + size_t(src + first_bin) * m;
    for (size_t j = 0; j < n; j++) d[j] = s[j];
}

void merge_rows_bins(int32_t dst, int32_t a, int32_t b, int32_t first_bin, int32_t bins) {
    size_t m = values_per_bin(), n = size_t(bins) * m;
    float* d = row_values() + size_t(dst + first_bin) * m;
    const float* x = row_values() + size_t(a + first_bin) * m;
    const float* y = row_values() + size_t(b + first_bin) * m;
    for (size_t j = 0; j < n; j++) d[j] = x[j] + y[j];
}

void halve_row(int32_t dst, int32_t src) {
    row_changed(dst);
    halve_row_bins(dst, src, 0, power_rows.bins);
}

void copy_row(int32_t dst, int32_t src) {
    row_changed(dst);
    copy_row_bins(dst, src, 0, power_rows.bins);
}

void merge_rows(int32_t dst, int32_t a, int32_t b) {
    row_changed(dst);
    merge_rows_bins(dst, a, b, 0, power_rows.bins);
}

// Offsets move by whole rows and wrap around the ring; 64-bit on the way so
// a large count cannot overflow.
static int32_t ring_offset(int64_t position) {
    int64_t r = power_rows.power_ring_size;
    position %= r;
    if (position < 0) position += r;
    return int32_t(position);
}

int32_t row_back(int32_t position, int32_t count) {
    return ring_offset(int64_t(position) - int64_t(count) * power_rows.bins);
}

int32_t row_forward(int32_t position, int32_t count) {
    return ring_offset(int64_t(position) + int64_t(count) * power_rows.bins);
}

int32_t rows_between(int32_t newer, int32_t older) {
    return ring_offset(int64_t(newer) - older) / power_rows.bins;
}
