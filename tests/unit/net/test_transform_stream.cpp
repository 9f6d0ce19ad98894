// Reassembly of hand-built datagram streams into the fft2 ring.
#include <utility>
#include <chrono>
#include <thread>
#include <algorithm>
#include <climits>
#include <string>

#include "net_fixture.h"
#include "platform/thread.h"
#include "viewer/viewer.h"

// V = 2048 with float values: 348 per datagram, offsets run on across slots.
TEST_F(StreamTest, FloatStreamInOrderRunsIntoTheNextSlot) {
    open_stream(true);
    ASSERT_EQ(ring.transform_values, 2048);
    for (int k = 0; k < 6; k++) feed(static_cast<uint16_t>(k), (k * 348) % 2048, k * 348 + 1);
    EXPECT_EQ(write_position(), 2048);
    EXPECT_EQ(state.fill_offset, 40);  // the seventh datagram carries offset 40
    for (int j = 0; j < 2048 + 40; j++) ASSERT_EQ(value(j), j + 1) << j;
    feed(6, 40, 6 * 348 + 1);
    EXPECT_EQ(state.fill_offset, 388);
    EXPECT_EQ(value(2048 + 40), 6 * 348 + 1);
    EXPECT_EQ(errors(), 0);
}

// A transform's arrival is that of the datagram that completed it; the
// datagrams before it in the transform do not count.
TEST_F(StreamTest, EachSlotCarriesTheArrivalOfItsCompletingDatagram) {
    open_stream(true);
    const int32_t v = ring.transform_values, p = ring.values_per_packet;
    for (int k = 0; k < 20; k++) {
        state.arrival_ns = 1000 + k;
        feed(static_cast<uint16_t>(k), (k * p) % v, k * p + 1);
    }
    // 20 datagrams of 348 values: transforms end in datagrams 5, 11 and 17.
    ASSERT_EQ(write_position(), 3 * v);
    EXPECT_EQ(ring.arrival_ns[0], 1005);
    EXPECT_EQ(ring.arrival_ns[1], 1011);
    EXPECT_EQ(ring.arrival_ns[2], 1017);
    EXPECT_EQ(ring.arrival_ns[3], 0);
}

// The first datagram lands at its own offset; what is before it stays zero.
TEST_F(StreamTest, FirstDatagramStartsAtItsOffset) {
    open_stream(true);
    feed(500, 1000, 1);
    EXPECT_EQ(value(999), 0);
    EXPECT_EQ(value(1000), 1);
    EXPECT_EQ(state.expected_block, 500);
    EXPECT_EQ(state.fill_offset, 1348);
    EXPECT_EQ(errors(), 0);
}

TEST_F(StreamTest, Int16StreamCarries696ValuesPerDatagram) {
    open_stream(false);
    for (int k = 0; k < 4; k++) feed(static_cast<uint16_t>(k), (k * 696) % 2048, k * 696 + 1);
    EXPECT_EQ(write_position(), 2048);
    EXPECT_EQ(state.fill_offset, 4 * 696 - 2048);
    for (int j = 0; j < 4 * 696; j++) ASSERT_EQ(value(j), j + 1) << j;
    EXPECT_EQ(errors(), 0);
}

