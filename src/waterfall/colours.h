// From power to palette index.
#pragma once
#include <bit>
#include <cstdint>

#include "waterfall/colour_maps.h"

// Worker thread only.
struct Colours {
    float colour_ref = 1.30103f;   // decades of power
    float colour_gain = 20.0f;     // colour levels per decade
    // N: a pixel's colour from its power per transform in dB, against a
    // reference and a span of its own, so that the average length leaves
    // it alone; colour_ref and colour_gain stay as they were.
    bool db_colour = false;
    float db_ref = 10.0f;          // dB per transform at the lowest colour
    float db_span = 10.5f;         // dB from there to the highest
    int32_t colour_map = COLOUR_MAP_CLASSIC;   // M
};

extern Colours& colours;
extern const uint8_t colour_scale[23];

// The one dB formula: 10 log10 of a power per transform.
float power_db(double value_per_transform);
bool db_colour_on();

// The first colour reference for a stream of float (1) or 16-bit (0) samples.
float initial_colour_ref(int32_t float_samples);
// The first dB reference: that colour reference at the first average of
// two transforms, per transform (10 dB, 55 dB for float samples).
float initial_db_ref(int32_t float_samples);

// Everything the colour of a power depends on. The classic mapping: level
// (log10(power) - ref) x gain, 0 .. 22, through colour_scale. In dB: the
// same 21 steps over db_span from db_ref, of power_db(power / transforms).
// With a perceptual map each step has MAP_LEVELS_PER_LEVEL levels of the
// map's own entries. Only the fields the mapping uses are set, so that a
// change of the others changes nothing.
struct ColourRule {
    bool db = false;
    bool map = false;
    float ref = 0, gain = 0;
    float db_ref = 0, db_span = 0;
    int32_t transforms = 0;
    bool operator==(const ColourRule&) const = default;
};

// The rule of colours and the average length now.
ColourRule colour_rule();
// Levels of a rule: 23 classic, MAP_LEVELS with a map.
int32_t rule_levels(const ColourRule& r);
// The level of a power under a rule, by the formula; and its palette index.
int32_t rule_level(const ColourRule& r, double power);
uint8_t rule_colour(const ColourRule& r, double power);
// The classic rule's colour with colour_ref and colour_gain.
uint8_t colour_of(double power);

// The same colours without a logarithm per pixel. threshold[k - 1] is the
// smallest power whose level is at least k, found by bisection on the
// rule's level itself, so the count of thresholds a power reaches is its
// level. coarse[] gives the colour straight from the top 20 bits of the
// power as a float (sign, exponent and 1/2048 of an octave) wherever every
// power rounding there has one colour: all but the few groups a threshold
// falls in. Owned by the worker; rebuilt whenever the rule differs from the
// one it was built for.
inline constexpr int32_t MAX_LEVELS = MAP_LEVELS;
struct ColourTable {
    ColourRule built_for;
    float built_ref = 0.0f;
    float built_gain = 0.0f;
    bool built = false;
    bool exact = false;        // false: the scale is not positive, the formula per pixel
    int32_t levels = 23;
    double threshold[MAX_LEVELS - 1] = {};   // NaN past the levels reached
    uint8_t index_of_level[MAX_LEVELS] = {};
    uint8_t coarse[1 << 20] = {};
};

inline constexpr int COARSE_SHIFT = 12;   // float bits to coarse[] index

extern ColourTable& colour_table;

inline constexpr uint8_t COARSE_MIXED = 255;   // no palette index a level has

void build_colour_table_for(const ColourRule& r);
uint8_t exact_colour(double power);

inline void update_colour_table(const ColourRule& r) {
    if (!colour_table.built || !(colour_table.built_for == r)) [[unlikely]] build_colour_table_for(r);
}
inline void update_colour_table() { update_colour_table(colour_rule()); }

// Caller has run update_colour_table() since the last change of colours.
inline uint8_t table_colour(double power) {
    float f = float(power);
    uint32_t bits = std::bit_cast<uint32_t>(f);
    uint8_t c = colour_table.coarse[bits >> COARSE_SHIFT];
    if (c != COARSE_MIXED) [[likely]] return c;
    return exact_colour(power);
}
