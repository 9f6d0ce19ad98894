// Power rows: powers of transforms summed per line, and the polarization modes.
#include "store/power_rows.h"

#include <cstddef>
#include <new>

PowerRows power_rows;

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
    size_t count = ring_bins * values_per_bin();
    float* buffer = new (std::nothrow) float[count]();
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
    delete[] power_rows.powers;
    delete[] power_rows.xypowers;
    power_rows.powers = nullptr;
    power_rows.xypowers = nullptr;
    power_rows.power_ring_size = 0;
    power_rows.row_rewrites++;
}

// Sample values convert exactly to double; every stored result is rounded
// to float, and so is each weighted sum before it is squared. Two channels
// go in blocks of bins: the five powers of a block are computed into one
// array each, a loop the compiler vectorizes, then added into the row.
template <typename Sample>
static void add_powers_of(const Sample* t, int32_t p, bool first) {
    const int32_t n = power_rows.bins;
    if (power_rows.channels == 1) {
        float* row = power_rows.powers + p;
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
        return;
    }
    const double w = 0.866025403784439;
    constexpr int32_t block = 64;
    double v[5][block];
    float* row = power_rows.xypowers + size_t(p) * 5;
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

void add_powers(const void* transform, int32_t p, bool first) {
    if (p != power_rows.power_write_position) power_rows.row_rewrites++;
    if (power_rows.float_samples)
        add_powers_of(static_cast<const float*>(transform), p, first);
    else
        add_powers_of(static_cast<const int16_t*>(transform), p, first);
}

double bin_value(int32_t i) {
    if (power_rows.channels == 1) return power_rows.powers[i];
    const float* v = power_rows.xypowers + size_t(i) * 5;
    // total, lin0, lin30, lin60, circular
    switch (power_rows.pol_mode) {
    case 0: return v[1];
    case 1: return v[2];
    case 2: return v[3];
    case 3: return double(v[0]) - double(v[1]);
    case 4: return double(v[0]) - double(v[2]);
    case 5: return double(v[0]) - double(v[3]);
    case 6: return v[4];
    case 7: return double(v[0]) - double(v[4]);
    default: return v[0];
    }
}

void halve_row(int32_t dst, int32_t src) {
    power_rows.row_rewrites++;
    size_t m = values_per_bin(), n = size_t(power_rows.bins) * m;
    float* d = row_values() + size_t(dst) * m;
    const float* s = row_values() + size_t(src) * m;
    for (size_t j = 0; j < n; j++) d[j] = s[j] * 0.5f;
}

void copy_row(int32_t dst, int32_t src) {
    power_rows.row_rewrites++;
    if (dst == src) return;
    size_t m = values_per_bin(), n = size_t(power_rows.bins) * m;
    float* d = row_values() + size_t(dst) * m;
    const float* s = row_values() + size_t(src) * m;
    for (size_t j = 0; j < n; j++) d[j] = s[j];
}

void merge_rows(int32_t dst, int32_t a, int32_t b) {
    power_rows.row_rewrites++;
    size_t m = values_per_bin(), n = size_t(power_rows.bins) * m;
    float* d = row_values() + size_t(dst) * m;
    const float* x = row_values() + size_t(a) * m;
    const float* y = row_values() + size_t(b) * m;
    for (size_t j = 0; j < n; j++) d[j] = x[j] + y[j];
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

void reset_power_rows() {
    free_power_rows();
    // The count goes on: drawings made before stay out of date.
    uint64_t rewrites = power_rows.row_rewrites;
    power_rows = PowerRows{};
    power_rows.row_rewrites = rewrites;
}