// The peer's stream with some datagrams lost on the way: datagram k carries
// block k, offset k * P mod V and the values k * P + 1 on. The ring must hold
// exactly the values sent, with zeros in place of the lost ones.
TEST_F(StreamTest, LostDatagramsBecomeZerosAtTheirPlaceInTheStream) {
    struct Case {
        const char* what;
        bool floats;
        int32_t datagrams;
        std::vector<int32_t> lost;
        int32_t errors;
    };
    const Case cases[] = {
        {"one inside a transform", true, 8, {2}, 1},
        {"one inside a transform", false, 5, {1}, 1},
        {"one across a transform boundary", true, 9, {5}, 1},   // values 1740..2087
        {"one across a transform boundary", false, 6, {2}, 1},  // values 1392..2087
        {"two in a row", true, 9, {2, 3}, 1},
        {"two in a row", false, 6, {1, 2}, 1},
        {"two apart", true, 12, {2, 7}, 2},
        {"eleven in a row, almost two transforms", true, 16,
         {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 1},
        {"five in a row, more than a transform", false, 9, {1, 2, 3, 4, 5}, 1},
        // 512 * 348 and 256 * 696 are 87 whole transforms.
        {"the last of a transform, then offset 0", true, 514, {511}, 1},
        {"the last of a transform, then offset 0", false, 258, {255}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.floats ? ", float" : ", int16"));
        fresh_viewer();
        open_stream(c.floats);
        const int32_t v = ring.transform_values;
        const int32_t p = ring.values_per_packet;
        auto is_lost = [&](int32_t k) {
            return std::find(c.lost.begin(), c.lost.end(), k) != c.lost.end();
        };
        for (int32_t k = 0; k < c.datagrams; k++)
            if (!is_lost(k)) feed(static_cast<uint16_t>(k), k * p % v, k * p + 1);

        const int32_t sent = c.datagrams * p;
        ASSERT_LE(sent, ring.fft2_ring_size);
        int32_t first_wrong = -1;
        for (int32_t i = 0; i < sent && first_wrong < 0; i++) {
            double want = 0;
            if (!is_lost(i / p))
                want = c.floats ? static_cast<double>(static_cast<float>(i + 1))
                                : static_cast<double>(static_cast<int16_t>(i + 1));
            if (value(i) != want) first_wrong = i;
        }
        EXPECT_EQ(first_wrong, -1);
        EXPECT_EQ(errors(), c.errors);
        EXPECT_EQ(write_position(), sent / v * v);
        EXPECT_EQ(state.fill_offset, sent % v);
        EXPECT_EQ(state.expected_block, c.datagrams - 1);
    }
}

// After datagram 0 (block 0, offset 0) one datagram of P values 5000, 5001, ..
// arrives. Zeros fill the ring from P up to where it lands; a gap of 2V or
// more, none, or a step back in sequence resynchronises to it in the slot
// being filled.
TEST_F(StreamTest, DiscontinuityFillsUpToTheDatagramsOwnOffset) {
    struct Case {
        const char* what;
        bool floats;
        uint16_t block;
        int32_t offset;
        int32_t lands_at;  // ring index of its first value
    };
    const Case cases[] = {
        {"in sequence, offset 100 ahead", true, 1, 448, 448},
        {"in sequence, offset 100 ahead", false, 1, 796, 796},
        {"in sequence, offset 100 back: starts over there", true, 1, 248, 248},
        {"a block skipped, offsets continue", true, 2, 348, 348},
        {"11 lost, gap 2V", true, 12, 348, 348},
        {"11 lost, gap 2V - 1", true, 12, 347, 4096 + 347},
        {"5 lost, gap 2V", false, 6, 696, 696},
        {"5 lost, gap 2V - 1", false, 6, 695, 4096 + 695},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.floats ? ", float" : ", int16"));
        fresh_viewer();
        open_stream(c.floats);
        const int32_t v = ring.transform_values;
        const int32_t p = ring.values_per_packet;
        feed(0, 0, 1);
        feed(c.block, c.offset, 5000);
        EXPECT_EQ(errors(), 1);
        int32_t first_wrong = -1;
        for (int32_t i = 0; i < c.lands_at + p && first_wrong < 0; i++) {
            double want = i >= c.lands_at ? 5000 + i - c.lands_at : i < p ? i + 1 : 0;
            if (value(i) != want) first_wrong = i;
        }
        EXPECT_EQ(first_wrong, -1);
        const int32_t end = c.lands_at + p;
        EXPECT_EQ(write_position(), end / v * v);
        EXPECT_EQ(state.fill_offset, end % v);
        EXPECT_EQ(state.expected_block, c.block);
        feed(static_cast<uint16_t>(c.block + 1), end % v, 1);  // the stream goes on
        EXPECT_EQ(errors(), 1);
    }
}

TEST_F(StreamTest, RepeatedDatagramIsDroppedAndCounted) {
    open_stream(true);
    feed(0, 0, 1);
    feed(1, 348, 349);
    feed(1, 348, 9000);
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(value(348), 349);
    EXPECT_EQ(state.fill_offset, 696);
    feed(2, 696, 697);
    EXPECT_EQ(errors(), 1);
}

