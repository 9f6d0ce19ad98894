#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "store/power_rows.h"
#include "support/test_support.h"
#include "waterfall/axis.h"
#include "waterfall/colours.h"
#include "waterfall/lines.h"
#include "waterfall/view.h"
#include "viewer/viewer.h"

namespace {

const uint8_t untouched = 99;

// Power whose colour is ramp level `level` (1..20) with reference 0 and gain 20.
double power_of_level(int level) { return std::pow(10.0, (level + 0.5) / 20.0); }

struct LinesTest : ::testing::Test {
    void SetUp() override {
        fresh_viewer();
        test_screen(128, 80, 1);
        std::memset(screen.frame_buffer, untouched, size_t(screen.screen_total_pixels));
        colours = Colours{};
        colours.colour_ref = 0.0f;
        colours.colour_gain = 20.0f;
        axis = Axis{};
        view = View{};
    }
    void TearDown() override {
        fresh_viewer();
    }
    // One channel, rows of n bins.
    void ring(int32_t row_count, int32_t n) { ASSERT_TRUE(allocate_power_rows(row_count, n, 1, 1)); }
    void columns(int32_t first_bin, int32_t x0, int32_t x1, int32_t ppb, int32_t bpp) {
        axis.first_bin = first_bin;
        axis.first_pixel_column = x0;
        axis.last_pixel_column = x1;
        axis.waterfall_width = x1 - x0;
        axis.pixels_per_bin = ppb;
        axis.bins_per_pixel = bpp;
    }
    // A picture of 48 lines at rows 2 .. 50 over the columns 10 .. 20.
    void picture() {
        view.waterfall_top = 2;
        view.waterfall_lines = 48;
        view.scroll_step = 3;
        view.waterfall_bottom = 50;
        view.waterfall_row = 49;
        ring(2 * 48 + 1, 16);
        columns(0, 10, 20, 1, 1);
        // Row r: every bin at ramp level 1 + r % 20.
        for (int32_t r = 0; r < 97; r++)
            for (int32_t k = 0; k < 16; k++) power_rows.powers[r * 16 + k] = float(power_of_level(1 + r % 20));
    }
    static uint8_t row_colour(int32_t offset) { return colour_scale[1 + (offset / 16) % 20]; }
    // Columns x0 .. x1 - 1 of y all show colour c.
    static bool line_is(int32_t y, uint8_t c) {
        for (int32_t x = 10; x < 20; x++)
            if (pixel_at(x, y) != c) return false;
        return true;
    }
};

TEST_F(LinesTest, OneToOne) {
    ring(2, 16);
    for (int k = 0; k < 16; k++) power_rows.powers[16 + k] = float(power_of_level(k + 1));
    columns(2, 5, 15, 1, 1);
    draw_waterfall_line(30, 16);
    for (int x = 5; x < 15; x++) EXPECT_EQ(pixel_at(x, 30), colour_scale[x - 5 + 3]) << x;
    EXPECT_EQ(pixel_at(4, 30), untouched);
    EXPECT_EQ(pixel_at(15, 30), untouched);
    EXPECT_EQ(pixel_at(5, 29), untouched);
    // The other one-to-one form (pixels_per_bin 1, bins_per_pixel 0).
    columns(2, 5, 15, 1, 0);
    draw_waterfall_line(31, 16);
    for (int x = 5; x < 15; x++) EXPECT_EQ(pixel_at(x, 31), colour_scale[x - 5 + 3]) << x;
}

TEST_F(LinesTest, PixelsPerBinInterpolate) {
    colours.colour_ref = -0.12f;  // power 1 -> level 2, 2 -> 8, 3 -> 11
    ring(1, 8);
    const float powers[8] = {0, 1, 3, 3, 3, 0, 0, 0};
    std::memcpy(power_rows.powers, powers, sizeof powers);
    columns(1, 10, 16, 2, 0);  // bins 1 .. 4 over columns 10 .. 16
    draw_waterfall_line(20, 0);
    EXPECT_EQ(pixel_at(10, 20), colour_of(1.0));  // the first bin itself
    EXPECT_EQ(pixel_at(11, 20), colour_of(2.0));  // halfway between 1 and 3
    EXPECT_EQ(pixel_at(12, 20), colour_of(3.0));  // on the second bin
    EXPECT_NE(colour_of(1.0), colour_of(2.0));
    EXPECT_NE(colour_of(2.0), colour_of(3.0));
    for (int x = 13; x <= 16; x++) EXPECT_EQ(pixel_at(x, 20), colour_of(3.0)) << x;
    EXPECT_EQ(pixel_at(9, 20), untouched);
    EXPECT_EQ(pixel_at(17, 20), untouched);  // the right end column 16 is drawn, no further
}

TEST_F(LinesTest, BinsPerPixelShowTheStrongest) {
    ring(2, 12);
    const float powers[12] = {1, 5, 2, 0, 0, 0, 0, 0, 3, -1, 2, 2};
    std::memcpy(power_rows.powers + 12, powers, sizeof powers);
    columns(0, 40, 43, 0, 4);
    draw_waterfall_line(10, 12);
    EXPECT_EQ(pixel_at(40, 10), colour_of(5.0));
    EXPECT_EQ(pixel_at(41, 10), 0);  // all zero: black
    EXPECT_EQ(pixel_at(42, 10), colour_of(3.0));
    EXPECT_EQ(pixel_at(43, 10), untouched);
    // The last group is cut at N.
    columns(8, 40, 42, 0, 3);
    draw_waterfall_line(11, 12);
    EXPECT_EQ(pixel_at(40, 11), colour_of(3.0));  // bins 8 .. 10
    EXPECT_EQ(pixel_at(41, 11), colour_of(2.0));  // bin 11 only
}

TEST_F(LinesTest, FrozenDrawsNothing) {
    picture();
    view.frozen = 1;
    draw_waterfall_line(30, 0);
    EXPECT_TRUE(line_is(30, untouched));
    // The scroll still moves the row but neither clears nor draws.
    view.waterfall_row = 2;
    scroll_waterfall();
    EXPECT_EQ(view.waterfall_row, 5);
    for (int y = 0; y < 80; y++) EXPECT_TRUE(line_is(y, untouched)) << y;
    redraw_waterfall();
    EXPECT_TRUE(line_is(30, 0));  // cleared, no line drawn
}

TEST_F(LinesTest, ScrollAfterAFullPicture) {
    picture();
    // Line completion as the intake does it, waterfall_lines - 1 times.
    int32_t pos = 0;
    for (int i = 0; i < 47; i++) {
        draw_waterfall_line(view.waterfall_row, pos);
        view.waterfall_row--;
        if (view.waterfall_row <= view.waterfall_top) scroll_waterfall();
        pos = row_forward(pos, 1);
        power_rows.power_write_position = pos;
        if (i == 45) {
            EXPECT_EQ(view.waterfall_row, 3);
        }
    }
    // The newest line (row 46) moved from row 3 to row 6; three black rows above it.
    EXPECT_EQ(view.waterfall_row, 5);
    EXPECT_TRUE(line_is(6, row_colour(46 * 16)));
    for (int y = 7; y < 50; y++) EXPECT_TRUE(line_is(y, row_colour((46 - (y - 6)) * 16))) << y;
    for (int y = 3; y <= 5; y++) EXPECT_TRUE(line_is(y, 0)) << y;
    EXPECT_EQ(pixel_at(20, 4), 0);  // the blackened band reaches the right frame column
    EXPECT_EQ(pixel_at(9, 4), untouched);
    EXPECT_EQ(pixel_at(21, 4), untouched);
    EXPECT_TRUE(line_is(2, untouched));
    EXPECT_TRUE(line_is(50, untouched));
}

TEST_F(LinesTest, RedrawShowsFrameAndRowsNewestFirst) {
    picture();
    power_rows.power_write_position = 3 * 16;  // newest complete row 2, then 1, 0, 96, ...
    view.waterfall_row = 40;
    redraw_waterfall();
    // Frame in colour 15: rows 2 and 50 over columns 9 .. 20, columns 9 and 20 over rows 2 .. 50.
    for (int x = 9; x <= 20; x++) {
        EXPECT_EQ(pixel_at(x, 2), 15) << x;
        EXPECT_EQ(pixel_at(x, 50), 15) << x;
    }
    for (int y = 2; y <= 50; y++) {
        EXPECT_EQ(pixel_at(9, y), 15) << y;
        EXPECT_EQ(pixel_at(20, y), 15) << y;
    }
    EXPECT_EQ(pixel_at(8, 2), 0);  // the rest of the picture rows is black over the whole width
    EXPECT_EQ(pixel_at(127, 30), 0);
    EXPECT_EQ(pixel_at(0, 1), untouched);
    EXPECT_EQ(pixel_at(0, 51), untouched);
    for (int y = 3; y <= 40; y++) EXPECT_TRUE(line_is(y, 0)) << y;
    // Row 41 shows the last complete row, each row below the one before, around the ring.
    for (int y = 41; y < 50; y++) {
        int32_t row = (2 - (y - 41) + 97) % 97;
        EXPECT_TRUE(line_is(y, row_colour(row * 16))) << y;
    }
}

// The pixels of a line as the colour formula gives them, one by one.
void formula_line(std::vector<uint8_t>& out, int32_t offset) {
    const int32_t first = offset + axis.first_bin, x0 = axis.first_pixel_column, x1 = axis.last_pixel_column;
    out.assign(size_t(screen.screen_width), untouched);
    if (axis.bins_per_pixel == 1 || axis.pixels_per_bin == 1) {
        for (int32_t x = x0; x < x1; x++) out[size_t(x)] = colour_of(bin_value(first + x - x0));
    } else if (axis.bins_per_pixel == 0) {
        const int32_t p = axis.pixels_per_bin;
        float prev = float(bin_value(first));
        out[size_t(x0)] = colour_of(bin_value(first));
        int32_t k = first;
        for (int32_t x = x0; x < x1; x += p) {
            float next = float(bin_value(++k));
            float step = (next - prev) / float(p), v = prev;
            for (int32_t j = 1; j <= p; j++) out[size_t(x + j)] = colour_of(v += step);
            prev = next;
        }
    } else {
        const int32_t b = axis.bins_per_pixel;
        int32_t g0 = axis.first_bin, g1 = axis.first_bin + b;
        for (int32_t x = x0; x < x1; x++) {
            float m = 0.0f;
            for (int32_t k = g0; k < g1; k++)
                if (bin_value(offset + k) > m) m = float(bin_value(offset + k));
            out[size_t(x)] = colour_of(m);
            g0 = g1;
            g1 = g1 + b >= power_rows.bins ? power_rows.bins : g1 + b;
        }
    }
}

// Several bins a pixel in the difference modes, whose values are doubles
// between floats: values a rounding apart, NaNs, negatives and zeros in
// every order give what taking the greater one by one in float gives.
TEST_F(LinesTest, TheStrongestOfDoublesIsTheFormulas) {
    const int32_t n = 64;
    ASSERT_TRUE(allocate_power_rows(2, n, 2, 1));
    std::mt19937 random(21);
    const float base = 1.0f;
    for (int32_t mode : {3, 4, 5, 7}) {
        power_rows.pol_mode = mode;
        const int field = mode == 3 ? LIN0_POWER : mode == 4 ? LIN30_POWER : mode == 5 ? LIN60_POWER : CIRCULAR_POWER;
        for (int trial = 0; trial < 50; trial++) {
            for (int32_t k = 0; k < n; k++) {
                float* v = power_rows.xypowers + size_t(n + k) * 5;
                for (int j = 0; j < 5; j++) v[j] = 0.0f;
                switch (random() % 6) {
                case 0: v[TOTAL_POWER] = std::nanf(""); break;
                case 1: v[TOTAL_POWER] = 1.0f; v[field] = 2.0f; break;  // below zero
                default:
                    // The float after 1 less a few 2^-30: doubles that round to it or to 1.
                    v[TOTAL_POWER] = std::nextafter(base, 2.0f);
                    v[field] = std::ldexp(float(random() % 9), -30);
                }
            }
            colours.colour_ref = 0.0f;
            colours.colour_gain = 2e8f;   // 1 is level 0, the float after it level 10
            columns(0, 10, 26, 0, 4);
            draw_waterfall_line(20, n);
            std::vector<uint8_t> want;
            formula_line(want, n);
            for (int32_t x = 10; x < 26; x++) ASSERT_EQ(pixel_at(x, 20), want[size_t(x)]) << mode << " " << x;
        }
    }
}

// A scroll moves the lines already drawn; after every scroll of a random
// stream the frame buffer must be byte for byte the one drawing every shown
// line anew gives, in each zoom form, one and two channels, through colour
// and mode changes, rows rewritten by the history, and the frozen help screen.
TEST_F(LinesTest, MovedScrollIsTheRedrawnScroll) {
    struct Form { int32_t ppb, bpp, first_bin, x0, x1; } forms[] = {
        {1, 1, 3, 20, 80},   // one to one
        {1, 0, 0, 20, 84},   // one to one, the other form
        {2, 0, 5, 20, 80},
        {3, 0, 1, 20, 80},
        {4, 0, 10, 20, 82},  // the last step passes the right column
        {0, 2, 0, 20, 52},
        {0, 3, 2, 20, 42},   // the last group cut at N
        {0, 5, 0, 20, 33},
    };
    const int32_t n = 64, lines = 64;
    std::mt19937 random(1234);
    // Powers spread over the whole colour ramp and a little beyond both ends.
    std::uniform_real_distribution<double> decades(-0.1, 1.2);
    int moved = 0, scrolls = 0;
    for (int channels = 1; channels <= 2; channels++)
        for (const Form& f : forms) {
            SCOPED_TRACE(testing::Message() << channels << " channels, ppb " << f.ppb << " bpp " << f.bpp);
            fresh_viewer();
            test_screen(160, 100, 1);
            view.waterfall_top = 4;
            view.waterfall_lines = lines;
            view.scroll_step = lines / 16;
            view.waterfall_bottom = 4 + lines;
            view.waterfall_row = view.waterfall_bottom - 1;
            ASSERT_TRUE(allocate_power_rows(2 * lines + 1, n, channels, 1));
            columns(f.first_bin, f.x0, f.x1, f.ppb, f.bpp);
            const int32_t values = channels == 1 ? 1 : 5;
            float* ring_values = channels == 1 ? power_rows.powers : power_rows.xypowers;
            auto fill_row = [&](int32_t pos) {
                for (int32_t k = 0; k < n * values; k++) {
                    float v = float(std::pow(10.0, decades(random)));
                    if (random() % 50 == 0) v = 0.0f;
                    ring_values[size_t(pos) * values + k] = v;
                }
            };
            for (int32_t r = 0; r < 2 * lines + 1; r++) fill_row(r * n);
            redraw_waterfall();
            int frozen_lines = 0;
            for (int i = 0; i < 400; i++) {
                uint32_t event = random() % 100;
                if (event == 0 && !view.frozen) {
                    // The help screen over the picture; lines keep coming.
                    view.frozen = 1;
                    std::memset(screen.frame_buffer, 7, size_t(screen.screen_total_pixels) / 2);
                    frozen_lines = 40;
                } else if (event == 1) {
                    colours.colour_ref += 0.1f;
                    redraw_waterfall();
                } else if (event == 2 && channels == 2) {
                    power_rows.pol_mode = (power_rows.pol_mode + 1) % 9;
                    redraw_waterfall();
                } else if (event == 3) {
                    // A shown row replaced from the history, not yet redrawn.
                    int32_t r = row_back(power_rows.power_write_position, 1 + int32_t(random() % 20));
                    halve_row(r, r);
                } else if (event == 4) {
                    colours.colour_gain *= 1.25f;   // drawn before the next redraw
                }
                if (view.frozen && --frozen_lines == 0) {
                    view.frozen = 0;
                    redraw_waterfall();
                }
                fill_row(power_rows.power_write_position);
                if (!view.frozen) {
                    // Each line is the formula's, pixel for pixel.
                    std::vector<uint8_t> want;
                    formula_line(want, power_rows.power_write_position);
                    for (int32_t x = 0; x < screen.screen_width; x++)
                        if (want[size_t(x)] == untouched) want[size_t(x)] = pixel_at(x, view.waterfall_row);
                    draw_waterfall_line(view.waterfall_row, power_rows.power_write_position);
                    for (int32_t x = 0; x < screen.screen_width; x++)
                        ASSERT_EQ(pixel_at(x, view.waterfall_row), want[size_t(x)]) << "line " << i << " x " << x;
                } else {
                    draw_waterfall_line(view.waterfall_row, power_rows.power_write_position);
                }
                view.waterfall_row--;
                if (view.waterfall_row <= view.waterfall_top) {
                    std::vector<uint8_t> before(screen.frame_buffer, screen.frame_buffer + screen.screen_total_pixels);
                    const int32_t row = view.waterfall_row;
                    scrolls++;
                    if (shown_lines_can_move()) moved++;
                    scroll_waterfall();
                    std::vector<uint8_t> after(screen.frame_buffer, screen.frame_buffer + screen.screen_total_pixels);
                    const int32_t row_after = view.waterfall_row;
                    std::memcpy(screen.frame_buffer, before.data(), before.size());
                    view.waterfall_row = row;
                    forget_shown_lines();
                    scroll_waterfall();
                    ASSERT_EQ(view.waterfall_row, row_after);
                    ASSERT_EQ(0, std::memcmp(screen.frame_buffer, after.data(), after.size())) << "line " << i;
                }
                power_rows.power_write_position = row_forward(power_rows.power_write_position, 1);
            }
            colours = Colours{};
            colours.colour_ref = 0.0f;
            colours.colour_gain = 20.0f;
        }
    // Most scrolls moved the lines; the rest drew them anew.
    EXPECT_GT(moved, scrolls / 2);
    EXPECT_LT(moved, scrolls);
}

// Each setting a line's pixels depend on, changed between two scrolls: the
// scroll must see it and draw every line anew, giving the picture a scroll
// after forget_shown_lines gives, where moving the lines drawn before the
// change would keep them stale. A setting left out of the comparison fails
// its case.
TEST_F(LinesTest, ChangedSettingDrawsTheScrollAnew) {
    struct Form { int32_t first_bin, x0, x1, ppb, bpp; };
    const Form one_to_one = {3, 20, 80, 1, 1};
    std::vector<float> other_values;
    std::vector<uint8_t> other_screen;
    struct Case {
        const char* setting;
        Form form;
        void (*change)(std::vector<float>& other_values, std::vector<uint8_t>& other_screen);
    };
    const Case cases[] = {
        {"colour_ref", one_to_one, [](auto&, auto&) { colours.colour_ref += 0.1f; }},
        {"colour_gain", one_to_one, [](auto&, auto&) { colours.colour_gain *= 1.25f; }},
        {"pol_mode", one_to_one, [](auto&, auto&) { power_rows.pol_mode = (power_rows.pol_mode + 1) % 9; }},
        {"first_bin", one_to_one, [](auto&, auto&) { axis.first_bin++; }},
        {"first_pixel_column", one_to_one, [](auto&, auto&) { axis.first_pixel_column++; }},
        {"last_pixel_column", one_to_one, [](auto&, auto&) { axis.last_pixel_column -= 3; }},
        {"pixels_per_bin", {3, 20, 80, 2, 0}, [](auto&, auto&) { axis.pixels_per_bin = 3; }},
        {"bins_per_pixel", {2, 20, 40, 0, 2}, [](auto&, auto&) { axis.bins_per_pixel = 3; }},
        {"values", one_to_one,
         [](auto& values, auto&) {
             // The same rows at another place, stronger.
             values.assign(power_rows.xypowers, power_rows.xypowers + size_t(power_rows.power_ring_size) * 5);
             for (float& v : values) v *= 3.0f;
             power_rows.xypowers = values.data();
         }},
        {"frame_buffer", one_to_one,
         [](auto&, auto& frame) {
             // Another buffer of the same size, not holding the lines.
             frame.assign(size_t(screen.screen_total_pixels), 7);
             screen.frame_buffer = frame.data();
         }},
        {"screen_wipes", one_to_one, [](auto&, auto&) { clear_screen(); }},
        {"channels, bins, power_ring_size", one_to_one,
         [](auto&, auto&) {
             ASSERT_TRUE(allocate_power_rows(2 * 64 + 3, 96, 1, 1));
             for (int32_t i = 0; i < power_rows.power_ring_size; i++) power_rows.powers[i] = float(i % 7 + 1);
         }},
    };
    std::mt19937 random(99);
    std::uniform_real_distribution<double> decades(-0.1, 1.2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        SetUp();
        test_screen(160, 100, 1);
        view.waterfall_top = 4;
        view.waterfall_lines = 64;
        view.scroll_step = 4;
        view.waterfall_bottom = 68;
        ASSERT_TRUE(allocate_power_rows(2 * 64 + 1, 64, 2, 1));
        for (int32_t k = 0; k < power_rows.power_ring_size * 5; k++)
            power_rows.xypowers[k] = float(std::pow(10.0, decades(random)));
        power_rows.power_write_position = 70 * 64;
        columns(c.form.first_bin, c.form.x0, c.form.x1, c.form.ppb, c.form.bpp);
        // The newest line on the top row: the next line completion scrolls.
        view.waterfall_row = view.waterfall_top;
        redraw_waterfall();
        view.waterfall_row = view.waterfall_top;
        const size_t bytes = size_t(screen.screen_total_pixels);
        auto picture = [&] { return std::vector<uint8_t>(screen.frame_buffer, screen.frame_buffer + bytes); };
        auto back_to = [&](const std::vector<uint8_t>& shown) {
            std::memcpy(screen.frame_buffer, shown.data(), bytes);
            view.waterfall_row = view.waterfall_top;
        };
        auto scroll_from = [&](const std::vector<uint8_t>& shown) {
            back_to(shown);
            scroll_waterfall();
            return picture();
        };

        // Unchanged, the scroll moves the lines.
        const std::vector<uint8_t> start = picture();
        ASSERT_TRUE(shown_lines_can_move());
        const std::vector<uint8_t> moved = scroll_from(start);
        back_to(start);

        float* const ring_values = power_rows.xypowers;
        c.change(other_values, other_screen);
        const std::vector<uint8_t> changed = picture();
        EXPECT_FALSE(shown_lines_can_move());
        const std::vector<uint8_t> scrolled = scroll_from(changed);
        forget_shown_lines();
        EXPECT_TRUE(scroll_from(changed) == scrolled);
        EXPECT_TRUE(scrolled != moved);   // the change shows

        if (power_rows.xypowers == other_values.data()) power_rows.xypowers = ring_values;
    }
}

}  // namespace
