// From power to palette index through a logarithmic colour scale.
#include "waterfall/colours.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "waterfall/view.h"

const uint8_t colour_scale[23] = {
    0,
    36, 37, 38, 39, 40, 41, 42, 43, 44, 45,
    46, 47, 48, 49, 50, 51, 52, 53, 54, 55,
    15, 15,
};

float power_db(double value_per_transform) { return float(10.0 * std::log10(value_per_transform)); }

bool db_colour_on() { return colours.db_colour; }

ColourRule colour_rule() {
    ColourRule r;
    r.map = colours.colour_map != COLOUR_MAP_CLASSIC;
    r.db = colours.db_colour;
    if (r.db) {
        r.db_ref = colours.db_ref;
        r.db_span = colours.db_span;
        r.transforms = view.average_length > 0 ? view.average_length : 1;
    } else {
        r.ref = colours.colour_ref;
        r.gain = colours.colour_gain;
    }
    return r;
}

int32_t rule_levels(const ColourRule& r) { return r.map ? MAP_LEVELS : 23; }

// Scaled by a power of two for the maps, exactly: a map's level divided by
// MAP_LEVELS_PER_LEVEL is the classic level of the same power.
int32_t rule_level(const ColourRule& r, double power) {
    double level;
    if (!r.db) {
        float l = float(std::log10(power));
        level = (double(l) - double(r.ref)) * double(r.gain);
    } else {
        float d = power_db(power / double(r.transforms));
        level = (double(d) - double(r.db_ref)) * (21.0 / double(r.db_span));
    }
    if (r.map) level *= MAP_LEVELS_PER_LEVEL;
    const int32_t levels = rule_levels(r);
    // Zero power gives -inf, a negative difference NaN: both the lowest level.
    if (!(level >= 0.0)) level = 0.0;
    if (level >= double(levels)) level = double(levels - 1);
    return int32_t(level);
}

static uint8_t index_of(const ColourRule& r, int32_t level) {
    return r.map ? uint8_t(MAP_FIRST_ENTRY + level) : colour_scale[level];
}

uint8_t rule_colour(const ColourRule& r, double power) { return index_of(r, rule_level(r, power)); }

uint8_t colour_of(double power) {
    ColourRule r;
    r.ref = colours.colour_ref;
    r.gain = colours.colour_gain;
    return rule_colour(r, power);
}

// Non-negative doubles order as their bit patterns; +inf is the largest.
static double double_of(uint64_t bits) { return std::bit_cast<double>(bits); }
static uint64_t bits_of(double v) { return std::bit_cast<uint64_t>(v); }

// With a positive scale the level never falls as the power grows (log10,
// the division, the roundings to float and the scaling are all monotonic),
// so each threshold is found by bisection over the bit patterns of
// 0 .. +inf. A level never reached has a NaN threshold, which no power reaches.
static void find_thresholds(const ColourRule& r) {
    const uint64_t top = bits_of(std::numeric_limits<double>::infinity());
    for (double& t : colour_table.threshold) t = std::numeric_limits<double>::quiet_NaN();
    for (int32_t k = 1; k < colour_table.levels; k++) {
        double& t = colour_table.threshold[k - 1];
        if (rule_level(r, double_of(top)) < k) continue;
        uint64_t lo = 0, hi = top;   // level(hi) >= k
        if (rule_level(r, 0.0) >= k) hi = 0;
        while (lo < hi) {
            uint64_t mid = lo + (hi - lo) / 2;
            if (rule_level(r, double_of(mid)) >= k)
                hi = mid;
            else
                lo = mid + 1;
        }
        t = double_of(hi);
    }
}

uint8_t exact_colour(double power) {
    const ColourTable& c = colour_table;
    if (!c.exact) return rule_colour(c.built_for, power);
    if (c.levels == 23) {
        int level = 0;
        for (int k = 0; k < 22; k++) level += power >= c.threshold[k];
        return c.index_of_level[level];
    }
    // The thresholds reached form a rising prefix; a NaN power reaches none.
    const double* end = c.threshold + (c.levels - 1);
    const double* reached = std::find_if(c.threshold, end, [](double t) { return std::isnan(t); });
    int32_t level = int32_t(std::partition_point(c.threshold, reached, [power](double t) { return power >= t; }) -
                            c.threshold);
    return c.index_of_level[level];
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
    const uint8_t* index = colour_table.index_of_level;
    constexpr uint32_t groups = 1u << (32 - COARSE_SHIFT), positive = groups / 2;
    constexpr uint32_t infinite = 0x7f800000u >> COARSE_SHIFT;   // +inf and NaN from here
    if (!colour_table.exact) {
        std::memset(coarse, COARSE_MIXED, groups);
        return;
    }
    std::memset(coarse + positive, index[0], groups - positive);
    const double* t = colour_table.threshold;
    const int32_t n = colour_table.levels - 1;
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
        while (below < n && before >= t[below]) below++;
        while (above < n && double(after) >= t[above]) above++;
        coarse[key] = index[below] == index[above] ? index[below] : COARSE_MIXED;
    }
    std::memset(coarse + infinite, COARSE_MIXED, positive - infinite);
}

void build_colour_table_for(const ColourRule& r) {
    ColourTable& c = colour_table;
    c.built_for = r;
    c.built_ref = r.ref;
    c.built_gain = r.gain;
    c.built = true;
    c.levels = rule_levels(r);
    for (int32_t level = 0; level < c.levels; level++) c.index_of_level[level] = index_of(r, level);
    const float scale = r.db ? r.db_span : r.gain;
    c.exact = scale > 0.0f && std::isfinite(scale) && (!r.db || r.transforms > 0);
    if (c.exact) find_thresholds(r);
    fill_coarse();
}

float initial_colour_ref(int32_t float_samples) {
    float ref = static_cast<float>(std::log10(2.0) + 1.0);
    if (float_samples == 1) ref += 4.5f;
    return ref;
}

float initial_db_ref(int32_t float_samples) { return float_samples == 1 ? 55.0f : 10.0f; }
