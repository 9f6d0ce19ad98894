// From power to palette index.
#pragma once
#include <cstdint>

// Worker thread only.
struct Colours {
    float colour_ref = 1.30103f;   // decades of power
    float colour_gain = 20.0f;     // colour levels per decade
};

extern Colours colours;
extern const uint8_t colour_scale[23];

uint8_t colour_of(double power);
