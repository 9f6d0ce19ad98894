// Moving through the history and changing the average length.
#include <atomic>
#include <chrono>
#include <thread>

#include "viewer_fixture.h"
#include "waterfall/commands.h"
#include "waterfall/replay.h"

using Replay = ViewerFixture;

// Every row from the newest back, each holding average_length transforms
// ending just before end_slot.
static void expect_rows_before(int end, int avg, int count) {
    for (int d = 1; d <= count; d++) {
        SCOPED_TRACE(d);
        ViewerFixture::expect_row(ViewerFixture::back(d), end - d * avg, avg);
    }
}

TEST_F(Replay, StepBackNeedsFiveQuartersOfThePictureInTheRing) {
    ViewerOptions o;
    o.lines = 400;   // q = 100
    set_up_viewer(o);
    feed(2 * 504);
    int32_t position = power_rows.power_write_position;
    step_back();
    EXPECT_EQ(view.live, 1);
    EXPECT_EQ(power_rows.power_write_position, position);

    step_forward();   // while live: nothing
    EXPECT_EQ(view.live, 1);
    EXPECT_EQ(power_rows.power_write_position, position);

    feed(2);          // 505 rows
    position = power_rows.power_write_position;
    step_back();
    EXPECT_EQ(view.live, 0);
    EXPECT_EQ(history.view_slot, 2 * 505 - 100 * 2);
    EXPECT_EQ(power_rows.power_write_position, row_back(position, 100));
    EXPECT_EQ(view.waterfall_row, view.waterfall_top + 1);
}

TEST_F(Replay, StepBackRefillsOlderRowsFromTheHistory) {
    set_up_viewer();   // 64 lines: q = 16, ring of 129 rows
    feed(300);         // 150 rows, the ring keeps the last 128
    step_back();
    ASSERT_EQ(view.live, 0);
    EXPECT_EQ(history.view_slot, 300 - 32);
    // The 16 freed rows now hold older history, aligned with the rows kept.
    expect_rows_before(268, 2, 128);
    EXPECT_EQ(power_rows.oldest_power_row, row_forward(power_rows.power_write_position, 1));
}

TEST_F(Replay, StepBackBeyondTheHistoryKeepsTheRows) {
    ViewerOptions o;
    o.max_scrfiles = 14;   // 128 slots: the ring's rows reach further back
    set_up_viewer(o);
    feed(300);
    std::vector<float> before(power_rows.powers, power_rows.powers + power_rows.power_ring_size);
    int32_t oldest = power_rows.oldest_power_row;
    step_back();
    ASSERT_EQ(view.live, 0);
    // The oldest row starts before the stored transforms: nothing is read,
    // above all not the newest transforms lying in the slots behind it.
    EXPECT_EQ(std::vector<float>(power_rows.powers, power_rows.powers + power_rows.power_ring_size), before);
    EXPECT_EQ(power_rows.oldest_power_row, oldest);
}

TEST_F(Replay, StepForwardBackToLiveRefillsFromTheFormerTop) {
    set_up_viewer();
    feed(300);
    step_back();
    int32_t start_row = power_rows.power_write_position;
    step_forward();   // 32 behind = q rows of 2: back to live
    EXPECT_EQ(view.live, 1);
    EXPECT_EQ(history.average_start_slot, history.next_slot);
    EXPECT_EQ(view.replay_start_row, start_row);
    EXPECT_EQ(power_rows.power_write_position, row_forward(start_row, 16));
    expect_rows_before(300, 2, 128);

    feed(2);   // the next line continues the refilled rows
    expect_rows_before(302, 2, 128);
}

TEST_F(Replay, StepForwardInThePastMovesAQuarterNearer) {
    set_up_viewer();
    feed(300);
    step_back();
    step_back();
    ASSERT_EQ(history.view_slot, 300 - 64);
    step_forward();
    EXPECT_EQ(view.live, 0);
    EXPECT_EQ(history.view_slot, 300 - 32);
    expect_rows_before(268, 2, 128);
}

