// One full redraw of the waterfall on a 1728 x 918 frame buffer, against
// two floors that do the same work with no more than they must: reading
// the shown rows, taking the strongest of a column's bins, writing the
// frame buffer. The memory floor moves the same bytes at memcpy and memset
// speed; the exact floor is the simplest loop that gives the same pixels:
// each pixel's level is the count of 22 float thresholds (found by
// bisection on the colour formula itself) that its power reaches, in fixed
// blocks of 8 pixels that the compiler vectorizes at the build's level.
// Both are compiled with the rest of the program, at its build type.
//
// The rows hold powers spread log-uniformly over every colour level at the
// default reference (the histogram of the levels drawn is printed); a
// second data set, the noise of a quiet band (mean 4e5), is kept beside it.
// One bin per pixel (N = 2048) and four (N = 8192, the nominal stream).
// Also: a new line with its scrolls against drawing one line, and the
// spectrum plot's drawing of a new line (its traces and pixels, the K = 16
// mean, the holds) against drawing one line.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "net/transform_stream.h"
#include "store/power_rows.h"
#include "waterfall/axis.h"
#include "waterfall/choices.h"
#include "waterfall/colours.h"
#include "waterfall/lines.h"
#include "waterfall/spectrum_plot.h"
#include "waterfall/view.h"

namespace {

std::vector<uint8_t> frame;
enum Data { SPREAD, NOISE };

// The default reference and gain: a level per 1/20 decade from colour_ref.
constexpr double LOWEST_DECADE = 1.30103 - 0.05, HIGHEST_DECADE = 1.30103 + 23.0 / 20 + 0.05;

// A full picture of rows, as after a few minutes of live data.
void prepare(int32_t bins, int32_t pixels_per_bin, int32_t bins_per_pixel, Data data = SPREAD,
             int32_t channels = 1) {
    frame.assign(static_cast<size_t>(1728) * 919, 0);
    screen_attach(frame.data(), 1728, 918);
    init_font(2);
    compute_geometry(918, text_grid.text_height, 10000);
    ring.fft2_size = bins;
    free_power_rows();
    allocate_power_rows(2 * view.waterfall_lines + 1, bins, channels, 1);
    std::mt19937 random(1);
    std::exponential_distribution<float> noise(1.0f / 4e5f);
    std::uniform_real_distribution<double> decade(LOWEST_DECADE, HIGHEST_DECADE);
    float* values = channels == 1 ? power_rows.powers : power_rows.xypowers;
    const int32_t per_bin = channels == 1 ? 1 : 5;
    for (int32_t i = 0; i < power_rows.power_ring_size * per_bin; i++)
        values[i] = data == NOISE ? noise(random) : float(std::pow(10.0, decade(random)));
    power_rows.power_write_position = 0;
    view.waterfall_row = view.waterfall_top + 1;
    axis.bin_width = 46.875;
    axis.pixels_per_bin = pixels_per_bin;
    axis.bins_per_pixel = bins_per_pixel;
    update_frequency_axis();
    colours = Colours{};
}

void redraw(benchmark::State& state, int32_t bins, int32_t per_pixel, Data data) {
    prepare(bins, per_pixel == 1 ? 1 : 0, per_pixel, data);
    for (auto _ : state) redraw_waterfall();
}

void BM_redraw_one_to_one(benchmark::State& state) { redraw(state, 2048, 1, SPREAD); }
BENCHMARK(BM_redraw_one_to_one)->Unit(benchmark::kMillisecond);
void BM_redraw_four_bins(benchmark::State& state) { redraw(state, 8192, 4, SPREAD); }
BENCHMARK(BM_redraw_four_bins)->Unit(benchmark::kMillisecond);
void BM_redraw_noise(benchmark::State& state) { redraw(state, 2048, 1, NOISE); }
BENCHMARK(BM_redraw_noise)->Unit(benchmark::kMillisecond);

void BM_redraw_two_pixels_per_bin(benchmark::State& state) {
    prepare(2048, 2, 0);
    for (auto _ : state) redraw_waterfall();
}
BENCHMARK(BM_redraw_two_pixels_per_bin)->Unit(benchmark::kMillisecond);

// Two channels in each polarization mode, one bin per pixel.
void BM_redraw_two_channels(benchmark::State& state) {
    prepare(2048, 1, 1, SPREAD, 2);
    power_rows.pol_mode = int32_t(state.range(0));
    for (auto _ : state) redraw_waterfall();
}
BENCHMARK(BM_redraw_two_channels)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

// The shown rows as the redraw walks them: row y holds the line of the row
// y - waterfall_row rows back from power_write_position; pixel x of it is
// the bins first_bin + x * b .. + b - 1.
template <typename Row>
void each_shown_row(Row row) {
    const int32_t x0 = axis.first_pixel_column, width = axis.last_pixel_column - x0;
    const int32_t b = axis.bins_per_pixel < 1 ? 1 : axis.bins_per_pixel;
    int32_t pos = power_rows.power_write_position;
    for (int32_t y = view.waterfall_row + 1; y < view.waterfall_bottom; y++) {
        pos = row_back(pos, 1);
        const float* bins = power_rows.powers + pos + axis.first_bin;
        uint8_t* out = screen.frame_buffer + size_t(screen.screen_height - y) * screen.screen_width + x0;
        row(bins, out, width, b);
    }
}

// The memory floor: the same rows read, the same bytes written.
float scratch[8192 * 4];
void memory_floor() {
    each_shown_row([](const float* bins, uint8_t* out, int32_t width, int32_t b) {
        std::memcpy(scratch, bins, size_t(width) * size_t(b) * sizeof(float));
        std::memset(out, int(std::bit_cast<uint32_t>(scratch[0]) >> 24), size_t(width));
    });
    benchmark::ClobberMemory();
}

// The colour formula's level of a power (0 .. 22).
int formula_level(float power) {
    float l = float(std::log10(double(power)));
    double level = (double(l) - double(colours.colour_ref)) * double(colours.colour_gain);
    if (!(level >= 0.0)) level = 0.0;
    if (level >= 23.0) level = 22.0;
    return int(level);
}

// The exact floor's thresholds: the smallest float whose level, by the
// formula, is at least k; a level never reached, NaN (no float reaches it).
float float_threshold[22];
void find_float_thresholds() {
    for (int k = 1; k <= 22; k++) {
        uint32_t lo = 0, hi = 0x7f800000;  // 0 .. +inf, in the order of their bits
        if (formula_level(std::bit_cast<float>(hi)) < k) {
            float_threshold[k - 1] = std::nanf("");
            continue;
        }
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            if (formula_level(std::bit_cast<float>(mid)) >= k) hi = mid;
            else lo = mid + 1;
        }
        float_threshold[k - 1] = std::bit_cast<float>(hi);
    }
}

