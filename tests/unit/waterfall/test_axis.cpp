// Frequency axis: bins to columns, the scale, pan and zoom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "net/receiver.h"
#include "net/transform_stream.h"
#include "base/process.h"
#include "store/power_rows.h"
#include "support/test_support.h"
#include "waterfall/axis.h"
#include "waterfall/boxes.h"
#include "waterfall/colours.h"
#include "waterfall/commands.h"
#include "waterfall/lines.h"
#include "waterfall/view.h"
#include "viewer/viewer.h"

namespace {

struct AxisTest : ::testing::Test {
    void SetUp() override {
        fresh_viewer();
    }
    void TearDown() override { fresh_viewer(); }

    // A screen of width columns (font scale 1: text cells 8 x 10), N bins of
    // bin_hz, the passband centred on centre MHz and the first zoom state.
    void start(int32_t n, int32_t width, double bin_hz = 1.0, double centre = 14.0) {
        test_screen(width, 700, 1);
        view.waterfall_top = 16;
        view.waterfall_lines = 576;
        view.waterfall_bottom = 592;
        view.waterfall_row = view.waterfall_bottom - 1;  // no lines to draw
        ring.fft2_size = n;
        receiver.sample_rate = static_cast<int32_t>(bin_hz * n);
        receiver.centre_frequency.store(centre);
        axis.X0 = centre;
        init_zoom(width, n);
        update_frequency_axis();
        layout_boxes();
    }
    double centre() { return receiver.centre_frequency.load(); }
    double offset_bins() { return (axis.X0 - centre()) * 1e6 / axis.bin_width; }
};

TEST_F(AxisTest, ChooseScaleStepRoundsUpTo2_5Or10) {
    struct { double in, out; int digit; } cases[] = {
        {384, 500, 5}, {64, 100, 1}, {16, 20, 2}, {1, 2, 2}, {0.1, 0.2, 2},
        {2, 2, 2}, {2.01, 5, 5}, {5, 5, 5}, {6, 10, 1}, {1500, 2000, 2}, {0.03, 0.05, 5},
    };
    for (auto& c : cases) {
        double x = c.in;
        int digit = choose_scale_step(x);
        EXPECT_EQ(digit, c.digit) << c.in;
        EXPECT_NEAR(x, c.out, c.out * 1e-9) << c.in;
    }
}

TEST_F(AxisTest, FirstZoomFromScreenWidthAndN) {
    struct { int32_t n, width, p, b; } cases[] = {
        {1024, 800, 1, 1}, {8192, 1200, 0, 6}, {256, 1000, 3, 0}, {1024, 1200, 1, 1}, {2048, 1024, 0, 2},
    };
    for (auto& c : cases) {
        receiver.sample_rate = 48000;
        init_zoom(c.width, c.n);
        EXPECT_EQ(axis.pixels_per_bin, c.p) << c.n << " " << c.width;
        EXPECT_EQ(axis.bins_per_pixel, c.b) << c.n << " " << c.width;
        EXPECT_DOUBLE_EQ(axis.bin_width, 48000.0 / c.n);
    }
}

TEST_F(AxisTest, SixBinsPerPixelExample) {
    start(8192, 1200);
    EXPECT_EQ(axis.bins_per_pixel, 6);
    EXPECT_EQ(axis.half_width, 598);
    EXPECT_EQ(axis.half_bins, 3588);
    EXPECT_EQ(axis.first_bin, 508);
    EXPECT_EQ(axis.end_bin, 7684);
    EXPECT_EQ(axis.first_pixel_column, 2);
    EXPECT_EQ(axis.last_pixel_column, 1198);
    EXPECT_EQ(axis.waterfall_width, 1196);
    EXPECT_DOUBLE_EQ(axis.dX, 6.0);
    EXPECT_DOUBLE_EQ(axis.X0, 14.0);

    // Left edge 13996412 Hz: 500 Hz labels from 96500.0, 83.3 columns apart.
    // 96500.0 would start left of the picture; 97000.0 is the first drawn,
    // at 2 + 588 / 6 = 100, with four marks to 97500.0 at 183.3.
    EXPECT_TRUE(shows_text(100 - 28, 2, "97000.0"));
    EXPECT_TRUE(shows_text(183 - 28, 2, "97500.0"));
    for (int x : {99, 100, 101, 117, 133, 150, 166, 182, 183, 184}) {
        EXPECT_EQ(pixel_at(x, 9), 15) << x;
        EXPECT_EQ(pixel_at(x, 12), 15) << x;
        EXPECT_EQ(pixel_at(x, 13), 0) << x;
    }
    EXPECT_EQ(pixel_at(108, 10), 0);
    EXPECT_EQ(pixel_at(124, 10), 0);
    // Nothing before the first label.
    for (int x = 0; x < 72; x++)
        for (int y = 0; y < 16; y++) ASSERT_EQ(pixel_at(x, y), 0) << x << "," << y;
    // 100000 Hz wraps to 0.0, at the centre column; the labels go on from there.
    EXPECT_TRUE(shows_text(600 - 12, 2, "0.0"));
    EXPECT_EQ(pixel_at(600, 10), 15);
    EXPECT_TRUE(shows_text(683 - 20, 2, "500.0"));
}

TEST_F(AxisTest, HalfwayMarkForDigits1And2) {
    // 1 Hz per pixel: 100 Hz labels 100 columns apart, one colour 14 mark halfway.
    start(1024, 800);
    ASSERT_DOUBLE_EQ(axis.dX, 1.0);
    // Left edge 13999602 Hz: labels 99600.0 (skipped), 99700.0 at 100, 99800.0 at 200.
    EXPECT_TRUE(shows_text(100 - 28, 2, "99700.0"));
    EXPECT_TRUE(shows_text(200 - 28, 2, "99800.0"));
    EXPECT_EQ(pixel_at(150, 10), 14);
    EXPECT_EQ(pixel_at(125, 10), 0);
    EXPECT_EQ(pixel_at(200, 10), 15);
}

TEST_F(AxisTest, LabelLeftOfThePictureIsSkipped) {
    // bin_width 6.25 Hz, 2 pixels per bin: dX 3.125, step 200 Hz, 64 columns.
    // The left edge lies at 14.071230 MHz: 71200.0 would be left of the
    // picture, so the first label reads 71400.0.
    start(8192, 1200, 6.25, 14.07309875);
    axis.pixels_per_bin = 2;
    axis.bins_per_pixel = 0;
    update_frequency_axis();
    ASSERT_EQ(axis.half_bins, 299);
    ASSERT_DOUBLE_EQ(axis.dX, 3.125);
    // 71400.0 at 2 + 170 / 3.125 = 56.4.
    EXPECT_TRUE(shows_text(56 - 28, 2, "71400.0"));
    EXPECT_TRUE(shows_text(120 - 28, 2, "71600.0"));
    for (int x = 0; x < 28; x++)
        for (int y = 0; y < 16; y++) ASSERT_EQ(pixel_at(x, y), 0) << x << "," << y;
    EXPECT_EQ(pixel_at(55, 10), 15);
    EXPECT_EQ(pixel_at(88, 10), 14);
}

TEST_F(AxisTest, PanMovesAQuarterSpanAndStopsAtTheEdges) {
    // The example's span at 6 bins per pixel leaves 506 bins of room each way:
    // the first press already reaches the edge.
    start(8192, 1200);
    pan_up();
    EXPECT_EQ(axis.end_bin, 8192 - 2);
    EXPECT_NEAR(axis.X0, 14.000506, 1e-9);
    EXPECT_TRUE(shows_text(1, view.waterfall_bottom + 4, "X0=14.000506MHz"));
    pan_down();
    EXPECT_EQ(axis.first_bin, 1);

    // The same span in a larger transform: each press moves 1794 Hz.
    start(65536, 1200);
    axis.pixels_per_bin = 0;
    axis.bins_per_pixel = 6;
    update_frequency_axis();
    pan_up();
    EXPECT_NEAR(axis.X0, 14.001794, 1e-9);
    EXPECT_EQ(axis.first_bin, 32768 - 3588 + 1794);
    EXPECT_TRUE(shows_text(1, view.waterfall_bottom + 4, "X0=14.001794MHz"));
    pan_down();
    EXPECT_NEAR(axis.X0, 14.0, 1e-9);
    EXPECT_EQ(axis.first_bin, 32768 - 3588);

    for (int i = 0; i < 20; i++) pan_up();
    EXPECT_EQ(axis.end_bin, 65536 - 2);
    double x0 = axis.X0;
    pan_up();
    EXPECT_EQ(axis.X0, x0);
    EXPECT_EQ(axis.end_bin, 65536 - 2);

    for (int i = 0; i < 40; i++) pan_down();
    EXPECT_EQ(axis.first_bin, 1);
    x0 = axis.X0;
    pan_down();
    EXPECT_EQ(axis.X0, x0);
    EXPECT_EQ(axis.first_bin, 1);
}

TEST_F(AxisTest, ZoomSequences) {
    struct Step { char key; int32_t p, b; double dx; };
    struct { int32_t n, width; std::vector<Step> steps; } cases[] = {
        // 6 bins per pixel: Q gives 3, then one-to-one, then 2 pixels per bin.
        {8192, 1200, {{'Q', 0, 3, 3.0}, {'Q', 1, 1, 1.0}, {'Q', 2, 0, 0.5}, {'W', 1, 1, 1.0},
                      {'W', 0, 2, 2.0}, {'Q', 1, 1, 1.0}}},
        // 5 bins per pixel expands to 2.
        {6144, 1200, {{'Q', 0, 2, 2.0}, {'Q', 1, 1, 1.0}}},
        // 3 pixels per bin contracts to one-to-one.
        {256, 1000, {{'W', 1, 1, 1.0}, {'Q', 2, 0, 0.5}, {'Q', 4, 0, 0.25}}},
    };
    for (auto& c : cases) {
        start(c.n, c.width);
        for (auto& s : c.steps) {
            if (s.key == 'Q')
                expand_frequency();
            else
                contract_frequency();
            EXPECT_EQ(axis.pixels_per_bin, s.p) << c.n << " " << s.key;
            EXPECT_EQ(axis.bins_per_pixel, s.b) << c.n << " " << s.key;
            EXPECT_DOUBLE_EQ(axis.dX, s.dx);
            char text[32];
            snprintf(text, sizeof text, "dX=%3.4fHz", s.dx);
            EXPECT_TRUE(shows_text(195, view.waterfall_bottom + 4, text)) << text;
        }
    }
}

TEST_F(AxisTest, CentreChangeOfTenBinsKeepsX0) {
    start(8192, 1200);
    pan_up();
    double x0 = axis.X0;
    int32_t first = axis.first_bin, end = axis.end_bin;
    receiver.centre_frequency.store(centre() + 10 * axis.bin_width * 0.000001);
    update_frequency_axis();
    EXPECT_NEAR(axis.X0, x0, 1e-12);
    EXPECT_EQ(axis.first_bin, first - 10);
    EXPECT_EQ(axis.end_bin, end - 10);
}

TEST_F(AxisTest, X0MovesOntoAWholeBinTowardTheCentre) {
    start(8192, 1200, 2.0);
    struct { double bins; int32_t offset; } cases[] = {{10.4, 10}, {10.9, 10}, {-7.5, -7}, {0.3, 0}, {3.0, 3}};
    for (auto& c : cases) {
        axis.X0 = centre() + c.bins * 2.0e-6;
        update_frequency_axis();
        EXPECT_NEAR(offset_bins(), c.offset, 1e-6) << c.bins;
        EXPECT_EQ(axis.first_bin, 4096 - axis.half_bins + c.offset) << c.bins;
    }
}

// Every bin a line reads lies inside 0 .. N - 1 for every zoom and position,
// also when the whole transform fits across the picture.
TEST_F(AxisTest, BinsReadStayInsideTheTransform) {
    struct { int32_t n, width; } cases[] = {
        {1024, 1200}, {1024, 800}, {1024, 1032}, {1024, 2056}, {2048, 1024}, {8192, 1200},
        {256, 1000}, {64, 1200}, {16, 640}, {4096, 4100},
    };
    for (auto& c : cases) {
        start(c.n, c.width);
        // Every zoom state reachable from the first one.
        std::vector<std::pair<int32_t, int32_t>> states;
        for (int i = 0; i < 16; i++) contract_frequency();
        for (int i = 0; i < 40; i++) {
            states.push_back({axis.pixels_per_bin, axis.bins_per_pixel});
            expand_frequency();
        }
        for (auto [p, b] : states) {
            axis.pixels_per_bin = p;
            axis.bins_per_pixel = b;
            for (double where : {-1e9, -3.0, 0.0, 0.6, 2.0, 1e9}) {
                axis.X0 = centre() + where * axis.bin_width * 1e-6;
                update_frequency_axis();
                int32_t first = axis.first_bin, last;
                if (p == 1 || b == 1)
                    last = first + axis.waterfall_width - 1;
                else if (b == 0)
                    last = first + axis.waterfall_width / p;
                else
                    last = std::min(first + axis.waterfall_width * b, c.n) - 1;
                SCOPED_TRACE(testing::Message() << "N " << c.n << " width " << c.width << " p " << p
                                                << " b " << b << " at " << where);
                EXPECT_GE(first, 0);
                EXPECT_LE(last, c.n - 1);
                EXPECT_GE(axis.waterfall_width, 8);
                EXPECT_NEAR(offset_bins(), std::round(offset_bins()), 1e-6);
                EXPECT_EQ(axis.first_bin + axis.half_bins, c.n / 2 + std::lround(offset_bins()));
            }
        }
    }
}

// The same, through the real line drawing over a ring of exactly one row:
// a bin outside the row would be read outside its buffer.
TEST_F(AxisTest, LinesOfWholeTransformStayInsideTheRow) {
    struct { int32_t n, width, p, b; } cases[] = {
        {1024, 1200, 1, 1}, {512, 1200, 2, 0}, {256, 1200, 4, 0}, {2048, 1200, 0, 2}, {1024, 1032, 1, 1},
    };
    for (auto& c : cases) {
        start(c.n, c.width);
        ASSERT_TRUE(allocate_power_rows(1, c.n, 1, 0));
        for (int32_t k = 0; k < c.n; k++) power_rows.powers[k] = 1000.0f;
        axis.pixels_per_bin = c.p;
        axis.bins_per_pixel = c.b;
        for (double where : {-1e9, 0.0, 1e9}) {
            axis.X0 = centre() + where * axis.bin_width * 1e-6;
            update_frequency_axis();
            draw_waterfall_line(100, 0);
            EXPECT_EQ(pixel_at(axis.first_pixel_column, 100), 15) << c.n;
            EXPECT_EQ(pixel_at(axis.last_pixel_column - 1, 100), 15) << c.n;
        }
    }
    // N = 1024 one-to-one on 1196 columns: all but the two outermost bins,
    // centred on the passband.
    start(1024, 1200);
    EXPECT_EQ(axis.half_bins, 511);
    EXPECT_EQ(axis.first_bin, 1);
    EXPECT_EQ(axis.end_bin, 1023);
    EXPECT_DOUBLE_EQ(axis.X0, centre());
    pan_up();
    EXPECT_DOUBLE_EQ(axis.X0, centre());
}

// Bins a line reads in the current zoom state: first_bin .. this.
static int32_t last_bin_read(int32_t n) {
    int32_t p = axis.pixels_per_bin, b = axis.bins_per_pixel;
    if (p == 1 || b == 1) return axis.first_bin + axis.waterfall_width - 1;
    if (b == 0) return axis.first_bin + axis.waterfall_width / p;
    return std::min(axis.first_bin + axis.waterfall_width * b, n) - 1;
}

// Retunes to centres where adjacent doubles lie further apart than a bin
// (1.4e12 MHz: 244 Hz against 23.4 Hz bins), then pans: X0 in MHz cannot
// tell the offset there, and every line must still read inside its row.
TEST_F(AxisTest, HugeCentresKeepTheBinsInsideTheTransform) {
    struct { int32_t n, width; double bin_hz; } cases[] = {
        {2048, 1024, 48000.0 / 2048}, {1024, 1024, 48000.0 / 1024}, {2048, 1280, 48000.0 / 2048},
        {1024, 1024, 5.0 / 1024},
    };
    for (auto& c : cases) {
        start(c.n, c.width, c.bin_hz);
        ASSERT_TRUE(allocate_power_rows(1, c.n, 1, 0));
        int outside = 0;
        for (int i = 0; i < 990; i++) {
            // 990 targets from 1e3 to 1e13 MHz, either sign.
            double target = (i % 2 ? -1.0 : 1.0) * std::pow(10.0, 3.0 + 10.0 * i / 990.0);
            receiver.centre_frequency.store(target);
            update_frequency_axis();
            for (int step = 0; step < 3; step++) {
                if (axis.first_bin < 0 || last_bin_read(c.n) > c.n - 1) outside++;
                draw_waterfall_line(100, 0);
                if (step == 0) pan_down();
                if (step == 1) pan_up();
            }
        }
        EXPECT_EQ(outside, 0) << "N " << c.n << " width " << c.width << " bin " << c.bin_hz;
    }
    // The cases of the report: the first bin came out at -19.
    start(2048, 1024, 48000.0 / 2048);
    receiver.centre_frequency.store(1.4e12);
    update_frequency_axis();
    EXPECT_GE(axis.first_bin, 0);
    EXPECT_LE(last_bin_read(2048), 2047);
    start(1024, 1024, 5.0 / 1024, -5.96e8);
    pan_down();
    EXPECT_GE(axis.first_bin, 0);
    EXPECT_LE(last_bin_read(1024), 1023);
}

// At a huge centre the pan still moves the view, in bins.
TEST_F(AxisTest, PanMovesInBinsAtAHugeCentre) {
    start(8192, 1200, 1.0, 1.4e12);
    for (int i = 0; i < 3; i++) expand_frequency();   // two pixels per bin
    ASSERT_EQ(axis.first_bin + axis.half_bins, 4096);
    int32_t half = axis.half_bins;
    ASSERT_EQ(half, 299);
    pan_down();
    EXPECT_EQ(axis.first_bin + axis.half_bins, 4096 - half / 2);
    pan_up();
    pan_up();
    EXPECT_EQ(axis.first_bin + axis.half_bins, 4096 + half / 2);
}

TEST_F(AxisTest, ZoomIsBoundedAndQWBeyondDoNothing) {
    // Q stops while at least one bin lies on each side within the half
    // width; W while the picture keeps 8 columns and half_width x
    // bins_per_pixel fits in 32 bits. Where the limit lies depends on the
    // path when the first zoom is not a power of two.
    struct { int32_t n, width, first_max_p, max_b, max_p; } cases[] = {
        {8192, 1200, 512, 512, 512},
        // Here the 32-bit product limits W first.
        {1 << 26, 1200, 512, 1 << 21, 512},
        {64, 1200, 576, 4, 512},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.n);
        start(c.n, c.width);
        for (int i = 0; i < 40; i++) expand_frequency();
        EXPECT_EQ(axis.pixels_per_bin, c.first_max_p);
        EXPECT_GE(axis.waterfall_width, 8);
        double x0 = axis.X0, dx = axis.dX;
        char text[32];
        snprintf(text, sizeof text, "dX=%3.4fHz", dx);
        expand_frequency();
        EXPECT_EQ(axis.X0, x0);
        EXPECT_EQ(axis.dX, dx);
        EXPECT_TRUE(shows_text(195, view.waterfall_bottom + 4, text));

        for (int i = 0; i < 80; i++) contract_frequency();
        EXPECT_EQ(axis.bins_per_pixel, c.max_b);
        EXPECT_GE(axis.waterfall_width, 8);
        EXPECT_LE(int64_t(c.width / 2 - 2) * axis.bins_per_pixel, int64_t(INT32_MAX));
        dx = axis.dX;
        contract_frequency();
        EXPECT_EQ(axis.dX, dx);

        for (int i = 0; i < 80; i++) expand_frequency();
        EXPECT_EQ(axis.pixels_per_bin, c.max_p);
    }
}