// Up and Down draw again only the lines of rows they rebuild: the picture
// must be the one a full redraw gives. The rows a step forward rebuilds are
// spoilt first, so that lines left undrawn would show. Rows longer than a
// batch are rebuilt in parts.
TEST_F(Replay, StepsDrawWhatAFullRedrawDraws) {
    for (int avg : {2, 3, 64}) {
        SCOPED_TRACE(avg);
        set_up_viewer();   // 64 lines: q = 16, ring of 129 rows
        view.average_length = avg;
        feed(avg * 150);
        auto spoil_rows_ahead = [] {
            for (int32_t j = 0; j < 16; j++)
                for (int32_t b = 0; b < power_rows.bins; b++)
                    power_rows.powers[row_forward(power_rows.power_write_position, j) + b] = 1e30f;
        };
        void (*const steps[])() = {step_back, step_back, step_forward, step_forward};
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(i);
            if (i >= 2) spoil_rows_ahead();
            steps[i]();
            std::vector<uint8_t> drawn = frame();
            redraw_waterfall();
            EXPECT_TRUE(frame() == drawn);
        }
        EXPECT_EQ(view.live, 1);
        expect_rows_before(avg * 150, avg, 128);
    }
}

TEST_F(Replay, StepForwardWaitsUntilThePresentIsWholeRowsAway) {
    set_up_viewer();
    feed(300);
    step_back();
    history.view_slot = 300 - 7;   // 3 x 2 + 1 behind
    int32_t start_row = power_rows.power_write_position;
    std::thread peer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        put_transform();
    });
    step_forward();
    peer.join();
    EXPECT_EQ(view.live, 1);
    EXPECT_EQ(history.next_slot, 301);
    EXPECT_EQ(history.average_start_slot, 301);
    EXPECT_EQ(power_rows.power_write_position, row_forward(start_row, 4));
    for (int j = 0; j < 4; j++) expect_row(row_forward(start_row, j), 293 + 2 * j, 2);
}

// A fast stream: the transforms that end the row and more are waiting.
// Taking them all in would start the next row, and with nothing more
// arriving the wait would never see an empty row (the guard stops it).
TEST_F(Replay, AwaitAverageTakesInOnlyUpToTheEndOfTheRow) {
    set_up_viewer();
    feed(301);   // a row half accumulated
    put_transform();
    put_transform();
    run_with_liveness_guard(await_average);
    ASSERT_EQ(process.stop_flag.load(), 0) << "await_average never saw the row end";
    EXPECT_EQ(history.next_slot, 302);
    EXPECT_EQ(history.average_start_slot, 302);
    EXPECT_NE(ring.fft2_read_position.load(), ring.fft2_write_position.load());
}

// A fast stream: more transforms wait than the whole rows need. Taking
// them all in would pass 8 behind for 9, and with nothing more arriving the
// wait would never end (the guard stops it after a generous bound).
TEST_F(Replay, StepForwardTakesInOnlyWhatTheWholeRowsNeed) {
    set_up_viewer();
    feed(300);
    step_back();
    history.view_slot = 300 - 7;   // 3 x 2 + 1 behind
    int32_t start_row = power_rows.power_write_position;
    put_transform();
    put_transform();
    run_with_liveness_guard(step_forward);
    ASSERT_EQ(process.stop_flag.load(), 0) << "step_forward never found the present whole rows away";
    EXPECT_EQ(view.live, 1);
    EXPECT_EQ(history.next_slot, 301);
    EXPECT_EQ(power_rows.power_write_position, row_forward(start_row, 4));
    for (int j = 0; j < 4; j++) expect_row(row_forward(start_row, j), 293 + 2 * j, 2);
    intake_transforms();   // the one left waiting starts the next row
    EXPECT_EQ(history.next_slot, 302);
    EXPECT_EQ(history.average_start_slot, 301);
}

TEST_F(Replay, RebuildTakesWaitingTransformsIn) {
    set_up_viewer();
    feed(300);
    int waiting = ring.max_fft2n * 3 / 4;   // more than half the fft2 ring
    for (int i = 0; i < waiting; i++) put_transform();
    step_back();
    EXPECT_EQ(ring.fft2_read_position.load(), ring.fft2_write_position.load());
    EXPECT_EQ(history.next_slot, 300 + waiting);
}

TEST_F(Replay, HalvingMovesTheNextRowUp) {
    struct Case { int top, lines, row_before, row_after; };
    const Case cases[] = {
        {20, 480, 300, 101},    // bottom 500: f = 100, up by 2 f - 1
        {100, 400, 300, 125},   // never fewer than scroll_step rows below the top
        {20, 480, 45, 45},      // within scroll_step of the top: stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row_before);
        ViewerOptions o;
        o.top = c.top;
        o.lines = c.lines;
        set_up_viewer(o);
        feed(2 * (view.waterfall_bottom - 1 - c.row_before));
        ASSERT_EQ(view.waterfall_row, c.row_before);
        halve_average();
        EXPECT_EQ(view.waterfall_row, c.row_after);
        EXPECT_EQ(view.average_length, 1);
    }
}

