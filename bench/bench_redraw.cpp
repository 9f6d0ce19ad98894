// One full redraw of the waterfall on a 1728 x 918 frame buffer, against
// loops over the same rows and pixels: a plain fill, the rows read and the
// pixels written with no colour logic (the floor), and the simplest loop
// through the threshold table (the exact floor). The cost of a new line,
// scrolls included, against drawing one line. bench/run prints the ratios.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "net/transform_stream.h"
#include "store/power_rows.h"
#include "waterfall/axis.h"
#include "waterfall/colours.h"
#include "waterfall/lines.h"
#include "waterfall/view.h"

namespace {

std::vector<uint8_t> frame;

// A full picture of noise rows, as after a few minutes of live data with
// N = 2048.
void prepare(int32_t pixels_per_bin, int32_t bins_per_pixel, int32_t channels = 1) {
    frame.assign(static_cast<size_t>(1728) * 919, 0);
    screen_attach(frame.data(), 1728, 918);
    init_font(2);
    compute_geometry(918, text_grid.text_height, 10000);
    const int32_t bins = 2048;
    ring.fft2_size = bins;
    free_power_rows();
    allocate_power_rows(2 * view.waterfall_lines + 1, bins, channels, 1);
    std::mt19937 random(1);
    std::exponential_distribution<float> noise(1.0f / 4e5f);
    float* values = channels == 1 ? power_rows.powers : power_rows.xypowers;
    const int32_t per_bin = channels == 1 ? 1 : 5;
    for (int32_t i = 0; i < power_rows.power_ring_size * per_bin; i++) values[i] = noise(random);
    power_rows.power_write_position = 0;
    view.waterfall_row = view.waterfall_top + 1;
    axis.bin_width = 46.875;
    axis.pixels_per_bin = pixels_per_bin;
    axis.bins_per_pixel = bins_per_pixel;
    update_frequency_axis();
}

void BM_redraw_one_to_one(benchmark::State& state) {
    prepare(1, 1);
    for (auto _ : state) redraw_waterfall();
}
BENCHMARK(BM_redraw_one_to_one)->Unit(benchmark::kMillisecond);

void BM_redraw_two_pixels_per_bin(benchmark::State& state) {
    prepare(2, 0);
    for (auto _ : state) redraw_waterfall();
}
BENCHMARK(BM_redraw_two_pixels_per_bin)->Unit(benchmark::kMillisecond);

// Two channels in each polarization mode, one bin per pixel.
void BM_redraw_two_channels(benchmark::State& state) {
    prepare(1, 1, 2);
    power_rows.pol_mode = int32_t(state.range(0));
    for (auto _ : state) redraw_waterfall();
}
BENCHMARK(BM_redraw_two_channels)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

// The rows the redraw shows, read as it reads them (one bin per pixel), and
// the pixels written with a value that depends on each power.
template <typename Colour>
void read_and_write(Colour colour) {
    const int32_t x0 = axis.first_pixel_column, width = axis.last_pixel_column - x0;
    int32_t pos = power_rows.power_write_position;
    for (int32_t y = view.waterfall_row + 1; y < view.waterfall_bottom; y++) {
        pos = row_back(pos, 1);
        const float* row = power_rows.powers + pos + axis.first_bin;
        uint8_t* out = screen.frame_buffer + size_t(screen.screen_height - y) * 1728 + x0;
        for (int32_t x = 0; x < width; x++) out[x] = colour(row[x]);
    }
    benchmark::ClobberMemory();
}

void BM_floor(benchmark::State& state) {
    prepare(1, 1);
    for (auto _ : state)
        read_and_write([](float v) { return uint8_t(__builtin_bit_cast(uint32_t, v) >> 23); });
}
BENCHMARK(BM_floor)->Unit(benchmark::kMillisecond);

// Each pixel's level as the count of thresholds its power reaches.
void BM_exact_floor(benchmark::State& state) {
    prepare(1, 1);
    update_colour_table();
    const double* t = colour_table.threshold;
    for (auto _ : state)
        read_and_write([t](float v) {
            int level = 0;
            for (int k = 0; k < 22; k++) level += double(v) >= t[k];
            return colour_scale[level];
        });
}
BENCHMARK(BM_exact_floor)->Unit(benchmark::kMillisecond);

// New lines as the intake completes them: each drawn at the top, a scroll
// every scroll_step lines.
void BM_new_line_with_scrolls(benchmark::State& state) {
    prepare(1, 1);
    view.waterfall_row = view.waterfall_bottom - 1;
    redraw_waterfall();
    for (auto _ : state) {
        draw_waterfall_line(view.waterfall_row, power_rows.power_write_position);
        view.waterfall_row--;
        if (view.waterfall_row <= view.waterfall_top) scroll_waterfall();
        power_rows.power_write_position = row_forward(power_rows.power_write_position, 1);
    }
}
BENCHMARK(BM_new_line_with_scrolls)->Unit(benchmark::kMicrosecond);

void BM_line_draw(benchmark::State& state) {
    prepare(1, 1);
    int32_t pos = 0;
    for (auto _ : state) {
        draw_waterfall_line(view.waterfall_top + 10, pos);
        pos = row_forward(pos, 1);
    }
}
BENCHMARK(BM_line_draw)->Unit(benchmark::kMicrosecond);

// The baseline: the same rows filled with one byte each.
void BM_plain_fill(benchmark::State& state) {
    prepare(1, 1);
    const size_t first = static_cast<size_t>(screen.screen_height - view.waterfall_bottom) * 1728;
    const size_t bytes = static_cast<size_t>(view.waterfall_lines + 1) * 1728;
    uint8_t colour = 0;
    for (auto _ : state) {
        std::memset(frame.data() + first, colour++, bytes);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_plain_fill)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
