#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <vector>

#include "net/transform_stream.h"
#include "store/history.h"
#include "store/power_rows.h"
#include "support/test_support.h"
#include "waterfall/axis.h"
#include "waterfall/colours.h"
#include "waterfall/intake.h"
#include "waterfall/view.h"
#include "viewer/viewer.h"

namespace {

// One channel, N = 8 bins, V = 16 float values; a ring of four transforms.
constexpr int32_t N = 8, V = 16, ring_transforms = 4;

struct IntakeTest : ::testing::Test {
    ScratchFolder folder;
    std::vector<float> ring_buffer = std::vector<float>((ring_transforms + 1) * V, 0.0f);
    int32_t sent = 0;

    void SetUp() override {
        fresh_viewer();
        test_screen(64, 80, 1);
        colours = Colours{};
        ring.float_samples = 1;
        ring.fft2_size = N;
        ring.transform_values = V;
        ring.fft2_ring_size = ring_transforms * V;
        ring.fft2_ring_mask = ring_transforms * V - 1;
        ring.fft2_float = ring_buffer.data();
        ring.fft2_int16 = nullptr;
        ring.fft2_write_position.store(0);
        ring.fft2_read_position.store(0);
        // 4096-byte files: 64 slots each, H = 1024.
        ASSERT_TRUE(scratch_setup(16, V, 1));
        ASSERT_EQ(history.history_slots, 1024);
        view = View{};
        view.waterfall_top = 2;
        view.waterfall_lines = 48;
        view.scroll_step = 3;
        view.waterfall_bottom = 50;
        view.waterfall_row = 49;
        ASSERT_TRUE(allocate_power_rows(2 * 48 + 1, N, 1, 1));
        axis = Axis{};
        axis.first_bin = 0;
        axis.first_pixel_column = 10;
        axis.last_pixel_column = 18;
        axis.waterfall_width = 8;
    }
    void TearDown() override {
        ring.fft2_float = nullptr;
        fresh_viewer();
    }
    // The network thread's part: store a transform whose bin k is (s, k), then publish it.
    void send(float s) {
        int32_t w = ring.fft2_write_position.load();
        for (int32_t k = 0; k < N; k++) {
            ring_buffer[w + 2 * k] = s;
            ring_buffer[w + 2 * k + 1] = float(k);
        }
        ring.fft2_write_position.store((w + V) & ring.fft2_ring_mask, std::memory_order_release);
        sent++;
    }
    void send_and_take(int count, float s = 1.0f) {
        for (int i = 0; i < count; i++) {
            send(s);
            if ((i & 1) || i == count - 1) intake_transforms();  // up to two at a time
        }
    }
    static bool line_drawn(int32_t y) {
        for (int32_t x = 10; x < 18; x++)
            if (pixel_at(x, y)) return true;
        return false;
    }
};

TEST_F(IntakeTest, FirstLineAfterTheSecondTransform) {
    colours.colour_ref = 0.0f;  // powers 9 + k^2 all visible
    send(3.0f);
    intake_transforms();
    EXPECT_EQ(history.next_slot, 1);
    EXPECT_EQ(view.waterfall_row, 49);
    EXPECT_EQ(power_rows.power_write_position, 0);
    EXPECT_EQ(power_rows.powers[2], 13.0f);
    EXPECT_EQ(ring.fft2_read_position.load(), V);

    send(3.0f);
    intake_transforms();
    EXPECT_EQ(history.next_slot, 2);
    EXPECT_EQ(view.waterfall_row, 48);
    EXPECT_TRUE(line_drawn(49));
    EXPECT_FALSE(line_drawn(48));
    EXPECT_EQ(power_rows.powers[2], 26.0f);  // a sum of two
    EXPECT_EQ(power_rows.power_write_position, N);
    EXPECT_EQ(history.average_start_slot, 2);

    // The next row starts afresh.
    send(1.0f);
    intake_transforms();
    EXPECT_EQ(power_rows.powers[N + 2], 5.0f);
    EXPECT_EQ(power_rows.powers[2], 26.0f);

    // Every transform went to its slot.
    std::vector<float> back(V);
    read_transform(2, back.data());
    EXPECT_EQ(back[0], 1.0f);
    EXPECT_EQ(back[5], 2.0f);
}

TEST_F(IntakeTest, AverageLengthSetsTheLinesPerTransform) {
    struct { int32_t average, transforms, lines; } cases[] = {
        {1, 5, 5}, {2, 5, 2}, {3, 9, 3}, {1024, 1030, 0}, {2048, 1030, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "average " << c.average);
        // The ring is the fixture's: given back before the viewer starts afresh.
        TearDown();
        SetUp();
        view.average_length = c.average;
        send_and_take(c.transforms);
        EXPECT_EQ(view.waterfall_row, 49 - c.lines);
        EXPECT_EQ(power_rows.power_write_position, c.lines * N);
    }
}

TEST_F(IntakeTest, NotLiveStoresAndSumsButDrawsNothing) {
    view.live = 0;
    send_and_take(6, 2.0f);
    EXPECT_EQ(history.next_slot, 6);
    EXPECT_EQ(history.average_start_slot, 0);
    EXPECT_EQ(view.waterfall_row, 49);
    EXPECT_EQ(power_rows.power_write_position, 0);
    EXPECT_EQ(power_rows.powers[1], 6 * 5.0f);
    for (int y = 0; y < 80; y++) EXPECT_FALSE(line_drawn(y)) << y;
}

TEST_F(IntakeTest, HistoryWrapsAfterHTransforms) {
    view.average_length = 4096;  // no lines: only the history moves
    send_and_take(1023);
    EXPECT_EQ(history.next_slot, 1023);
    EXPECT_EQ(history.oldest_slot, 0);
    send_and_take(1);
    EXPECT_EQ(history.next_slot, 0);
    EXPECT_EQ(history.oldest_slot, 1);
    send_and_take(5);
    EXPECT_EQ(history.next_slot, 5);
    EXPECT_EQ(history.oldest_slot, 6);
    EXPECT_EQ(std::filesystem::file_size("$16"), 4096u);
    EXPECT_EQ(ring.fft2_read_position.load(), ring.fft2_write_position.load());
}

TEST_F(IntakeTest, PowerRingWrapsWithTheOldestRowAhead) {
    view.average_length = 1;
    send_and_take(97);
    EXPECT_EQ(power_rows.power_write_position, 0);
    EXPECT_EQ(power_rows.oldest_power_row, N);
    send_and_take(3);
    EXPECT_EQ(power_rows.power_write_position, 3 * N);
    EXPECT_EQ(power_rows.oldest_power_row, 4 * N);
    // 100 lines: two scrolls and more of the picture filled from the bottom.
    EXPECT_GT(view.waterfall_row, view.waterfall_top);
}

// A stream faster than the worker: a producer keeps the ring from ever
// running empty. One pass must still come back, well within a second, so
// that the main loop gets to its keys and to stop_flag.
TEST_F(IntakeTest, PassEndsWhileTheStreamKeepsComing) {
    view.average_length = 1;
    std::atomic<bool> done{false};
    std::atomic<int> produced{0};
    std::thread producer([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done && std::chrono::steady_clock::now() < until) {
            int32_t w = ring.fft2_write_position.load(std::memory_order_relaxed);
            if (((w + V) & ring.fft2_ring_mask) == ring.fft2_read_position.load(std::memory_order_acquire))
                continue;
            send(1.0f);
            produced++;
        }
    });
    while (produced < ring_transforms - 1) std::this_thread::yield();
    auto start = std::chrono::steady_clock::now();
    intake_transforms();
    auto took = std::chrono::steady_clock::now() - start;
    done = true;
    producer.join();
    EXPECT_LT(took, std::chrono::seconds(1));
    // No more than the ring held when the pass began.
    EXPECT_GT(history.next_slot, 0);
    EXPECT_LE(history.next_slot, ring_transforms - 1);
}

// Once the process stops, a pass ends after the transform in hand.
TEST_F(IntakeTest, PassEndsOnStopFlag) {
    for (int i = 0; i < ring_transforms - 1; i++) send(1.0f);
    process.stop_flag.store(1);
    intake_transforms();
    EXPECT_EQ(history.next_slot, 1);
    process.stop_flag.store(0);
    // The rest, over as many passes as the time budget needs on a slow build.
    while (ring.fft2_read_position.load() != ring.fft2_write_position.load()) intake_transforms();
    EXPECT_EQ(history.next_slot, ring_transforms - 1);
}

TEST_F(IntakeTest, EmptyRingOnlyRefreshes) {
    setpixel(0, 0, 7);
    ASSERT_LE(screen.dirty_first, screen.dirty_last);
    intake_transforms();
    EXPECT_GT(screen.dirty_first, screen.dirty_last);  // refreshed: the range is clean again
    EXPECT_EQ(history.next_slot, 0);
    EXPECT_EQ(ring.fft2_read_position.load(), 0);
}

}  // namespace
