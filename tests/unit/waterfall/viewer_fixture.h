// A viewer set up by hand for the worker, replay and help tests: screen,
// picture geometry, fft2 ring, history in a scratch folder, power rows, axis
// and boxes. Transform number t has bin 0 = (1, 0) and bin 1 = (t + 1, 0), so
// a row's bin 0 counts its transforms and bin 1 tells which they were.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "net/receiver.h"
#include "net/transform_stream.h"
#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "base/key_queue.h"
#include "base/process.h"
#include "store/history.h"
#include "store/power_rows.h"
#include "support/test_support.h"
#include "waterfall/axis.h"
#include "waterfall/boxes.h"
#include "waterfall/colours.h"
#include "waterfall/intake.h"
#include "waterfall/lines.h"
#include "waterfall/screen_text.h"
#include "waterfall/view.h"
#include "viewer/viewer.h"

struct ViewerOptions {
    int width = 640;
    int height = 0;        // 0: just below the boxes
    int font_scale = 1;
    int max_scrfiles = 26;
    int lines = 64;
    int top = 0;           // 0: as the worker computes it
    bool boxes = true;
};

struct ViewerFixture : ::testing::Test {
    ScratchFolder folder;
    std::atomic<int> fed{0};   // number of the next transform put into the ring
    // Transform t arrives at first_arrival_ns + t * arrival_step_ns (0: no time).
    int64_t first_arrival_ns = 0, arrival_step_ns = 0;

    static void reset_all() {
        fresh_viewer();
    }

    void set_up_viewer(const ViewerOptions& o = ViewerOptions{}) {
        reset_all();
        fed = 0;
        init_font(o.font_scale);   // text_height for the geometry below
        int top = o.top ? o.top : ((text_grid.text_height + 5) & ~1);
        int height = o.height ? o.height : top + o.lines + 3 * text_grid.text_height + 8;
        test_screen(o.width, height, o.font_scale);

        view.waterfall_top = top;
        view.waterfall_lines = o.lines;
        view.scroll_step = o.lines / 16;
        view.waterfall_bottom = top + o.lines;
        view.waterfall_row = view.waterfall_bottom - 1;

        receiver.channels = 1;
        receiver.float_samples = 1;
        receiver.fft2_log2 = 4;
        receiver.sample_rate = 1000;
        receiver.window_parameter = 0;
        receiver.centre_frequency.store(100.0);
        receiver.centre_seen = 100.0;
        ASSERT_TRUE(size_fft2_ring());
        ASSERT_TRUE(scratch_setup(o.max_scrfiles, ring.transform_values, 1));
        axis.X0 = 100.0;
        init_zoom(o.width, ring.fft2_size);
        update_frequency_axis();
        ASSERT_TRUE(allocate_power_rows(2 * o.lines + 1, ring.fft2_size, 1, 1));
        if (o.boxes) layout_boxes();
        redraw_waterfall();
    }

    void TearDown() override { reset_all(); }

    // One transform into the fft2 ring, as the network thread stores it.
    void put_transform() {
        int32_t position = ring.fft2_write_position.load(std::memory_order_relaxed);
        float* values = ring.fft2_float + position;
        std::memset(values, 0, sizeof(float) * ring.transform_values);
        int t = fed.fetch_add(1);
        values[0] = 1.0f;
        values[2] = float(t + 1);
        if (ring.arrival_ns && arrival_step_ns)
            ring.arrival_ns[position / ring.transform_values] = first_arrival_ns + int64_t(t) * arrival_step_ns;
        ring.fft2_write_position.store((position + ring.transform_values) & ring.fft2_ring_mask,
                                       std::memory_order_release);
    }

    void feed(int count) {
        for (int i = 0; i < count; i++) {
            put_transform();
            intake_transforms();
        }
    }

    // Bin 1 of a row holding transforms first .. first + count - 1.
    static float bin1_sum(int first, int count) {
        float sum = 0.0f;
        for (int t = first; t < first + count; t++) sum = float(double(sum) + double(t + 1) * (t + 1));
        return sum;
    }

    static void expect_row(int32_t offset, int first, int count) {
        EXPECT_EQ(power_rows.powers[offset], float(count)) << "row " << offset / power_rows.bins;
        EXPECT_EQ(power_rows.powers[offset + 1], bin1_sum(first, count))
            << "row " << offset / power_rows.bins << " from transform " << first;
    }

    static int32_t back(int32_t rows_back) { return row_back(power_rows.power_write_position, rows_back); }

    // Runs a wait that must end by itself; after 10 s sets stop_flag, which
    // ends any wait, so that a wait that never ends fails instead of hanging.
    static void run_with_liveness_guard(void (*wait)()) {
        std::atomic<bool> returned{false};
        std::thread guard([&returned] {
            for (int i = 0; i < 1000 && !returned.load(); i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!returned.load()) process.stop_flag.store(1);
        });
        wait();
        returned.store(true);
        guard.join();
    }

    static std::vector<uint8_t> frame() {
        return std::vector<uint8_t>(screen.frame_buffer, screen.frame_buffer + screen.screen_total_pixels);
    }
};
