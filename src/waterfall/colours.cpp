// From power to palette index through a logarithmic colour scale.
#include "waterfall/colours.h"

#include <cmath>
#include <cstring>
#include <limits>


const uint8_t colour_scale[23] = {
    0,
    36, 37, 38, 39, 40, 41, 42, 43, 44, 45,
    46, 47, 48, 49, 50, 51, 52, 53, 54, 55,
    15, 15,
};

static int level_of(double power) {
    float l = float(std::log10(power));
    double level = (double(l) - double(colours.colour_ref)) * double(colours.colour_gain);
    // Zero power gives -inf, a negative difference NaN: both the lowest level.
    if (!(level >= 0.0)) level = 0.0;
    if (level >= 23.0) level = 22.0;
    return int(level);
}

uint8_t colour_of(double power) { return colour_scale[level_of(power)]; }

// Non-negative doubles order as their bit patterns; +inf is the largest.
static double double_of(uint64_t bits) { return std::bit_cast<double>(bits); }
static uint64_t bits_of(double v) { return std::bit_cast<uint64_t>(v); }

// With a positive gain the level never falls as the power grows (log10,
// the rounding to float and the scaling are all monotonic), so each
// threshold is found by bisection over the bit patterns of 0 .. +inf.
// A level never reached has a NaN threshold, which no power reaches.
static void find_thresholds() {
    const uint64_t top = bits_of(std::numeric_limits<double>::infinity());
    for (int k = 1; k <= 22; k++) {
        double& t = colour_table.threshold[k - 1];
        if (level_of(double_of(top)) < k) {
            t = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        uint64_t lo = 0, hi = top;   // level(hi) >= k
        if (level_of(0.0) >= k) hi = 0;
        while (lo < hi) {
            uint64_t mid = lo + (hi - lo) / 2;
            if (level_of(double_of(mid)) >= k)
                hi = mid;
            else
                lo = mid + 1;
        }
        t = double_of(hi);
    }
}

uint8_t exact_colour(double power) {
    if (!colour_table.exact) return colour_of(power);
    int level = 0;
    for (double t : colour_table.threshold) level += power >= t;
    return colour_scale[level];
}

static float float_of(uint32_t bits) { return std::bit_cast<float>(bits); }

// A group of floats sharing their top 20 bits has one colour when the floats
// just outside it on both sides have the same colour: every double that
// rounds into the group lies between those two. Whatever rounds to a
// negative float, -0, -inf or a negative NaN is negative, -0 or NaN: the
// lowest level. Infinity, NaN and the largest floats go to exact_colour.
// The groups are walked upwards, the levels of the floats outside them
// rising with them, so each threshold is passed once.
static void fill_coarse() {
    uint8_t* coarse = colour_table.coarse;
    constexpr uint32_t groups = 1u << (32 - COARSE_SHIFT), positive = groups / 2;
    constexpr uint32_t infinite = 0x7f800000u >> COARSE_SHIFT;   // +inf and NaN from here
    if (!colour_table.exact) {
        std::memset(coarse, COARSE_MIXED, groups);
        return;
    }
    std::memset(coarse + positive, colour_scale[0], groups - positive);
    const double* t = colour_table.threshold;
    int below = 0, above = 0;   // thresholds the floats just outside the group reach
    for (uint32_t key = 0; key < infinite; key++) {
        uint32_t low = key << COARSE_SHIFT;
        // Only zero and positive doubles round to +0.
        double before = key == 0 ? 0.0 : double(float_of(low - 1));
        float after = float_of(low + (1u << COARSE_SHIFT));
        if (std::isinf(after)) {
            coarse[key] = COARSE_MIXED;
            continue;
        }
        while (below < 22 && before >= t[below]) below++;
        while (above < 22 && double(after) >= t[above]) above++;
        coarse[key] = colour_scale[below] == colour_scale[above] ? colour_scale[below] : COARSE_MIXED;
    }
    std::memset(coarse + infinite, COARSE_MIXED, positive - infinite);
}

void build_colour_table_for_colours() {
    colour_table.built_ref = colours.colour_ref;
    colour_table.built_gain = colours.colour_gain;
    colour_table.built = true;
    colour_table.exact = colours.colour_gain > 0.0f && std::isfinite(colours.colour_gain);
    if (colour_table.exact) find_thresholds();
    fill_coarse();
}

float initial_colour_ref(int32_t float_samples) {
    float ref = static_cast<float>(std::log10(2.0) + 1.0);
    if (float_samples == 1) ref += 4.5f;
    return ref;
}