// Centres so large that the remainder of the scale's left end in 100 kHz
// comes out wildly off: no mark can be placed, and none is drawn, rather
// than a label position converted from far outside any int.
TEST_F(AxisTest, ScaleAtAHugeCentreDrawsNoMarkOutOfReach) {
    struct { int32_t n, width; double bin_hz, centre; } cases[] = {
        {2, 2000, 1962210548.0 / 2, -2.458177282273689e+255},   // found by fuzz_axis
        {1024, 1024, 48000.0 / 1024, 1e300}, {2048, 1200, 5.0 / 2048, -1e300},
        {8192, 1200, 1.0, 1.7976931348623157e308},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.centre);
        start(c.n, c.width, c.bin_hz, c.centre);
        for (int i = 0; i < 4; i++) {
            expand_frequency();
            pan_down();
        }
        EXPECT_GE(axis.first_bin, 0);
    }
    // The mark far to the left of the picture: nothing drawn on the scale.
    start(8192, 1200);
    fillbox(0, 0, 1199, 16, 0);
    draw_scale_marks(2, 1197, 0, 5, 500, 0, -1.48352e+221, 83.5);
    for (int x = 0; x < 1200; x++) EXPECT_EQ(pixel_at(x, 10), 0) << x;
}

TEST_F(AxisTest, ScaleStopsOnStopFlag) {
    start(8192, 1200);
    fillbox(0, 0, 1199, 16, 0);
    process.stop_flag.store(1);
    draw_scale_marks(2, 1197, 0, 5, 500, 96500, 16.5, 83.5);
    // The first label and its first mark only.
    EXPECT_TRUE(shows_text(72, 2, "97000.0"));
    EXPECT_EQ(pixel_at(100, 10), 15);
    EXPECT_EQ(pixel_at(101, 10), 0);
    EXPECT_EQ(pixel_at(183, 10), 0);
    process.stop_flag.store(0);
}

} // namespace
