// The spectrum plot's traces: holds and the running mean.
#include "waterfall/spectrum_traces.h"

#include <cmath>
#include <cstring>

void traces_restart(SpectrumTraces& t, int32_t width, int32_t k) {
    if (width < 0) width = 0;
    k = valid_mean_length(k);
    const size_t w = size_t(width);
    if (t.width != width) {
        t.holds_valid = false;
        t.held_lines = 0;
        t.peak.assign(w, 0.0f);
        t.minimum.assign(w, 0.0f);
    }
    t.width = width;
    t.mean_length = k;
    t.newest.assign(w, 0.0f);
    t.mean.assign(w, 0.0f);
    t.recent.assign(w * size_t(k), 0.0f);
    t.sum.assign(w, 0.0);
    t.fresh.assign(w, 0.0);
    t.next = t.count = t.fresh_count = 0;
}

void traces_clear_holds(SpectrumTraces& t) {
    t.holds_valid = false;
    t.held_lines = 0;
}

__attribute__((always_inline)) inline void hold_line(SpectrumTraces& t, const float* values) {
    const int32_t w = t.width;
    float* peak = t.peak.data();
    float* minimum = t.minimum.data();
    if (!t.holds_valid) {
        std::memcpy(peak, values, sizeof(float) * size_t(w));
        std::memcpy(minimum, values, sizeof(float) * size_t(w));
        t.holds_valid = true;
        t.held_lines = 1;
        return;
    }
    t.held_lines++;
    // A NaN is never the greater nor the less: it leaves a hold as it was.
    for (int32_t x = 0; x < w; x++) {
        const float v = values[x];
        peak[x] = v > peak[x] ? v : peak[x];
        minimum[x] = v < minimum[x] ? v : minimum[x];
    }
}

void traces_hold(SpectrumTraces& t, const float* values) { hold_line(t, values); }

namespace {

bool power_of_two(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// The oldest line's value is far greater than what the sum keeps after
// taking it off, in some column (a strong burst passing): rounding would
// lose what is left there.
__attribute__((always_inline)) inline bool burst_leaves(const float* __restrict values, const float* __restrict slot, const double* __restrict sum,
                  int32_t w) {
    int32_t any = 0;
    for (int32_t x = 0; x < w; x++) {
        const double old = slot[x];
        any |= int32_t(std::fabs(old) > std::fabs(sum[x] - old + double(values[x])) * 1048576.0);
    }
    return any != 0;
}

} // namespace

void values_per_transform(float* values, int32_t count, int32_t transforms) {
    if (transforms <= 1) return;
    // By a power of two the quotient is exact in double: a product in
    // single precision rounds it alike.
    if (power_of_two(transforms)) {
        const float factor = 1.0f / float(transforms);
        for (int32_t x = 0; x < count; x++) values[x] *= factor;
        return;
    }
    for (int32_t x = 0; x < count; x++) values[x] = per_transform(values[x], transforms);
}

namespace {

// The same code compiled twice, the wider where the processor has AVX2:
// no contraction either way, so both round alike.
__attribute__((always_inline)) inline void add_line(SpectrumTraces& t, const float* values, bool hold) {
    const int32_t w = t.width, k = t.mean_length;
    if (w <= 0 || k <= 0) return;
    std::memcpy(t.newest.data(), values, sizeof(float) * size_t(w));
    if (hold) hold_line(t, values);
    float* __restrict slot = t.recent.data() + size_t(t.next) * size_t(w);
    double* __restrict sum = t.sum.data();
    double* __restrict fresh = t.fresh.data();
    const bool full = t.count == k;
    if (!full || !burst_leaves(values, slot, sum, w)) {
        for (int32_t x = 0; x < w; x++) {
            const double v = values[x], old = full ? double(slot[x]) : 0.0;
            sum[x] = sum[x] - old + v;
            fresh[x] += v;
            slot[x] = values[x];
        }
    } else {
        for (int32_t x = 0; x < w; x++) {
            const double v = values[x], old = double(slot[x]);
            sum[x] = sum[x] - old + v;
            fresh[x] += v;
            slot[x] = values[x];
            // Taking off a value far greater than what is left loses what is
            // left to rounding: that column is summed anew.
            if (std::fabs(old) > std::fabs(sum[x]) * 1048576.0) {
                double direct = 0;
                for (int32_t j = 0; j < k; j++) direct += double(t.recent[size_t(j) * size_t(w) + size_t(x)]);
                sum[x] = direct;
            }
        }
    }
    if (!full) t.count++;
    t.next = t.next + 1 == k ? 0 : t.next + 1;
    if (++t.fresh_count == k) {
        std::memcpy(sum, fresh, sizeof(double) * size_t(w));
        std::memset(fresh, 0, sizeof(double) * size_t(w));
        t.fresh_count = 0;
    }
    float* __restrict mean = t.mean.data();
    // By a power of two the quotient is the product by its inverse.
    if (power_of_two(t.count)) {
        const double inverse = 1.0 / double(t.count);
        for (int32_t x = 0; x < w; x++) mean[x] = float(sum[x] * inverse);
    } else {
        const double lines = double(t.count);
        for (int32_t x = 0; x < w; x++) mean[x] = float(sum[x] / lines);
    }
}


#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void add_line_avx2(SpectrumTraces& t, const float* values, bool hold) {
    add_line(t, values, hold);
}
bool wide_sums() {
    // libgcc reads the processor's features once, before main: no cache here.
    return __builtin_cpu_supports("avx2");
}
#else
void add_line_avx2(SpectrumTraces& t, const float* values, bool hold) { add_line(t, values, hold); }
bool wide_sums() { return false; }
#endif

} // namespace

void traces_add_line(SpectrumTraces& t, const float* values, bool hold) {
    if (wide_sums()) add_line_avx2(t, values, hold);
    else add_line(t, values, hold);
}

int32_t valid_mean_length(int32_t k) {
    for (int32_t m : MEAN_LENGTHS)
        if (m == k) return k;
    return DEFAULT_MEAN_LENGTH;
}

int32_t next_mean_length(int32_t k) {
    const int32_t n = int32_t(sizeof MEAN_LENGTHS / sizeof MEAN_LENGTHS[0]);
    for (int32_t i = 0; i < n; i++)
        if (MEAN_LENGTHS[i] == k) return MEAN_LENGTHS[(i + 1) % n];
    return DEFAULT_MEAN_LENGTH;
}
