// From power to palette index.
#pragma once
#include <bit>
#include <cstdint>

// Worker thread only.
struct Colours {
    float colour_ref = 1.30103f;   // decades of power
    float colour_gain = 20.0f;     // colour levels per decade
};

extern Colours& colours;
extern const uint8_t colour_scale[23];

uint8_t colour_of(double power);
// The first colour reference for a stream of float (1) or 16-bit (0) samples.
float initial_colour_ref(int32_t float_samples);

// The same colours without a logarithm per pixel. threshold[k - 1] is the
// smallest power whose level is at least k, found by bisection on colour_of
// itself, so the count of thresholds a power reaches is its level. coarse[]
// gives the colour straight from the top 20 bits of the power as a float
// (sign, exponent and 1/2048 of an octave) wherever every power rounding
// there has one colour: all but the few groups a threshold falls in. Owned
// by the worker; rebuilt whenever colour_ref or colour_gain differ from
// those it was built for.
struct ColourTable {
    float built_ref = 0.0f;
    float built_gain = 0.0f;
    bool built = false;
    bool exact = false;        // false: the gain is not positive, colour_of per pixel
    double threshold[22] = {};
    uint8_t coarse[1 << 20] = {};
};

inline constexpr int COARSE_SHIFT = 12;   // float bits to coarse[] index

extern ColourTable& colour_table;

inline constexpr uint8_t COARSE_MIXED = 255;   // no palette index used by the ramp

void build_colour_table_for_colours();
uint8_t exact_colour(double power);

inline void update_colour_table() {
    if (!colour_table.built || colour_table.built_ref != colours.colour_ref ||
        colour_table.built_gain != colours.colour_gain)
        build_colour_table_for_colours();
}

// Caller has run update_colour_table() since the last change of colours.
inline uint8_t table_colour(double power) {
    float f = float(power);
    uint32_t bits = std::bit_cast<uint32_t>(f);
    uint8_t c = colour_table.coarse[bits >> COARSE_SHIFT];
    if (c != COARSE_MIXED) [[likely]] return c;
    return exact_colour(power);
}
