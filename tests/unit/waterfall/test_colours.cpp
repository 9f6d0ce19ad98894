#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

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

double from_bits(uint64_t b) { double d; std::memcpy(&d, &b, sizeof d); return d; }
float from_bits32(uint32_t b) { float f; std::memcpy(&f, &b, sizeof f); return f; }

// Powers where a table most likely errs: zero, negatives, NaN, infinities,
// denormals, both sides of every threshold, every group of the coarse table
// at its ends, and random float and double bit patterns.
std::vector<double> hard_powers(std::mt19937_64& random) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v = {0.0, -0.0, -1.0, -inf, inf, std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::denorm_min(),
                             double(std::numeric_limits<float>::denorm_min()),
                             std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                             double(std::numeric_limits<float>::max()), 1e-320, 1e-40, 1e300};
    for (double t : colour_table.threshold) {
        if (std::isnan(t)) continue;
        double d = t;
        float f = float(t);
        for (int i = 0; i < 64; i++) {
            v.push_back(d);
            v.push_back(-d);
            v.push_back(f);
            d = std::nextafter(d, 0.0);
            f = std::nextafter(f, 0.0f);
        }
        d = t;
        f = float(t);
        for (int i = 0; i < 64; i++) {
            d = std::nextafter(d, inf);
            f = std::nextafter(f, std::numeric_limits<float>::infinity());
            v.push_back(d);
            v.push_back(f);
        }
    }
    for (uint32_t key = 0; key < 65536; key++) {
        v.push_back(from_bits32(key << 16));
        v.push_back(from_bits32((key << 16) | 0xffff));
        v.push_back(from_bits32((key << 16) | uint32_t(random() & 0xffff)));
    }
    for (int i = 0; i < 100000; i++) {
        v.push_back(from_bits32(uint32_t(random())));
        v.push_back(from_bits(random()));
        // Differences of two powers near each other, as the polarization modes give.
        double a = from_bits32(uint32_t(random()) & 0x7fffffff);
        v.push_back(a - double(float(a * (1.0 + double(int32_t(random() % 2001) - 1000) * 1e-7))));
    }
    return v;
}

TEST(Colours, TableGivesTheColourOfTheFormula) {
    const float inf = std::numeric_limits<float>::infinity();
    struct { float ref, gain; } settings[] = {
        {1.30103f, 20.0f},             // int16 samples
        {1.30103f + 4.5f, 20.0f},      // float samples
        {0.0f, 1.0f},
        {-50.0f, 20.0f},               // denormals reach the ramp
        {3.0f, 20.0f * 0.75f * 0.75f * 0.75f},
        {-0.7f, 1e-30f},
        {2.0f, 1e30f},
        {-inf, 20.0f}, {inf, 20.0f}, {std::nanf(""), 20.0f},
        {1.0f, 0.0f}, {1.0f, -20.0f}, {1.0f, inf},   // no positive gain: the formula itself
    };
    std::mt19937_64 random(9);
    for (auto& s : settings) {
        colours.colour_ref = s.ref;
        colours.colour_gain = s.gain;
        update_colour_table();
        EXPECT_EQ(colour_table.built_gain, s.gain);
        int wrong = 0;
        for (double p : hard_powers(random)) {
            uint8_t want = colour_of(p);
            if (table_colour(p) != want || exact_colour(p) != want) {
                if (++wrong < 5)
                    ADD_FAILURE() << "ref " << s.ref << " gain " << s.gain << " power " << p
                                  << ": " << int(table_colour(p)) << " not " << int(want);
            }
        }
        EXPECT_EQ(wrong, 0) << s.ref << " " << s.gain;
    }
    colours = Colours{};
}

// Both ends of every group of the coarse table and the floats just outside
// them, for the references the viewer starts with and a few gains.
TEST(Colours, EveryGroupOfTheTableAtItsEnds) {
    struct { float ref, gain; } settings[] = {
        {1.30103f, 20.0f}, {1.30103f + 4.5f, 20.0f}, {1.30103f, 20.0f * 1.25f * 1.25f * 1.25f},
        {1.30103f + 4.5f, 20.0f * 0.8f}};
    for (auto& s : settings) {
        colours.colour_ref = s.ref;
        colours.colour_gain = s.gain;
        update_colour_table();
        int wrong = 0;
        for (uint32_t key = 0; key < (1u << (32 - COARSE_SHIFT)); key++) {
            uint32_t low = key << COARSE_SHIFT, high = low | ((1u << COARSE_SHIFT) - 1);
            for (uint32_t bits : {low, high, low - 1, high + 1}) {
                float f = from_bits32(bits);
                uint8_t want = colour_of(double(f));
                if (table_colour(double(f)) != want && ++wrong < 5)
                    ADD_FAILURE() << "ref " << s.ref << " gain " << s.gain << " bits " << bits;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    colours = Colours{};
}

TEST(Colours, TableFollowsEveryChange) {
    colours = Colours{};
    colours.colour_ref = 0.0f;
    colours.colour_gain = 1.0f;
    update_colour_table();
    EXPECT_EQ(table_colour(std::pow(10.0, 5.5)), colour_scale[5]);
    colours.colour_gain = 2.0f;   // 5.5 decades: level 11
    update_colour_table();
    EXPECT_EQ(table_colour(std::pow(10.0, 5.5)), colour_scale[11]);
    colours.colour_ref = 1.0f;    // level 9
    update_colour_table();
    EXPECT_EQ(table_colour(std::pow(10.0, 5.5)), colour_scale[9]);
    colours = Colours{};
}

}  // namespace
