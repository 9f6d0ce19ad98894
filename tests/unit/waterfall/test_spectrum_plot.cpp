// The spectrum plot on the screen: what new lines draw is what drawing the
// whole plot gives, and it stays over the picture's scrolls; E and R do not
// move it; G off gives back the picture it covered.
#include <random>

#include "viewer_fixture.h"
#include "waterfall/commands.h"
#include "waterfall/spectrum_plot.h"

namespace {

struct SpectrumPlotTest : ViewerFixture {
    std::mt19937 random{3};

    // A transform of integer values (whole powers, summed exactly), each
    // bin's from draw(bin).
    template <typename Draw>
    void put(Draw draw) {
        int32_t position = ring.fft2_write_position.load(std::memory_order_relaxed);
        float* values = ring.fft2_float + position;
        for (int32_t k = 0; k < ring.fft2_size; k++) {
            values[2 * k] = float(draw(k));
            values[2 * k + 1] = 0.0f;
        }
        fed.fetch_add(1);
        ring.fft2_write_position.store((position + ring.transform_values) & ring.fft2_ring_mask,
                                       std::memory_order_release);
        intake_transforms();
    }

    static std::vector<uint8_t> rect_pixels(const PixelRect& r) {
        std::vector<uint8_t> out;
        for (int32_t y = r.y; y < r.y + r.height; y++) {
            const uint8_t* row = screen.frame_buffer + size_t(screen.screen_height - y) * screen.screen_width;
            out.insert(out.end(), row + r.x, row + r.x + r.width);
        }
        return out;
    }
};

TEST_F(SpectrumPlotTest, NewLinesDrawWhatTheWholePlotIsAndItStaysOverTheScrolls) {
    set_up_viewer(ViewerOptions{.width = 640, .lines = 100});
    choices.now.spectrum = true;
    std::uniform_int_distribution<int> amplitude(0, 3000);
    std::bernoulli_distribution burst(0.02);
    redraw_waterfall();
    PixelRect where;
    ASSERT_TRUE(spectrum_plot_shown(&where));
    EXPECT_TRUE(spectrum_plot.place.in_picture);
    for (int i = 0; i < 400; i++) {
        put([&](int32_t) { return burst(random) ? 100000 : amplitude(random); });
        if (i % 2 == 1) {
            SCOPED_TRACE(i);
            ASSERT_EQ(rect_pixels(where), spectrum_plot_image());
        }
    }
    EXPECT_GT(spectrum_plot.traces.held_lines, 150);
    const std::vector<uint8_t> drawn = spectrum_plot_image();
    draw_spectrum_plot_pixels();
    EXPECT_EQ(spectrum_plot_image(), drawn);
    // Every trace is on it.
    for (uint8_t colour : TRACE_COLOURS)
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), colour), drawn.end()) << int(colour);
}

TEST_F(SpectrumPlotTest, EAndRLeaveItWhereItWasAndTheNewestStandsAtItsDecibels) {
    set_up_viewer(ViewerOptions{.width = 640, .lines = 100});
    choices.now.spectrum = true;
    redraw_waterfall();
    // The same transform every time: each row is n times it.
    std::vector<int> amplitudes(size_t(ring.fft2_size));
    for (int& a : amplitudes) a = std::uniform_int_distribution<int>(1, 300)(random);
    amplitudes[5] = 3000;
    for (int i = 0; i < 300; i++) put([&](int32_t k) { return amplitudes[size_t(k)]; });
    const std::vector<uint8_t> at_two = spectrum_plot_image();
    // Bin 5's column: the first of its pixels.
    const int32_t x = (5 - axis.first_bin) * (axis.pixels_per_bin > 0 ? axis.pixels_per_bin : 1);
    const double db = 10.0 * std::log10(3000.0 * 3000.0);
    const double row = plot_row_of_db(db, spectrum_plot.top_db, spectrum_plot.bottom_db, spectrum_plot.place.rect.height);
    EXPECT_NEAR(spectrum_plot.row_of[TRACE_NEWEST][size_t(x)], row, 0.5);
    double_average();
    EXPECT_EQ(view.average_length, 4);
    EXPECT_EQ(spectrum_plot_image(), at_two);
    halve_average();
    halve_average();
    EXPECT_EQ(view.average_length, 1);
    EXPECT_EQ(spectrum_plot_image(), at_two);
}

TEST_F(SpectrumPlotTest, GOffGivesBackThePictureItCovered) {
    for (bool below : {false, true}) {
        SCOPED_TRACE(below);
        // Below the boxes when the screen has rows to spare.
        set_up_viewer(ViewerOptions{.width = 640, .height = below ? 400 : 0, .lines = 64});
        feed(300);
        redraw_waterfall();
        const std::vector<uint8_t> before = frame();
        run_command(CMD_TOGGLE_SPECTRUM);
        ASSERT_TRUE(spectrum_plot_shown(nullptr));
        EXPECT_EQ(spectrum_plot.place.in_picture, !below);
        EXPECT_NE(frame(), before);
        feed(10);
        run_command(CMD_TOGGLE_SPECTRUM);
        EXPECT_FALSE(spectrum_plot_shown(nullptr));
        redraw_waterfall();   // the lines the plot covered, as they are now
        const std::vector<uint8_t> after = frame();
        fresh_viewer();
        set_up_viewer(ViewerOptions{.width = 640, .height = below ? 400 : 0, .lines = 64});
        feed(310);
        redraw_waterfall();
        EXPECT_EQ(after, frame());
    }
}

} // namespace
