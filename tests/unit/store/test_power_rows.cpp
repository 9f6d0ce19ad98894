#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "store/power_rows.h"
#include "viewer/viewer.h"

namespace {

struct PowerRowsTest : ::testing::Test {
    void SetUp() override { fresh_viewer(); }
    void TearDown() override { fresh_viewer(); }
};

// Stored values of bin i: total, lin0, lin30, lin60, circular.
std::vector<float> stored(int32_t i) {
    return std::vector<float>(power_rows.xypowers + 5 * i, power_rows.xypowers + 5 * i + 5);
}

std::vector<double> modes(int32_t i) {
    std::vector<double> v;
    for (int m = 0; m < 9; m++) {
        power_rows.pol_mode = m;
        v.push_back(bin_value(i));
    }
    power_rows.pol_mode = 6;
    return v;
}

TEST_F(PowerRowsTest, OneChannelSumsSquaredMagnitudes) {
    ASSERT_TRUE(allocate_power_rows(3, 2, 1, 1));
    EXPECT_EQ(power_rows.power_ring_size, 6);
    const float t[4] = {3, 4, -1.5f, 0.5f};
    add_powers(t, 2, true);
    EXPECT_EQ(power_rows.powers[2], 25.0f);
    EXPECT_EQ(power_rows.powers[3], 2.5f);
    add_powers(t, 2, false);
    EXPECT_EQ(power_rows.powers[2], 50.0f);
    EXPECT_EQ(power_rows.powers[3], 5.0f);
    // first replaces whatever the row held; the other rows are untouched.
    add_powers(t, 2, true);
    EXPECT_EQ(power_rows.powers[2], 25.0f);
    EXPECT_EQ(power_rows.powers[0], 0.0f);
    EXPECT_EQ(power_rows.powers[4], 0.0f);
    // Every mode shows the same with one channel.
    for (double v : modes(2)) EXPECT_EQ(v, 25.0);
}

TEST_F(PowerRowsTest, Int16SamplesConvertExactly) {
    // (-32768)^2 * 2 = 2^31 does not fit a 32-bit int.
    ASSERT_TRUE(allocate_power_rows(1, 2, 1, 0));
    const int16_t t[4] = {3, 4, -32768, -32768};
    add_powers(t, 0, true);
    EXPECT_EQ(power_rows.powers[0], 25.0f);
    EXPECT_EQ(power_rows.powers[1], 2147483648.0f);

    fresh_viewer();
    ASSERT_TRUE(allocate_power_rows(1, 1, 2, 0));
    const int16_t x[4] = {-32768, -32768, -32768, -32768};
    add_powers(x, 0, true);
    auto s = stored(0);
    EXPECT_EQ(s[0], 4294967296.0f);  // total
    EXPECT_EQ(s[1], 2147483648.0f);  // lin0
    EXPECT_EQ(s[4], 2147483648.0f);  // circular: (a + d)^2 / 2, b - c = 0
}

struct TwoChannelCase {
    float a, b, c, d;
    float values[5];   // total, lin0, lin30, lin60, circular
    double modes[9];   // LIN 0 .. TOTAL
};

TEST_F(PowerRowsTest, TwoChannelValuesAndTheNineModes) {
    const double h = 1.8660254037844386;  // 1 + sqrt(3)/2
    const TwoChannelCase cases[] = {
        {1, 0, 0, 0, {1, 1, 0.75f, 0.25f, 0.5f}, {1, 0.75, 0.25, 0, 0.25, 0.75, 0.5, 0.5, 1}},
        {0, 0, 0, 1, {1, 0, 0.25f, 0.75f, 0.5f}, {0, 0.25, 0.75, 1, 0.75, 0.25, 0.5, 0.5, 1}},
        {1, 0, 0, 1, {2, 1, float(h), float(h), 2}, {1, h, h, 1, 2 - h, 2 - h, 2, 0, 2}},
        {1, 0, 1, 0, {2, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 2}},
        {0, 1, 0, 0, {1, 1, 0.75f, 0.25f, 0.5f}, {1, 0.75, 0.25, 0, 0.25, 0.75, 0.5, 0.5, 1}},
    };
    ASSERT_TRUE(allocate_power_rows(2, 1, 2, 1));
    for (const TwoChannelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "," << c.b << "," << c.c << "," << c.d);
        const float t[4] = {c.a, c.b, c.c, c.d};
        add_powers(t, 1, true);
        auto s = stored(1);
        for (int j = 0; j < 5; j++) EXPECT_NEAR(s[j], c.values[j], 1e-6) << "value " << j;
        auto m = modes(1);
        for (int j = 0; j < 9; j++) EXPECT_NEAR(m[j], c.modes[j], 1e-6) << pol_mode_names[j];

        // A second transform adds into all five places.
        add_powers(t, 1, false);
        auto twice = stored(1);
        for (int j = 0; j < 5; j++) EXPECT_EQ(twice[j], 2 * s[j]) << "value " << j;
    }
    EXPECT_STREQ(pol_mode_names[6], "C LEFT");
    EXPECT_STREQ(pol_mode_names[8], "TOTAL");
}

