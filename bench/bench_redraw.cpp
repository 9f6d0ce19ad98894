// One full redraw of the waterfall on a 1728 x 918 frame buffer, against a
// plain fill of the same pixels. bench/run prints the ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "net/transform_stream.h"
#include "store/power_rows.h"
#include "waterfall/axis.h"
#include "waterfall/lines.h"
#include "waterfall/view.h"

namespace {

std::vector<uint8_t> frame;

// A full picture of noise rows at one bin per pixel, as after a few minutes
// of live data with N = 2048.
void prepare(int32_t pixels_per_bin, int32_t bins_per_pixel) {
    frame.assign(static_cast<size_t>(1728) * 919, 0);
    screen_attach(frame.data(), 1728, 918);
    init_font(2);
    compute_geometry(918, text_grid.text_height, 10000);
    const int32_t bins = 2048;
    ring.fft2_size = bins;
    free_power_rows();
    allocate_power_rows(2 * view.waterfall_lines + 1, bins, 1, 1);
    std::mt19937 random(1);
    std::exponential_distribution<float> noise(1.0f / 4e5f);
    for (int32_t i = 0; i < power_rows.power_ring_size; i++) power_rows.powers[i] = noise(random);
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
