// The spectrum plot's traces, per pixel column and per transform: the
// newest line, the peak and minimum holds, and the mean of the last K
// lines kept as a running sum, so that a new line costs the same whatever K.
#pragma once
#include <cstdint>
#include <vector>

inline constexpr int32_t MEAN_LENGTHS[] = {1, 4, 16, 64};
inline constexpr int32_t DEFAULT_MEAN_LENGTH = 16;

// Worker thread only (the spectrum plot's).
struct SpectrumTraces {
    int32_t width = 0;               // pixel columns
    int32_t mean_length = DEFAULT_MEAN_LENGTH;   // K
    std::vector<float> newest, peak, minimum, mean;
    bool holds_valid = false;        // false: the next line starts the holds
    int32_t held_lines = 0;          // lines the holds cover
    // The last K lines, a ring of K rows of width; next: where the next
    // goes; count: lines in it.
    std::vector<float> recent;
    int32_t next = 0, count = 0;
    // sum: over the lines in the ring, by adding the new and taking off the
    // oldest. fresh: the lines since the sum was last set from it, added
    // oldest first; once it holds K lines it is the ring's sum, taken
    // without a subtraction, so that rounding never builds up.
    std::vector<double> sum, fresh;
    int32_t fresh_count = 0;
};

// The traces emptied for lines of width columns and a mean over k lines
// (the holds kept when the width stays).
void traces_restart(SpectrumTraces& t, int32_t width, int32_t k);
// A line's values (per transform) as the newest, into the mean; with hold,
// into the holds too.
void traces_add_line(SpectrumTraces& t, const float* values, bool hold);
// A line's values into the holds alone.
void traces_hold(SpectrumTraces& t, const float* values);
// The holds start again with the next line held.
void traces_clear_holds(SpectrumTraces& t);
// The next K of the cycle 1, 4, 16, 64.
int32_t next_mean_length(int32_t k);
// A K the cycle has, or the default.
int32_t valid_mean_length(int32_t k);
// A row's column value per transform: value / transforms, in single precision.
inline float per_transform(float value, int32_t transforms) {
    return transforms > 1 ? float(double(value) / double(transforms)) : value;
}
// per_transform of count values in place.
void values_per_transform(float* values, int32_t count, int32_t transforms);