TEST_F(PowerRowsTest, DifferenceModesAreNotRounded) {
    // total - lin0 in double: 1e8 - 1 has no float of its own.
    ASSERT_TRUE(allocate_power_rows(1, 1, 2, 1));
    power_rows.xypowers[0] = 1e8f;  // total
    power_rows.xypowers[1] = 1.0f;  // lin0
    power_rows.pol_mode = 3;
    EXPECT_EQ(bin_value(0), 99999999.0);
    power_rows.xypowers[0] = 1.0f;
    power_rows.xypowers[4] = 1.0000001f;
    power_rows.pol_mode = 7;
    EXPECT_LT(bin_value(0), 0.0);  // slightly negative, returned as it is
}

// The sums in blocks of bins, and four bins at a time in AVX registers where
// the processor has them, are bit for bit those of one bin at a time: N not
// a multiple of the block nor of four, both sample types, first and added,
// the extreme samples among them.
TEST_F(PowerRowsTest, BlockSumsAreThoseOfEachBin) {
    const int32_t n = 203;
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 1000.0f);
    for (int float_samples = 0; float_samples <= 1; float_samples++) {
        std::vector<float> f(size_t(n) * 4 * 3);
        std::vector<int16_t> i16(f.size());
        for (size_t k = 0; k < f.size(); k++) {
            i16[k] = int16_t(int(noise(random)) % 32767);
            // Magnitudes far apart, so that the sums round and their order shows.
            f[k] = std::ldexp(noise(random), int(random() % 61) - 30);
        }
        const int16_t extremes16[] = {-32768, 32767, -32768, -32768, 32767, 32767, -1, 1};
        const float extremes[] = {3.0e38f, -3.0e38f, 1.0e-45f, -1.0e-40f, 1.0e19f, -1.0e19f, 0.0f, -0.0f};
        for (size_t k = 0; k < 8; k++) {
            i16[40 + k] = extremes16[k];
            f[40 + k] = extremes[k];
        }
        auto transform = [&](int pass, int32_t bin) -> const void* {
            size_t at = (size_t(pass) * n + size_t(bin)) * 4;
            return float_samples ? static_cast<const void*>(&f[at]) : static_cast<const void*>(&i16[at]);
        };
        // One bin at a time, in rows of one bin.
        std::vector<float> want(size_t(n) * 5);
        ASSERT_TRUE(allocate_power_rows(1, 1, 2, float_samples));
        power_rows.wide_sums = 0;
        for (int32_t k = 0; k < n; k++) {
            for (int pass = 0; pass < 3; pass++) add_powers(transform(pass, k), 0, pass == 0);
            std::memcpy(&want[size_t(k) * 5], power_rows.xypowers, 5 * sizeof(float));
        }
        for (int wide = 0; wide <= wide_power_sums_supported(); wide++) {
            ASSERT_TRUE(allocate_power_rows(2, n, 2, float_samples));
            power_rows.wide_sums = wide;
            for (int pass = 0; pass < 3; pass++) add_powers(transform(pass, 0), n, pass == 0);
            EXPECT_EQ(0, std::memcmp(power_rows.xypowers + size_t(n) * 5, want.data(), want.size() * sizeof(float)))
                << "float samples " << float_samples << ", AVX2 " << wide;
        }
    }
}

