#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "waterfall/colour_span.h"
#include "waterfall/colours.h"

namespace {

// Floats of every kind: random bit patterns (negatives, NaNs, infinities,
// subnormals among them) and the floats a few steps around each threshold.
std::vector<float> powers_of_every_kind() {
    std::vector<float> v;
    std::mt19937 random(7);
    for (int i = 0; i < 3000; i++) v.push_back(std::bit_cast<float>(uint32_t(random())));
    for (float f : {0.0f, -0.0f, INFINITY, -INFINITY, NAN, 1e-45f, 3.4e38f}) v.push_back(f);
    for (double t : colour_table.threshold) {
        if (std::isnan(t)) continue;
        uint32_t bits = std::bit_cast<uint32_t>(float(t));
        for (int d = -3; d <= 3; d++) v.push_back(std::bit_cast<float>(bits + uint32_t(d)));
    }
    return v;
}

// Each colour as the table gives it, a mixed one as the exact path does,
// from every start and length of a span (the blocks and their tails).
TEST(ColourSpan, GivesTheTablesColours) {
    struct { float ref, gain; } settings[] = {{1.30103f, 20.0f}, {5.80103f, 20.0f}, {-2.0f, 7.3f}, {1.0f, -4.0f}};
    for (auto& c : settings) {
        colours.colour_ref = c.ref;
        colours.colour_gain = c.gain;
        update_colour_table();
        std::vector<float> v = powers_of_every_kind();
        std::vector<uint8_t> out(v.size());
        for (size_t start : {size_t(0), size_t(1), size_t(13)})
            for (size_t n : {v.size() - start, size_t(31), size_t(32), size_t(33), size_t(0)}) {
                bool any = coarse_colours(v.data() + start, out.data(), int32_t(n));
                bool mixed = false;
                for (size_t i = 0; i < n; i++) {
                    float f = v[start + i];
                    uint8_t want = colour_table.coarse[std::bit_cast<uint32_t>(f) >> COARSE_SHIFT];
                    ASSERT_EQ(out[i], want) << c.ref << " " << c.gain << " " << f;
                    mixed |= want == COARSE_MIXED;
                    if (want == COARSE_MIXED) out[i] = exact_colour(f);
                    ASSERT_EQ(out[i], colour_of(f)) << f;
                }
                EXPECT_EQ(any, mixed) << n;
            }
    }
    colours = Colours{};
}

}  // namespace