// A run of 30 datagrams (five transforms and a part) in which datagram
// `faulty` is lost, sent with an offset outside the transform, or sent twice.
// Datagram 5 straddles the end of the first transform (1740 + 348 > 2048).
TEST_F(StreamTest, SkippedOrRepeatedDatagramCostsWhatALostOneCosts) {
    enum Fault { LOST, HOSTILE, TWICE, NONE };
    auto run = [&](Fault fault, int32_t faulty, int32_t hostile_offset) {
        fresh_viewer();
        open_stream(true, 10, 1);
        for (int32_t j = 0; j < 30; j++) {
            int32_t offset = j * 348 % 2048;
            if (j == faulty && fault == LOST) continue;
            if (j == faulty && fault == HOSTILE) {
                feed(static_cast<uint16_t>(j), hostile_offset, 7777);
                continue;
            }
            feed(static_cast<uint16_t>(j), offset, j * 348);
            if (j == faulty && fault == TWICE) feed(static_cast<uint16_t>(j), offset, 5555);
        }
        // As far as the run reaches: the ring past it was never written and
        // holds whatever the allocator gave (zeros on Linux, not on Windows).
        std::vector<uint8_t> reached = snapshot();
        reached.resize(30 * 348 * sizeof(float));
        return std::make_pair(reached, write_position());
    };
    const auto whole = run(NONE, -1, 0);
    EXPECT_EQ(whole.second, 5 * 2048);
    for (int32_t faulty : {3, 5, 11, 17}) {
        SCOPED_TRACE(faulty);
        const auto lost = run(LOST, faulty, 0);
        EXPECT_EQ(lost.second, 5 * 2048);
        EXPECT_EQ(errors(), 1);
        for (int32_t hostile : {2048, -1, 1 << 30}) {
            SCOPED_TRACE(hostile);
            const auto skipped = run(HOSTILE, faulty, hostile);
            EXPECT_EQ(skipped.second, lost.second);
            EXPECT_TRUE(skipped.first == lost.first);
            EXPECT_EQ(errors(), 1);
        }
        const auto twice = run(TWICE, faulty, 0);
        EXPECT_EQ(twice.second, whole.second);
        EXPECT_TRUE(twice.first == whole.first);
        EXPECT_EQ(errors(), 1);
    }
}

TEST_F(StreamTest, BlockNumberWrapsInSequence) {
    open_stream(true);
    feed(65534, 0, 1);
    feed(65535, 348, 349);
    feed(0, 696, 697);
    feed(1, 1044, 1045);
    EXPECT_EQ(errors(), 0);
    EXPECT_EQ(value(1044), 1045);
}

// The network thread counts every discontinuity and never draws; the worker
// shows the count (tests/unit/waterfall/test_screen_text.cpp).
TEST_F(StreamTest, DiscontinuitiesAreCountedNotDrawn) {
    open_stream(true);
    feed(0, 0, 1);
    feed(0, 0, 1);
    feed(0, 0, 1);
    EXPECT_EQ(errors(), 2);
    feed(0, 0, 1);
    EXPECT_EQ(errors(), 3);
    feed(0, 0, 1);
    EXPECT_EQ(errors(), 4);
    for (int32_t line = 0; line <= text_grid.screen_last_line; line++)
        EXPECT_FALSE(text_drawn(0, text_grid.screen_last_column + 1, line)) << line;
}

