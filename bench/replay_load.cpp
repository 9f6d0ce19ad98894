// Up from live and R (average 2 to 4), and Down after an Up and E (average
// 2 to 1), over a history of real scratch files, against reading the same
// bytes from them with read_transform. N = 4096, two channels of floats,
// 1728 x 918 with 496 lines. Prints one JSON line, times in milliseconds:
//   replay_load [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/process.h"
#include "net/receiver.h"
#include "net/transform_stream.h"
#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "store/history.h"
#include "store/power_rows.h"
#include "waterfall/axis.h"
#include "waterfall/boxes.h"
#include "waterfall/colours.h"
#include "waterfall/commands.h"
#include "waterfall/intake.h"
#include "waterfall/lines.h"
#include "waterfall/replay.h"
#include "waterfall/view.h"

static double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static std::mt19937 random_numbers(5);

static void feed(int count) {
    std::normal_distribution<float> noise(0.0f, 300.0f);
    for (int i = 0; i < count; i++) {
        int32_t position = ring.fft2_write_position.load(std::memory_order_relaxed);
        float* values = ring.fft2_float + position;
        for (int32_t k = 0; k < ring.transform_values; k++) values[k] = noise(random_numbers);
        ring.fft2_write_position.store((position + ring.transform_values) & ring.fft2_ring_mask,
                                       std::memory_order_release);
        intake_transforms();
    }
}

// Everything replay changes, to start each repeat from the same live state.
struct Saved {
    History history;
    PowerRows rows;
    View view;
    std::vector<float> values;
};

static Saved save() {
    Saved s{history, power_rows, view, {}};
    size_t count = size_t(power_rows.power_ring_size) * 5;
    s.values.assign(power_rows.xypowers, power_rows.xypowers + count);
    return s;
}

static void restore(const Saved& s) {
    float* values = power_rows.xypowers;
    history = s.history;
    power_rows = s.rows;
    power_rows.xypowers = values;
    view = s.view;
    std::copy(s.values.begin(), s.values.end(), values);
    redraw_waterfall();
}

// Reading the transforms of slots first, first - 1, ... as the rebuild does.
static double read_ms(int32_t newest, int32_t count) {
    std::vector<uint8_t> buffer(history.transform_bytes);
    double t0 = now_ms();
    int32_t slot = newest;
    for (int32_t i = 0; i < count; i++) {
        read_transform(slot, buffer.data());
        slot = (slot - 1) & history.slot_mask;
    }
    return now_ms() - t0;
}

int main(int argc, char** argv) {
    int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
    static std::vector<uint8_t> frame(size_t(1728) * 919);
    screen_attach(frame.data(), 1728, 918);
    init_font(2);
    compute_geometry(918, text_grid.text_height, 496);

    auto folder = std::filesystem::temp_directory_path() / ("dulmo-replay-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    receiver.channels = 2;
    receiver.float_samples = 1;
    receiver.fft2_log2 = 12;
    receiver.sample_rate = 192000;
    receiver.window_parameter = 2;
    if (!size_fft2_ring() || !scratch_setup(29, ring.transform_values, 1)) {
        std::fprintf(stderr, "replay_load: set-up failed\n");
        return 1;
    }
    axis.X0 = 14.07;
    axis.bin_width = 192000.0 / ring.fft2_size;
    init_zoom(1728, ring.fft2_size);
    update_frequency_axis();
    colours.colour_ref = 1.30103f + 4.5f;
    view.average_length = 2;
    view.live = 1;
    view.waterfall_row = view.waterfall_bottom - 1;
    allocate_power_rows(2 * view.waterfall_lines + 1, ring.fft2_size, 2, 1);
    layout_boxes();
    redraw_waterfall();
    // More lines than the rows hold, so that the history reaches past them.
    feed(2 * 2 * (2 * view.waterfall_lines + 1) + 200);
    Saved live = save();

    // One transform summed into a row, alone.
    double t_sum = now_ms();
    for (int i = 0; i < 1000; i++) add_powers(ring.fft2_float, power_rows.power_write_position, i == 0);
    double sum_us = now_ms() - t_sum;  // ms per 1000: us each

    double redraw = 1e9, up = 1e9, up_read = 1e9, recompute = 1e9, recompute_read = 1e9;
    double down = 1e9, down_read = 1e9, halve = 1e9, halve_read = 1e9;
    for (int r = 0; r < repeats; r++) {
        double t0 = now_ms();
        redraw_waterfall();
        redraw = std::min(redraw, now_ms() - t0);

        restore(live);
        int32_t depth_before = rows_between(power_rows.power_write_position, power_rows.oldest_power_row);
        t0 = now_ms();
        step_back();
        up = std::min(up, now_ms() - t0);
        // The rebuild added the rows past the former oldest, avg transforms each.
        int32_t q = view.waterfall_lines >> 2;
        int32_t rebuilt = rows_between(power_rows.power_write_position, power_rows.oldest_power_row) -
                          (depth_before - q);
        up_read = std::min(up_read, read_ms(history.oldest_slot + 1000, rebuilt * 2));

        // Down from there: the q rows at the top come again from the history.
        t0 = now_ms();
        step_forward();
        down = std::min(down, now_ms() - t0);
        down_read = std::min(down_read, read_ms(history.view_slot - 1, q * 2));

        restore(live);
        t0 = now_ms();
        halve_average();
        halve = std::min(halve, now_ms() - t0);
        int32_t halved = rows_between(power_rows.power_write_position, power_rows.oldest_power_row);
        halve_read = std::min(halve_read, read_ms(history.next_slot - 1, halved));

        restore(live);
        t0 = now_ms();
        double_average();
        recompute = std::min(recompute, now_ms() - t0);
        int32_t rows = rows_between(power_rows.power_write_position, power_rows.oldest_power_row);
        recompute_read = std::min(recompute_read, read_ms(history.next_slot - 1, rows * view.average_length));
    }
    std::printf("{\"redraw_ms\":%.3f,\"up_ms\":%.3f,\"up_read_ms\":%.3f,\"recompute_ms\":%.3f,"
                "\"recompute_read_ms\":%.3f,\"down_ms\":%.3f,\"down_read_ms\":%.3f,\"halve_ms\":%.3f,"
                "\"halve_read_ms\":%.3f,\"add_powers_us\":%.1f,\"rebuild_vs_read\":%.2f,"
                "\"recompute_vs_read\":%.2f,\"down_vs_read\":%.2f,\"halve_vs_read\":%.2f}\n",
                redraw, up, up_read, recompute, recompute_read, down, down_read, halve, halve_read, sum_us,
                (up - redraw) / up_read, (recompute - redraw) / recompute_read, (down - redraw) / down_read,
                (halve - redraw) / halve_read);
    scratch_close_all();
    scratch_remove_all();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
