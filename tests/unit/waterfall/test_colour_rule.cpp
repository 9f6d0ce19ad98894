// The colour levels of the dB mapping and of the perceptual maps: by the
// formula and through the table, against the classic mapping they leave as
// it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "waterfall/colours.h"
#include "waterfall/view.h"

namespace {

ColourRule db_rule(float ref, float span, int32_t transforms, bool map = false) {
    ColourRule r;
    r.db = true;
    r.map = map;
    r.db_ref = ref;
    r.db_span = span;
    r.transforms = transforms;
    return r;
}

ColourRule classic_rule(float ref, float gain, bool map = false) {
    ColourRule r;
    r.map = map;
    r.ref = ref;
    r.gain = gain;
    return r;
}

// A row that holds twice the transforms holds twice the sum: its level in
// dB is the same, for every average the viewer can have.
TEST(ColourRule, DbLevelStaysWhenTheSumAndTheTransformsDouble) {
    struct Case {
        double per_transform;   // power of one transform
        float ref, span;
        int32_t level;          // its classic-step level, and ...
    } cases[] = {
        {100.0, 10.0f, 10.5f, 20},         // 20 dB: 10 dB over 21/10.5 levels per dB
        {1000.0, 10.0f, 30.0f, 14},        // 30 dB: 20 over 0.7 per dB
        {10.0, 10.0f, 10.5f, 0},           // at the reference
        {5.0, 10.0f, 10.5f, 0},            // below it
        {1e9, 10.0f, 10.5f, 22},           // far above: the top
        {0.0, 10.0f, 10.5f, 0},
        {-2.0, 10.0f, 10.5f, 0},           // a difference mode below zero
        {3.75837e5, 55.0f, 10.5f, 1},      // 55.75 dB, float samples
    };
    for (const Case& c : cases)
        for (int32_t t = 1; t <= 65536; t *= 2) {
            SCOPED_TRACE(testing::Message() << c.per_transform << " x " << t);
            EXPECT_EQ(rule_level(db_rule(c.ref, c.span, t), c.per_transform * t), c.level);
            int32_t map_level = rule_level(db_rule(c.ref, c.span, t, true), c.per_transform * t);
            EXPECT_EQ(map_level / MAP_LEVELS_PER_LEVEL, c.level > 20 ? 20 : c.level);
        }
}

// The classic mapping moves with the sum: the trouble the dB mapping ends.
TEST(ColourRule, ClassicLevelMovesWithTheSum) {
    const ColourRule r = classic_rule(1.30103f, 20.0f);
    EXPECT_EQ(rule_level(r, 40.0), 6);
    EXPECT_EQ(rule_level(r, 80.0), 12);
}

// A map's level is the classic level refined: the same power, divided by
// the map's levels per level, gives the classic level, up to the white.
TEST(ColourRule, MapLevelsRefineTheClassicOnes) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> exponent(-2.0, 6.0);
    const ColourRule rules[][2] = {
        {classic_rule(1.30103f, 20.0f), classic_rule(1.30103f, 20.0f, true)},
        {classic_rule(5.80103f, 15.0f), classic_rule(5.80103f, 15.0f, true)},
        {db_rule(10.0f, 10.5f, 2), db_rule(10.0f, 10.5f, 2, true)},
        {db_rule(55.0f, 40.0f, 8), db_rule(55.0f, 40.0f, 8, true)},
    };
    for (const auto& pair : rules)
        for (int i = 0; i < 20000; i++) {
            double p = std::pow(10.0, exponent(random));
            int32_t classic = rule_level(pair[0], p), map = rule_level(pair[1], p);
            ASSERT_GE(map, 0);
            ASSERT_LT(map, MAP_LEVELS);
            if (classic <= 20)
                ASSERT_EQ(map / MAP_LEVELS_PER_LEVEL, classic) << p;
            else
                ASSERT_EQ(map, MAP_LEVELS - 1) << p;
            ASSERT_EQ(rule_colour(pair[1], p), MAP_FIRST_ENTRY + map);
        }
}

// The table gives what the formula gives, for the dB mapping and the maps,
// at the thresholds, between them and at the ends.
TEST(ColourRule, TableGivesTheFormulasColours) {
    const ColourRule rules[] = {
        db_rule(10.0f, 10.5f, 2), db_rule(55.0f, 10.5f * 1.25f, 16), db_rule(-20.0f, 80.0f, 1),
        db_rule(10.0f, 10.5f, 4, true), classic_rule(1.30103f, 20.0f, true),
        classic_rule(5.80103f, 20.0f * 0.75f, true),
    };
    std::mt19937_64 random(5);
    for (const ColourRule& r : rules) {
        build_colour_table_for(r);
        std::vector<double> powers = {0.0, -0.0, -1.0, std::nan(""), INFINITY, -INFINITY, 1e-300, 1e300};
        for (double t : colour_table.threshold) {
            if (std::isnan(t)) continue;
            powers.insert(powers.end(), {t, std::nextafter(t, 0.0), std::nextafter(t, INFINITY),
                                         double(float(t)), double(std::nextafter(float(t), 0.0f))});
        }
        for (int i = 0; i < 200000; i++) {
            uint32_t bits = uint32_t(random());
            float f;
            std::memcpy(&f, &bits, sizeof f);
            powers.push_back(double(f));
        }
        int wrong = 0;
        for (double p : powers)
            if (table_colour(p) != rule_colour(r, p) && ++wrong < 5)
                ADD_FAILURE() << "power " << p << ": " << int(table_colour(p)) << " not "
                              << int(rule_colour(r, p));
        EXPECT_EQ(wrong, 0);
    }
    colour_table.built = false;
}

// With N and M off the rule is the classic one: the average and the dB
// values change nothing, and the table is the one built from colour_ref
// and colour_gain alone.
TEST(ColourRule, WithEverythingOffTheClassicRuleAlone) {
    colours = Colours{};
    view.average_length = 2;
    const ColourRule before = colour_rule();
    EXPECT_EQ(before, classic_rule(colours.colour_ref, colours.colour_gain));
    view.average_length = 64;
    colours.db_ref = -3.0f;
    colours.db_span = 99.0f;
    EXPECT_EQ(colour_rule(), before);
    colours.db_colour = true;
    EXPECT_NE(colour_rule(), before);
    colours = Colours{};
    view = View{};
}

} // namespace
