// From power to palette index through a logarithmic colour scale.
#include "waterfall/colours.h"

#include <cmath>

Colours colours;

const uint8_t colour_scale[23] = {
    0,
    36, 37, 38, 39, 40, 41, 42, 43, 44, 45,
    46, 47, 48, 49, 50, 51, 52, 53, 54, 55,
    15, 15,
};

uint8_t colour_of(double power) {
    float l = float(std::log10(power));
    double level = (double(l) - double(colours.colour_ref)) * double(colours.colour_gain);
    // Zero power gives -inf, a negative difference NaN: both the lowest level.
    if (!(level >= 0.0)) level = 0.0;
    if (level >= 23.0) level = 22.0;
    return colour_scale[int(level)];
}

float initial_colour_ref(int32_t float_samples) {
    float ref = static_cast<float>(std::log10(2.0) + 1.0);
    if (float_samples == 1) ref += 4.5f;
    return ref;
}