enum { BLOCK = 8 };

// A block of 8 pixels: the strongest of each pixel's b bins (from 0, as the
// line drawing takes it), its level counted against the thresholds, its colour.
inline void exact_block(const float* __restrict bins, uint8_t* __restrict out, int32_t b) {
    float m[BLOCK];
    if (b == 1) {
        for (int x = 0; x < BLOCK; x++) m[x] = bins[x];
    } else {
        for (int x = 0; x < BLOCK; x++) m[x] = 0.0f;
        for (int32_t k = 0; k < b; k++)
            for (int x = 0; x < BLOCK; x++) {
                float v = bins[x * b + k];
                m[x] = v > m[x] ? v : m[x];
            }
    }
    int32_t level[BLOCK] = {};
    for (int t = 0; t < 22; t++) {
        const float threshold = float_threshold[t];
        for (int x = 0; x < BLOCK; x++) level[x] += m[x] >= threshold;
    }
    for (int x = 0; x < BLOCK; x++) out[x] = colour_scale[level[x]];
}

void exact_floor() {
    each_shown_row([](const float* bins, uint8_t* out, int32_t width, int32_t b) {
        int32_t x = 0;
        for (; x + BLOCK <= width; x += BLOCK) exact_block(bins + size_t(x) * b, out + x, b);
        for (; x < width; x++) {   // the last pixels of a width not a multiple of the block
            float m = bins[size_t(x) * b];
            if (b > 1) {
                m = 0.0f;
                for (int32_t k = 0; k < b; k++) m = bins[size_t(x) * b + k] > m ? bins[size_t(x) * b + k] : m;
            }
            int32_t level = 0;
            for (float t : float_threshold) level += m >= t;
            out[x] = colour_scale[level];
        }
    });
    benchmark::ClobberMemory();
}

void floor_of(benchmark::State& state, void (*floor)(), int32_t bins, int32_t per_pixel) {
    prepare(bins, per_pixel == 1 ? 1 : 0, per_pixel);
    find_float_thresholds();
    for (auto _ : state) floor();
}

