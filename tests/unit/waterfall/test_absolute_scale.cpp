// The absolute scale (L): labels in MHz at multiples of a step wide enough
// for the longest of them, with the decimals the step needs, the frequency
// offset added, the unit at the right end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "net/receiver.h"
#include "net/transform_stream.h"
#include "support/test_support.h"
#include "waterfall/absolute_scale.h"
#include "waterfall/axis.h"
#include "waterfall/choices.h"
#include "waterfall/commands.h"
#include "waterfall/view.h"
#include "viewer/viewer.h"

namespace {

TEST(AbsoluteLabels, DecimalsTheStepNeeds) {
    const std::pair<double, int32_t> cases[] = {
        {5000, 3}, {2000, 3}, {1e4, 2}, {5e5, 1}, {1e6, 0}, {2e7, 0}, {500, 4}, {1, 6}, {0.5, 7}, {0.02, 8},
    };
    for (auto [step, decimals] : cases) EXPECT_EQ(absolute_label_decimals(step), decimals) << step;
    EXPECT_EQ(absolute_label(14070123.4, 6), "14.070123");
    EXPECT_EQ(absolute_label(-9735930000.0, 3), "-9735.930");
}

struct AbsoluteScale : ::testing::Test {
    ScratchFolder folder;   // L saves the choice in par_view
    void SetUp() override { fresh_viewer(); }
    void TearDown() override { fresh_viewer(); }

    // N = 1024 bins of 46.875 Hz around 14.070 MHz, one a column on 1024.
    void start() {
        test_screen(1024, 700, 1);
        view.waterfall_top = 16;
        view.waterfall_lines = 576;
        view.waterfall_bottom = 592;
        view.waterfall_row = view.waterfall_bottom - 1;
        ring.fft2_size = 1024;
        receiver.sample_rate = 48000;
        receiver.centre_frequency.store(14.070);
        axis.X0 = 14.070;
        init_zoom(1024, 1024);
        compute_frequency_axis();
        choices.now.absolute_scale = true;
    }

    // The labels that a step and its decimals give, each where it belongs:
    // centred on the column of its frequency, the first clear of the left
    // end, the last clear of the unit.
    int expect_labels(double step, int32_t decimals, double offset_mhz) {
        const int32_t tw = text_grid.text_width;
        const int32_t unit_x = axis.last_pixel_column - 1 - 3 * tw - 2;
        const double low = axis.X0 * 1e6 - axis.half_bins * axis.bin_width + offset_mhz * 1e6;
        int shown = 0;
        for (double k = std::ceil(low / step - 1e-9);; k++) {
            std::string text = absolute_label(k * step, decimals);
            double x = axis.first_pixel_column + (k * step - low) / axis.dX;
            int32_t lx = int32_t(std::trunc(x - int32_t(text.size()) * tw / 2));
            if (lx + int32_t(text.size()) * tw + 2 >= unit_x) break;
            if (lx <= axis.first_pixel_column + 2) continue;
            EXPECT_TRUE(shows_text(lx, 2, text.c_str())) << text << " at " << lx;
            shown++;
        }
        EXPECT_TRUE(shows_text(unit_x + 2, 2, "MHz"));
        return shown;
    }
};

TEST_F(AbsoluteScale, LabelsInMHzWithTheOffsetAndAsWideAsTheyNeed) {
    start();
    struct Case { double offset; double step; int32_t decimals; };
    const Case cases[] = {
        {0, 5000, 3},             // "14.070": the plain scale's step, 8 cells of 46.875 Hz, rounded up
        {-9750, 5000, 3},         // "-9735.930": 9 cells and two apart still fit in 106 columns
        {1e6, 5000, 3},           // "1000014.070", 11 cells
        {1e7, 10000, 2},          // "10000014.07": a wider step, fewer decimals
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        choices.now.frequency_offset = c.offset;
        draw_frequency_scale();
        EXPECT_GE(expect_labels(c.step, c.decimals, c.offset), 4);
    }
}

// L switches between the two scales and back to the very same pixels.
TEST_F(AbsoluteScale, LSwitchesAndSwitchesBack) {
    start();
    choices.now.absolute_scale = false;
    draw_frequency_scale();
    std::vector<uint8_t> plain(screen.frame_buffer, screen.frame_buffer + screen.screen_total_pixels);
    run_command(CMD_TOGGLE_ABSOLUTE_SCALE);
    EXPECT_TRUE(choices.now.absolute_scale);
    EXPECT_EQ(expect_labels(5000, 3, 0), 9);
    run_command(CMD_TOGGLE_ABSOLUTE_SCALE);
    EXPECT_TRUE(std::memcmp(plain.data(), screen.frame_buffer, plain.size()) == 0);
}

} // namespace
