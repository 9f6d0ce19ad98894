// Power rows: one line's spectrum per row, in a ring of rows.
#pragma once
#include <cstddef>
#include <cstdint>

// Worker thread only.
struct PowerRows {
    int32_t channels = 0;
    int32_t float_samples = 0;
    int32_t bins = 0;                 // N
    int32_t power_ring_size = 0;      // bins in the ring: rows * N
    int32_t power_write_position = 0; // row being accumulated (bin offset)
    int32_t oldest_power_row = 0;
    float* powers = nullptr;          // one channel: one float per bin
    float* xypowers = nullptr;        // two channels: five floats per bin
    int32_t pol_mode = 6;             // 0..8
    // Two-channel sums four bins at a time in AVX registers (set by
    // allocate_power_rows where the processor has AVX2); the same bits.
    int32_t wide_sums = 0;
    // Counts changes to rows other than the one being accumulated, so that
    // drawings of rows can tell when they are out of date (row_changed).
    uint64_t row_rewrites = 0;
};

extern PowerRows& power_rows;
extern const char* const pol_mode_names[9];

// Bytes that allocate_power_rows takes for these sizes.
uint64_t power_rows_bytes(int32_t row_count, int32_t bins, int32_t channels);
// Allocates the ring of row_count rows of N bins; false when memory is short.
bool allocate_power_rows(int32_t row_count, int32_t bins, int32_t channels, int32_t float_samples);
void free_power_rows();
// Powers of one transform into row p: stored when first, else added.
void add_powers(const void* transform, int32_t p, bool first);
// The same sums alone for bins consecutive bins of a transform, from bin
// offset p, with no count of rewrites: safe on several threads at once for
// different bins while the rows' sizes stay as they are.
void sum_powers(const void* values, int32_t p, int32_t bins, bool first);
// 1 when this processor runs the AVX2 sums.
int32_t wide_power_sums_supported();
// Value of bin index i (= row offset + bin) in the current polarization mode.
double bin_value(int32_t i);

// The five values stored per bin of two channels.
enum { TOTAL_POWER, LIN0_POWER, LIN30_POWER, LIN60_POWER, CIRCULAR_POWER };

// Returns use(value), value(i) being the value of bin index i as bin_value
// gives it, from values (powers or xypowers). The mode is chosen here once,
// and each mode's value has a type of its own, so a loop in use over the
// bins is compiled for each mode with value inlined.
template <typename Use>
inline decltype(auto) with_bin_values(int32_t channels, int32_t mode, const float* values, Use use) {
    if (channels == 1) return use([values](int32_t i) { return double(values[i]); });
    auto at = [values](int32_t i) { return values + size_t(i) * 5; };
    switch (mode) {
    case 0: return use([at](int32_t i) { return double(at(i)[LIN0_POWER]); });
    case 1: return use([at](int32_t i) { return double(at(i)[LIN30_POWER]); });
    case 2: return use([at](int32_t i) { return double(at(i)[LIN60_POWER]); });
    case 3: return use([at](int32_t i) { return double(at(i)[TOTAL_POWER]) - double(at(i)[LIN0_POWER]); });
    case 4: return use([at](int32_t i) { return double(at(i)[TOTAL_POWER]) - double(at(i)[LIN30_POWER]); });
    case 5: return use([at](int32_t i) { return double(at(i)[TOTAL_POWER]) - double(at(i)[LIN60_POWER]); });
    case 6: return use([at](int32_t i) { return double(at(i)[CIRCULAR_POWER]); });
    case 7: return use([at](int32_t i) { return double(at(i)[TOTAL_POWER]) - double(at(i)[CIRCULAR_POWER]); });
    default: return use([at](int32_t i) { return double(at(i)[TOTAL_POWER]); });
    }
}

// Every change to stored rows is told here, by the worker: one to a row
// other than the one being accumulated, or to the whole ring (EVERY_ROW),
// moves row_rewrites.
constexpr int32_t EVERY_ROW = -1;
void row_changed(int32_t row);

// Row dst = row src * 0.5, value by value.
void halve_row(int32_t dst, int32_t src);
void copy_row(int32_t dst, int32_t src);
// Row dst = row a + row b.
void merge_rows(int32_t dst, int32_t a, int32_t b);
// The same for bins first_bin .. first_bin + bins - 1 of the rows alone,
// with no count of rewrites: safe on several threads at once for
// different bins.
void halve_row_bins(int32_t dst, int32_t src, int32_t first_bin, int32_t bins);
void copy_row_bins(int32_t dst, int32_t src, int32_t first_bin, int32_t bins);
void merge_rows_bins(int32_t dst, int32_t a, int32_t b, int32_t first_bin, int32_t bins);
// Ring arithmetic on row offsets.
int32_t row_back(int32_t position, int32_t count);
int32_t row_forward(int32_t position, int32_t count);
// Complete rows from position back to older (distance / N).
int32_t rows_between(int32_t newer, int32_t older);