TEST_F(PowerRowsTest, HalveCopyAndMergeRows) {
    ASSERT_TRUE(allocate_power_rows(4, 2, 2, 1));
    const float t[8] = {1, 2, 3, 4, -2, 0.5f, 1, 3};
    add_powers(t, 2, true);  // row 1
    add_powers(t, 4, true);  // row 2
    add_powers(t, 4, false);
    std::vector<float> one(power_rows.xypowers + 10, power_rows.xypowers + 20);

    halve_row(0, 4);  // row 0 = row 2 / 2 = row 1
    EXPECT_EQ(std::vector<float>(power_rows.xypowers, power_rows.xypowers + 10), one);
    merge_rows(6, 0, 2);  // row 3 = row 0 + row 1
    for (int j = 0; j < 10; j++) EXPECT_EQ(power_rows.xypowers[30 + j], 2 * one[j]) << j;
    copy_row(0, 6);
    for (int j = 0; j < 10; j++) EXPECT_EQ(power_rows.xypowers[j], 2 * one[j]) << j;

    fresh_viewer();
    ASSERT_TRUE(allocate_power_rows(3, 2, 1, 1));
    power_rows.powers[0] = 3;
    power_rows.powers[1] = 5;
    halve_row(2, 0);
    EXPECT_EQ(power_rows.powers[2], 1.5f);
    EXPECT_EQ(power_rows.powers[3], 2.5f);
    merge_rows(4, 0, 2);
    EXPECT_EQ(power_rows.powers[4], 4.5f);
    EXPECT_EQ(power_rows.powers[5], 7.5f);
}

TEST_F(PowerRowsTest, RingArithmetic) {
    ASSERT_TRUE(allocate_power_rows(5, 4, 1, 1));  // R = 20
    struct { int32_t position, count, back, forward; } moves[] = {
        {0, 1, 16, 4}, {16, 1, 12, 0}, {4, 7, 16, 12}, {8, 0, 8, 8}, {12, 5, 12, 12},
        {0, 1000000000, 0, 0},
    };
    for (auto& m : moves) {
        EXPECT_EQ(row_back(m.position, m.count), m.back) << m.position << " - " << m.count;
        EXPECT_EQ(row_forward(m.position, m.count), m.forward) << m.position << " + " << m.count;
    }
    EXPECT_EQ(rows_between(0, 16), 1);
    EXPECT_EQ(rows_between(4, 8), 4);
    EXPECT_EQ(rows_between(8, 8), 0);
    EXPECT_EQ(rows_between(16, 0), 4);
}

TEST_F(PowerRowsTest, RingsBeyond32BitsAreRefused) {
    // (2 * 65536 + 1) rows of 32768 bins: more bins than an int32 offset reaches.
    EXPECT_FALSE(allocate_power_rows(2 * 65536 + 1, 32768, 2, 1));
    EXPECT_EQ(power_rows.xypowers, nullptr);
    EXPECT_EQ(power_rows.powers, nullptr);
    EXPECT_FALSE(allocate_power_rows(0, 1024, 1, 1));
    // A normal ring of five floats per bin.
    ASSERT_TRUE(allocate_power_rows(97, 1024, 2, 0));
    EXPECT_EQ(power_rows.power_ring_size, 97 * 1024);
    EXPECT_NE(power_rows.xypowers, nullptr);
    EXPECT_EQ(power_rows.powers, nullptr);
    power_rows.xypowers[5 * 97 * 1024 - 1] = 1.0f;  // last value (ASan checks the size)
}

}  // namespace