// An offset outside the transform never becomes a position: nothing is
// stored, and the next datagram that fits lands as after that many lost
// ones (blocks 1..6 lost: 2088 values, nearer to a whole transform than none).
TEST_F(StreamTest, OffsetsOutsideTheTransformAreSkipped) {
    struct Case { int32_t offset; uint16_t block; int32_t lands_at; };
    const Case cases[] = {
        {-1, 1, 1000}, {-348, 1, 1000}, {-5, 2, 1000}, {2048, 1, 1000}, {2049, 1, 1000},
        {4000, 1, 1000}, {INT32_MAX, 1, 1000}, {INT32_MIN, 1, 1000}, {INT32_MAX - 100, 5, 3048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        fresh_viewer();
        open_stream(true);
        feed(0, 0, 1);
        std::vector<uint8_t> before = snapshot();
        feed(c.block, c.offset, 7777);
        feed(static_cast<uint16_t>(c.block + 1), c.offset, 7777);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(errors(), 2);
        feed(static_cast<uint16_t>(c.block + 2), 1000, 3000);
        EXPECT_EQ(errors(), 2);
        EXPECT_EQ(value(c.lands_at), 3000);
        EXPECT_EQ(value(c.lands_at - 1), 0);
        EXPECT_EQ(write_position(), c.lands_at / 2048 * 2048);
        EXPECT_EQ(state.fill_offset, 1348);
        EXPECT_EQ(state.expected_block, c.block + 2);
        feed(static_cast<uint16_t>(c.block + 3), 1348, 3348);
        EXPECT_EQ(errors(), 2);
    }
}

TEST_F(StreamTest, FirstDatagramOutsideTheTransformIsSkipped) {
    open_stream(false);
    std::vector<uint8_t> before = snapshot();
    feed(0, -696, 1);
    feed(1, INT32_MAX, 1);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(state.started);
    EXPECT_EQ(errors(), 2);
    feed(2, 696, 1);
    EXPECT_EQ(value(696), 1);
    EXPECT_EQ(state.fill_offset, 1392);
}

// Smallest ring: 8 slots of 2048. Seven transforms wait, the eighth would
// make the write position reach the read position and is dropped.
TEST_F(StreamTest, RingOverrunDropsTheArrivingTransform) {
    open_stream(true, 10, 1);
    ASSERT_EQ(ring.max_fft2n, 8);
    int block = 0;
    int32_t stream = 0;  // values sent, also the first value of the next datagram
    auto send_transforms = [&](int transforms) {
        int32_t end = stream + transforms * 2048;
        while (stream < end) {
            feed(static_cast<uint16_t>(block++), stream % 2048, stream);
            stream += 348;
        }
    };
    send_transforms(7);
    EXPECT_EQ(write_position(), 7 * 2048);
    EXPECT_EQ(ring.overruns.load(), 0);
    EXPECT_FALSE(text_drawn(40, 20, text_grid.screen_last_line));

    send_transforms(1);  // transform 7 completes on a full ring
    EXPECT_EQ(ring.overruns.load(), 1);
    EXPECT_EQ(write_position(), 7 * 2048);
    // Counted only: the worker shows "Overrun 1" (test_screen_text.cpp).
    EXPECT_FALSE(text_drawn(40, 10, text_grid.screen_last_line));
    for (int t = 0; t < 7; t++) ASSERT_EQ(value(t * 2048 + 5), t * 2048 + 5) << t;

    ring.fft2_read_position.store(2048);  // the worker takes one in
    send_transforms(1);                   // transform 8 goes into the freed slot
    EXPECT_EQ(write_position(), 0);
    EXPECT_EQ(ring.overruns.load(), 1);
    for (int j = 0; j < 2048; j += 97) ASSERT_EQ(value(7 * 2048 + j), 8 * 2048 + j) << j;
    EXPECT_EQ(value(0), 9 * 2048);  // slot 0 holds the first values of transform 9
    EXPECT_EQ(errors(), 0);
}

// The viewer's network thread waits for the worker on a full ring, the
// socket's buffer holding the stream meanwhile: a transform is dropped
// only when no slot is freed within the wait, or at once on stop.
TEST_F(StreamTest, FullRingWaitsForTheWorkerBeforeItDrops) {
    open_stream(true, 10, 1);   // eight slots of 2048
    ring.full_ring_wait_ms = 5000;
    int block = 0;
    int32_t stream = 0;
    auto send_transforms = [&](int transforms) {
        for (int32_t end = stream + transforms * 2048; stream < end; stream += 348)
            feed(static_cast<uint16_t>(block++), stream % 2048, stream);
    };
    send_transforms(7);   // the ring is full
    std::thread worker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ring.fft2_read_position.store(2048, std::memory_order_release);
    });
    send_transforms(1);   // completes on the full ring and waits
    worker.join();
    EXPECT_EQ(ring.overruns.load(), 0);
    EXPECT_EQ(write_position(), 0);
    for (int j = 0; j < 2048; j += 97) ASSERT_EQ(value(7 * 2048 + j), 7 * 2048 + j) << j;

    process.stop_flag.store(1);   // full again: no waiting once stopping
    double t0 = monotonic_seconds();
    send_transforms(1);
    EXPECT_LT(monotonic_seconds() - t0, 2.0);
    EXPECT_EQ(ring.overruns.load(), 1);
    EXPECT_EQ(write_position(), 0);

    // A lost datagram: the socket did not hold the stream, so for a while a
    // full ring drops at once again.
    process.stop_flag.store(0);
    block++;
    stream += 348;
    t0 = monotonic_seconds();
    send_transforms(2);
    EXPECT_LT(monotonic_seconds() - t0, 2.0);
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(ring.overruns.load(), 3);
}