void BM_floor(benchmark::State& state) { floor_of(state, memory_floor, 2048, 1); }
BENCHMARK(BM_floor)->Unit(benchmark::kMillisecond);
void BM_exact_floor(benchmark::State& state) { floor_of(state, exact_floor, 2048, 1); }
BENCHMARK(BM_exact_floor)->Unit(benchmark::kMillisecond);
void BM_floor_four_bins(benchmark::State& state) { floor_of(state, memory_floor, 8192, 4); }
BENCHMARK(BM_floor_four_bins)->Unit(benchmark::kMillisecond);
void BM_exact_floor_four_bins(benchmark::State& state) { floor_of(state, exact_floor, 8192, 4); }
BENCHMARK(BM_exact_floor_four_bins)->Unit(benchmark::kMillisecond);

// New lines as the intake completes them: each drawn at the top, a scroll
// every scroll_step lines.
void BM_new_line_with_scrolls(benchmark::State& state) {
    prepare(2048, 1, 1);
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
    prepare(2048, 1, 1);
    int32_t pos = 0;
    for (auto _ : state) {
        draw_waterfall_line(view.waterfall_top + 10, pos);
        pos = row_forward(pos, 1);
    }
}
BENCHMARK(BM_line_draw)->Unit(benchmark::kMicrosecond);

// The plot's drawing of each new line, as the intake has it drawn: the
// ring full, every row of spread powers, the plot over the picture's
// bottom. What the holds and the axis take anew on the way is in it.
void BM_spectrum_plot_new_line(benchmark::State& state) {
    prepare(2048, 1, 1);
    choices.now.spectrum = true;
    power_rows.oldest_power_row = row_forward(power_rows.power_write_position, 1);
    redraw_waterfall();
    if (!spectrum_plot_shown(nullptr)) {
        state.SkipWithError("the plot is not shown");
        return;
    }
    for (auto _ : state) {
        power_rows.power_write_position = row_forward(power_rows.power_write_position, 1);
        power_rows.oldest_power_row = row_forward(power_rows.oldest_power_row, 1);
        spectrum_plot_new_line();
    }
    choices.now.spectrum = false;
}
BENCHMARK(BM_spectrum_plot_new_line)->Unit(benchmark::kMicrosecond);

// The picture's pixels between the frame lines.
std::vector<uint8_t> picture() {
    std::vector<uint8_t> p;
    const int32_t x0 = axis.first_pixel_column, x1 = axis.last_pixel_column;
    for (int32_t y = view.waterfall_row + 1; y < view.waterfall_bottom; y++) {
        const uint8_t* row = screen.frame_buffer + size_t(screen.screen_height - y) * screen.screen_width;
        p.insert(p.end(), row + x0, row + x1);
    }
    return p;
}

// Before any timing: the exact floor must draw the redraw's pixels, or it
// measures other work; and the levels the redraw drew.
bool floors_draw_the_redraws_pixels() {
    for (int32_t per_pixel : {1, 4}) {
        prepare(per_pixel == 1 ? 2048 : 8192, per_pixel == 1 ? 1 : 0, per_pixel);
        find_float_thresholds();
        redraw_waterfall();
        std::vector<uint8_t> drawn = picture();
        std::memset(frame.data(), 0, frame.size());
        exact_floor();
        if (picture() != drawn) {
            std::fprintf(stderr, "bench_redraw: the exact floor draws other pixels than the redraw "
                                 "(%d bins a pixel)\n", per_pixel);
            return false;
        }
        long count[23] = {};
        for (uint8_t c : drawn) {
            int level = c == 0 ? 0 : c == 15 ? 21 : c >= 36 && c <= 55 ? c - 35 : -1;
            if (level < 0) {
                std::fprintf(stderr, "bench_redraw: colour %d is no level\n", c);
                return false;
            }
            count[level]++;
        }
        std::fprintf(stderr, "levels drawn (%d bin%s a pixel, %zu pixels):", per_pixel,
                     per_pixel == 1 ? "" : "s", drawn.size());
        for (int l = 0; l <= 21; l++) {
            double share = 100.0 * double(count[l]) / double(drawn.size());
            if (l < 21) std::fprintf(stderr, " %d:%.1f%%", l, share);
            else std::fprintf(stderr, " 21-22:%.1f%%", share);
        }
        std::fprintf(stderr, "\n");
        for (int l = 0; l <= 21; l++)
            if (count[l] == 0) {
                std::fprintf(stderr, "bench_redraw: level %d never drawn: the data do not cover the palette\n", l);
                return false;
            }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!floors_draw_the_redraws_pixels()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
