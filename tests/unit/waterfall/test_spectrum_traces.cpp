// The spectrum plot's trace arithmetic: holds, the running mean against
// the mean taken directly, and values per transform.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "waterfall/colours.h"
#include "waterfall/spectrum_plot.h"
#include "waterfall/spectrum_traces.h"

TEST(SpectrumTraces, HoldsKeepTheExtremesUntilCleared) {
    SpectrumTraces t;
    traces_restart(t, 3, 4);
    const float nan = std::nanf("");
    const float lines[][3] = {{5, 1, 0}, {2, 7, -3}, {9, nan, 1}, {1, 2, 3}};
    for (const auto& line : lines) traces_add_line(t, line, true);
    EXPECT_EQ(t.peak, (std::vector<float>{9, 7, 3}));
    EXPECT_EQ(t.minimum, (std::vector<float>{1, 1, -3}));   // a NaN leaves a hold as it was
    EXPECT_EQ(t.held_lines, 4);
    // A line not held (a redraw's older lines) leaves them.
    const float big[3] = {100, 100, -100};
    traces_add_line(t, big, false);
    EXPECT_EQ(t.peak, (std::vector<float>{9, 7, 3}));
    traces_clear_holds(t);
    const float next[3] = {4, 4, 4};
    traces_add_line(t, next, true);
    EXPECT_EQ(t.peak, (std::vector<float>{4, 4, 4}));
    EXPECT_EQ(t.minimum, (std::vector<float>{4, 4, 4}));
    EXPECT_EQ(t.held_lines, 1);
    // A restart at the same width keeps the holds; another width drops them.
    traces_restart(t, 3, 16);
    EXPECT_TRUE(t.holds_valid);
    traces_restart(t, 2, 16);
    EXPECT_FALSE(t.holds_valid);
}

// The mean after every line is the mean of the last K lines taken
// directly; a strong burst leaves nothing behind once K lines have passed.
TEST(SpectrumTraces, RunningMeanIsTheMeanOfTheLastKLines) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> decade(-3, 6);
    for (int32_t k : MEAN_LENGTHS) {
        SCOPED_TRACE(k);
        const int32_t width = 5, count = 400;
        std::vector<std::vector<float>> lines;
        for (int i = 0; i < count; i++) {
            std::vector<float> line(width);
            for (float& v : line) v = float(std::pow(10.0, decade(random)));
            if (i >= 100 && i < 110) line[2] = 1e30f;   // a burst
            if (i >= 300) line[2] = 0.0f;              // then silence
            lines.push_back(line);
        }
        SpectrumTraces t;
        traces_restart(t, width, k);
        for (int i = 0; i < count; i++) {
            traces_add_line(t, lines[size_t(i)].data(), true);
            const int first = i + 1 - k > 0 ? i + 1 - k : 0;
            for (int x = 0; x < width; x++) {
                double sum = 0;
                for (int j = first; j <= i; j++) sum += lines[size_t(j)][size_t(x)];
                const float direct = float(sum / (i - first + 1));
                ASSERT_NEAR(t.mean[size_t(x)], direct, 1e-5 * direct) << "line " << i << " column " << x;
            }
        }
        EXPECT_EQ(t.mean[2], 0.0f);   // no rounding of the burst left over
        EXPECT_EQ(t.count, k);
    }
}

TEST(SpectrumTraces, TheCycleOfK) {
    EXPECT_EQ(next_mean_length(1), 4);
    EXPECT_EQ(next_mean_length(4), 16);
    EXPECT_EQ(next_mean_length(16), 64);
    EXPECT_EQ(next_mean_length(64), 1);
    EXPECT_EQ(valid_mean_length(5), DEFAULT_MEAN_LENGTH);
}

TEST(SpectrumTraces, FastDecibelsWithinATenThousandth) {
    for (double e = -44; e <= 38; e += 0.0137) {
        const float v = float(std::pow(10.0, e));
        ASSERT_NEAR(approx_db(v), 10.0 * std::log10(double(v)), 1e-4) << v;
    }
    EXPECT_EQ(approx_db(0.0f), -INFINITY);
    EXPECT_EQ(approx_db(-1.0f), -INFINITY);
    EXPECT_EQ(approx_db(std::nanf("")), -INFINITY);
}

// The plot's rows against the row of power_db itself, for values spread
// over every row and beyond, and for the floats either side of each row's
// edge, where an approximation would go wrong.
TEST(SpectrumTraces, PlotRowsAreTheRowsOfTheExactDecibels) {
    struct Axis {
        double top, bottom;
        int32_t height;
    };
    for (const Axis a : {Axis{60, 30, 128}, Axis{120, 20, 128}, Axis{-20, -60, 40}, Axis{310, 280, 9}}) {
        SCOPED_TRACE(a.top);
        std::vector<float> v;
        std::mt19937 random(5);
        std::uniform_real_distribution<double> db(a.bottom - 20, a.top + 20);
        for (int i = 0; i < 20000; i++) v.push_back(float(std::pow(10.0, db(random) / 10)));
        for (int32_t row = 1; row < a.height; row++) {
            const double edge = a.top - (row + 0.5 - 1.0) * (a.top - a.bottom) / (a.height - 2);
            float f = float(std::pow(10.0, edge / 10));
            for (int k = 0; k < 8; k++) f = std::nextafter(f, 0.0f);
            for (int k = 0; k < 16; k++) v.push_back(f = std::nextafter(f, INFINITY));
        }
        for (float f : {0.0f, -1.0f, std::nanf(""), INFINITY, 1e-40f, 3.4e38f}) v.push_back(f);
        std::vector<int16_t> rows(v.size());
        plot_rows(v.data(), rows.data(), int32_t(v.size()), a.top, a.bottom, a.height);
        for (size_t i = 0; i < v.size(); i++) {
            int32_t exact = a.height - 1;
            if (v[i] > 0) {
                const double r = plot_row_of_db(power_db(double(v[i])), a.top, a.bottom, a.height);
                exact = !(r < a.height - 1) ? a.height - 1 : r < 1 ? 1 : int32_t(r + 0.5);
            }
            ASSERT_EQ(rows[i], exact) << v[i];
        }
    }
}
