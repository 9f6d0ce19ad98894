// The latency probe counts a line once, at the first present after a paint
// that took its row, from the arrival of the datagram behind it: a paint
// of other rows, or one before the line was drawn, does not count it.
#include "app_fixture.h"
#include "base/latency_probe.h"
#include "platform/wall_clock.h"

namespace {

struct ProbeTest : ShellTest {
    void SetUp() override {
        ShellTest::SetUp();
        latency_probe_start("latency-never-written.txt", height);
        latency_probe_size_ring(8);
        window_on_present(latency_presented);
    }
    void TearDown() override {
        window_on_present(nullptr);
        ShellTest::TearDown();
    }
    // A line on row y from the transform of slot, completed age_ms ago.
    static void line(int y, int slot, double age_ms) {
        latency_transform_completed(slot, wall_clock_ns() - int64_t(age_ms * 1e6));
        latency_line_drawn(y, slot);
    }
};

TEST_F(ProbeTest, ALineCountsAtThePresentAfterThePaintOfItsRow) {
    ASSERT_TRUE(latency.on);
    line(50, 3, 40.0);
    latency_rows_painted(0, 50);    // rows above it: not yet
    latency_rows_painted(51, 200);  // and below
    latency_presented();
    EXPECT_TRUE(latency.latencies_ns.empty());

    latency_rows_painted(40, 60);
    EXPECT_TRUE(latency.latencies_ns.empty()) << "painted is not yet presented";
    latency_presented();
    ASSERT_EQ(latency.latencies_ns.size(), 1u);
    EXPECT_GE(latency.latencies_ns[0], int64_t(40e6));
    EXPECT_LT(latency.latencies_ns[0], int64_t(40e6 + 500e6));

    // Counted once: painted again, nothing more.
    latency_rows_painted(0, height);
    latency_presented();
    EXPECT_EQ(latency.latencies_ns.size(), 1u);
}

// Through the window procedure and the headless window: the paint takes
// the rows the backend painted, the present is told as the loop comes back.
TEST_F(ProbeTest, PaintEventsAndPresentsCarryTheStamps) {
    uint8_t colours[256][4] = {};
    ASSERT_TRUE(window_create("probe", width, height, width, height + 1, height, colours));
    line(10, 1, 5.0);
    line(20, 2, 5.0);
    EXPECT_EQ(window_procedure(WindowEvent{EVENT_PAINT}), 0);
    EXPECT_TRUE(latency.latencies_ns.empty());
    EXPECT_TRUE(window_still_open());
    EXPECT_EQ(latency.latencies_ns.size(), 2u);
}

// Off, nothing is kept, whatever the hooks are given.
TEST_F(ProbeTest, OffKeepsNothing) {
    window_on_present(nullptr);
    fresh_viewer();
    ASSERT_FALSE(latency.on);
    latency_transform_completed(1, 5);
    latency_line_drawn(10, 1);
    latency_rows_painted(0, height);
    latency_presented();
    EXPECT_TRUE(latency.latencies_ns.empty());
    EXPECT_TRUE(latency.painted.empty());
}

}  // namespace
