#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "waterfall/colours.h"

namespace {

TEST(Colours, PowerToPaletteIndex) {
    colours = Colours{};
    struct { double power; int index; } cases[] = {
        {20, 0},       // log10 20 = the reference: level 0
        {40, 41},      // 0.301 decade above: level 6
        {150, 52},     // level 17
        {400, 15},     // level 26: white
        {1e30, 15},
        {0, 0},        // log10 0 = -inf
        {-3, 0},       // a difference mode gone below zero: NaN
        {-0.0, 0},
        {1, 0},        // below the reference
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (auto& c : cases) EXPECT_EQ(colour_of(c.power), c.index) << c.power;
}

TEST(Colours, LevelsFollowReferenceAndGain) {
    colours.colour_ref = 0.0f;
    colours.colour_gain = 1.0f;
    // level = log10(power): 10^k gives level k, up to 22.
    for (int k = 0; k <= 22; k++) EXPECT_EQ(colour_of(std::pow(10.0, k + 0.5)), colour_scale[k]) << k;
    EXPECT_EQ(colour_of(1e25), 15);
    colours.colour_gain = 2.0f;
    EXPECT_EQ(colour_of(std::pow(10.0, 5.25)), colour_scale[10]);
    colours = Colours{};
    EXPECT_EQ(colour_scale[0], 0);
    EXPECT_EQ(colour_scale[1], 36);
    EXPECT_EQ(colour_scale[20], 55);
    EXPECT_EQ(colour_scale[21], 15);
    EXPECT_EQ(colour_scale[22], 15);
}

}  // namespace