TEST_F(Replay, HalvingSplitsRowsThenRebuildsFromTheHistory) {
    ViewerOptions o;
    o.top = 20;
    o.lines = 480;
    o.max_scrfiles = 14;   // 128 slots: 127 transforms kept
    set_up_viewer(o);
    feed(398);             // 199 lines: the next row is 300
    halve_average();
    ASSERT_EQ(view.waterfall_row, 101);
    ASSERT_EQ(history.history_slots, 128);
    // The history still holds the newest 127 transforms, one per row now.
    expect_rows_before(398, 1, 127);
    // Older rows keep the halves: old row m became rows 2 m - 1 and 2 m.
    for (int d = 128; d <= 398; d++) {
        SCOPED_TRACE(d);
        int m = (d + 1) / 2;
        EXPECT_EQ(power_rows.powers[back(d)], 1.0f);
        EXPECT_EQ(power_rows.powers[back(d) + 1], 0.5f * bin1_sum(398 - 2 * m, 2));
    }

    // At 1 a further E does nothing at all.
    std::vector<uint8_t> before = frame();
    int32_t row = view.waterfall_row;
    halve_average();
    EXPECT_EQ(view.average_length, 1);
    EXPECT_EQ(view.waterfall_row, row);
    EXPECT_EQ(frame(), before);
}

TEST_F(Replay, DoublingMergesPairsThenRebuildsFromTheHistory) {
    ViewerOptions o;
    o.max_scrfiles = 14;   // 128 slots
    set_up_viewer(o);
    feed(300);             // ring full: 128 complete rows of 2
    int32_t position = power_rows.power_write_position;
    double_average();
    EXPECT_EQ(view.average_length, 4);
    EXPECT_EQ(power_rows.power_write_position, position);
    // Rows 1..31 come from the history, 32 from its last three transforms,
    // 33..63 are the merged pairs, which hold the same transforms.
    for (int d = 1; d <= 63; d++) {
        SCOPED_TRACE(d);
        if (d == 32)
            expect_row(back(d), 173, 3);
        else
            expect_row(back(d), 300 - 4 * d, 4);
    }
    EXPECT_EQ(power_rows.oldest_power_row, back(32));
}

TEST_F(Replay, DoublingAnEmptyRingKeepsTheNextRowInsideTheFrame) {
    set_up_viewer();
    double_average();
    EXPECT_EQ(view.average_length, 4);
    EXPECT_EQ(view.waterfall_row, view.waterfall_bottom - 1);
    feed(4);
    EXPECT_EQ(power_rows.power_write_position, power_rows.bins);
    expect_row(0, 0, 4);
}

TEST_F(Replay, AverageLengthStopsWhereALineStillCompletes) {
    ViewerOptions o;
    o.max_scrfiles = 14;   // 128 slots
    set_up_viewer(o);
    EXPECT_EQ(average_length_limit(), 64);
    for (int i = 0; i < 5; i++) double_average();
    ASSERT_EQ(view.average_length, 64);

    std::vector<uint8_t> before = frame();
    double_average();   // beyond the bound: no WAIT, no change
    EXPECT_EQ(view.average_length, 64);
    EXPECT_EQ(frame(), before);

    feed(64);
    EXPECT_EQ(power_rows.power_write_position, power_rows.bins);
    expect_row(0, 0, 64);

    // A large history: doubling ends at half of it and never overflows.
    set_up_viewer();   // 26: 4 MiB files of 128-byte transforms
    ASSERT_EQ(history.history_slots, 16 * 32768);
    for (int i = 0; i < 40; i++) double_average();
    EXPECT_EQ(view.average_length, 16 * 32768 / 2);
}

TEST_F(Replay, WaitsEndAtOnceOnStop) {
    set_up_viewer();
    feed(301);   // a row half accumulated
    process.stop_flag.store(1);
    await_average();   // would wait for a transform that never comes
    EXPECT_NE(history.average_start_slot, history.next_slot);

    process.stop_flag.store(0);
    feed(299);
    step_back();
    history.view_slot = (history.next_slot - 7) & history.slot_mask;
    process.stop_flag.store(1);
    int32_t position = power_rows.power_write_position;
    step_forward();   // waits for one more transform: stops instead
    EXPECT_EQ(view.live, 0);
    EXPECT_EQ(power_rows.power_write_position, position);
}
