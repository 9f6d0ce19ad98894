// The readout under the pointer: the bin a pixel shows, its absolute
// frequency, the line's time and age, the power per transform; the stream's
// health; the readout line, and the band over the picture that the lines
// drawn under it keep and that leaves the picture as it was.
#include <cmath>
#include <cstdio>
#include <string>

#include "viewer_fixture.h"
#include "base/utc_text.h"
#include "store/history.h"
#include "waterfall/choices.h"
#include "waterfall/commands.h"
#include "waterfall/line_times.h"
#include "waterfall/readout.h"
#include "waterfall/screen_text.h"
#include "viewer/viewer.h"

namespace {

constexpr int64_t S = 1000000000;
constexpr int64_t T0 = int64_t{1714597620} * S;   // 2024-05-01 21:07:00 UTC

// N = 16 bins of 62.5 Hz around 100 MHz; at 640 columns 40 pixels a bin,
// bins 1 .. 15 from column 40. Transform t has bin 0 = 1 and bin 1 =
// (t + 1)^2 and arrived at T0 + t * 16 ms.
struct Readout : ViewerFixture {
    void start(int height = 0) {
        set_up_viewer(ViewerOptions{.width = 640, .height = height, .lines = 64});
        first_arrival_ns = T0;
        arrival_step_ns = 16000000;
    }
    // The lines' rows between the frame columns (a scroll blackens the right
    // frame column beside the rows it clears).
    static std::vector<uint8_t> picture() {
        std::vector<uint8_t> out;
        for (int32_t y = view.waterfall_top + 1; y < view.waterfall_bottom; y++)
            for (int32_t x = axis.first_pixel_column; x < axis.last_pixel_column; x++)
                out.push_back(pixel_at(x, y));
        return out;
    }
    static std::string mhz(int32_t bin) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f MHz",
                      100.0 + (bin - 8) * (62.5 * 0.000001) + choices.now.frequency_offset);
        return text;
    }
    // The text for line d and bin 1, as the readout is to give it.
    std::string expected(int32_t d) const {
        ShownLine line = shown_line(d);
        int32_t newest = int32_t((line.time_ns - T0) / arrival_step_ns);
        double sum = 0;
        for (int32_t t = newest - view.average_length + 1; t <= newest; t++) sum = float(sum + double(t + 1) * (t + 1));
        char clock[UTC_TEXT_BYTES], text[200];
        utc_clock_text(line.time_ns, false, clock);
        double age = double(shown_line(1).time_ns - line.time_ns) * 1e-9;
        std::snprintf(text, sizeof text, "%s  bin 1  %s.%d UTC  -%.1f s  %.1f dB", mhz(1).c_str(), clock,
                      int(line.time_ns % S / 100000000), age, 10 * std::log10(sum / view.average_length));
        return text;
    }
};

TEST_F(Readout, TheBinTheTimeAndThePowerUnderThePointer) {
    start();
    feed(200);
    for (int32_t d : {1, 3, 40}) {
        SCOPED_TRACE(d);
        for (int32_t x : {40, 45, 59}) EXPECT_EQ(cursor_text(x, view.waterfall_row + d), expected(d)) << x;
    }
    // Between two bins, the nearer one: bin 2 holds nothing.
    std::string two = cursor_text(60, view.waterfall_row + 1);
    EXPECT_EQ(two.rfind(mhz(2) + "  bin 2  ", 0), 0u) << two;
    EXPECT_EQ(two.substr(two.size() - 9), "  -inf dB") << two;
    // E and R change what a line holds, not the power per transform.
    std::string before = cursor_text(45, view.waterfall_row + 2);
    double_average();
    EXPECT_EQ(cursor_text(45, view.waterfall_row + 2), expected(2));
    EXPECT_NE(cursor_text(45, view.waterfall_row + 2), before);
}

TEST_F(Readout, OverTheScaleTheFrequencyAloneAndNothingElsewhere) {
    start();
    feed(200);
    choices.now.frequency_offset = -9750.5;
    EXPECT_EQ(cursor_text(45, 3), mhz(1) + "  bin 1");
    EXPECT_EQ(cursor_text(45, view.waterfall_row), mhz(1) + "  bin 1");   // above the newest line
    EXPECT_EQ(cursor_text(39, view.waterfall_row + 1), "");                // left of the picture
    EXPECT_EQ(cursor_text(600, view.waterfall_row + 1), "");               // its right frame
    EXPECT_EQ(cursor_text(45, view.waterfall_top), "");                    // the frame
    EXPECT_EQ(cursor_text(45, view.waterfall_bottom + 3), "");             // the boxes
}

// Contracted, a pixel shows the strongest of its bins, and so does the readout.
TEST_F(Readout, AContractedPixelReadsItsStrongestBin) {
    start();
    feed(100);
    axis.pixels_per_bin = 0;
    axis.bins_per_pixel = 2;
    compute_frequency_axis();
    const int32_t row = shown_line(1).row, x = axis.first_pixel_column + 1;
    const int32_t k = axis.first_bin + 2;   // the column's bins: k and k + 1
    power_rows.powers[row + k] = 5.0f;
    power_rows.powers[row + k + 1] = 50.0f;
    char want[64];
    std::snprintf(want, sizeof want, "  bin %d  ", k + 1);
    std::string text = cursor_text(x, view.waterfall_row + 1);
    EXPECT_NE(text.find(want), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 9), "  14.0 dB") << text;   // 50 / 2 transforms
}

TEST(StreamHealth, NoDataAfterTwoSecondsOfSilence) {
    fresh_viewer();
    EXPECT_EQ(stream_health_text(T0), "");   // nothing heard yet
    ring.last_datagram_ns.store(T0 + 5 * S + 400000000);
    EXPECT_EQ(stream_health_text(T0 + 7 * S), "");
    EXPECT_EQ(stream_health_text(T0 + 7 * S + 400000000), "No data since 21:07:05 UTC");
    EXPECT_EQ(stream_health_text(T0 + 3600 * S), "No data since 21:07:05 UTC");
}

// Where a text line is free below the boxes, the readout stands there.
TEST_F(Readout, OnTheLineBelowTheBoxes) {
    start(200);
    feed(200);
    const int32_t line = readout_place(current_screen_geometry()).line;
    ASSERT_GT(line, 0);
    choices.now.cursor = true;
    mouse_state.mouse_x.store(45);
    mouse_state.mouse_y.store(view.waterfall_row + 3);
    std::vector<uint8_t> picture = frame();
    update_readout();
    EXPECT_TRUE(shows_text(0, line * text_grid.text_height + 1, expected(3).c_str()));
    // The pointer gone, the line is empty again and nothing else changed.
    mouse_state.pointer_inside.store(0);
    readout_line.next_check = readout_line.latest = 0;
    update_readout();
    EXPECT_TRUE(frame() == picture);
}

// No line free: a band at the picture's top, kept over the lines that the
// intake draws and scrolls under it, and the picture restored when it goes.
TEST_F(Readout, InABandAtThePicturesTopWhereNoLineIsFree) {
    start();
    ASSERT_TRUE(readout_place(current_screen_geometry()).in_picture);
    feed(200);
    const std::vector<uint8_t> without = frame();
    choices.now.cursor = true;
    mouse_state.mouse_x.store(45);
    mouse_state.mouse_y.store(view.waterfall_row + 30);
    update_readout();
    ASSERT_EQ(readout_line.shown_at, READOUT_BAND);
    const PixelRect band = readout_place(current_screen_geometry()).band;
    EXPECT_TRUE(shows_text(band.x + 2, band.y + 1, readout_line.shown.c_str()));
    EXPECT_FALSE(frame() == without);

    for (int i = 0; i < 9; i++) {
        feed(23);   // lines under the band, and scrolls
        std::vector<uint8_t> drawn = picture();
        redraw_waterfall();
        EXPECT_TRUE(picture() == drawn) << "after " << i;
    }
    choices.now.cursor = false;
    readout_line.next_check = readout_line.latest = 0;
    update_readout();
    EXPECT_EQ(readout_line.shown, "");
    std::vector<uint8_t> gone = picture();
    redraw_waterfall();   // no band: a full redraw without it
    EXPECT_TRUE(picture() == gone);
}

} // namespace
