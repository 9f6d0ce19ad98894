// Reassembly of hand-built datagram streams into the fft2 ring.
#include <climits>

#include "net_fixture.h"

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

// With 16-bit values the zero fill still counts blocks per 348 values.
TEST_F(StreamTest, Int16ZeroFillCountsBlocksPer348Values) {
    open_stream(false);
    feed(0, 0, 1);
    feed(1, 696 + 100, 5000);  // in sequence, 100 values beyond the fill offset
    EXPECT_EQ(errors(), 1);
    for (int j = 696; j < 796; j++) ASSERT_EQ(value(j), 0) << j;
    EXPECT_EQ(value(796), 5000 + 100);  // the first 100 values are left out
    EXPECT_EQ(state.fill_offset, 796 + 596);
    EXPECT_EQ(state.expected_block, 1);
    feed(2, 0, 1);            // resynchronises to offset 0
    feed(4, 1392, 7000);      // block 3 lost: 696 + 348 zeros, three blocks counted
    EXPECT_EQ(errors(), 3);
    for (int j = 696; j < 1740; j++) ASSERT_EQ(value(j), 0) << j;
    EXPECT_EQ(value(1740), 7000);
    EXPECT_EQ(state.expected_block, 6);
}

TEST_F(StreamTest, OneLostFloatDatagramFillsZerosThenResynchronises) {
    open_stream(true);
    feed(0, 0, 1);
    feed(1, 348, 349);
    feed(3, 1044, 1045);  // block 2 lost
    EXPECT_EQ(errors(), 1);
    for (int j = 696; j < 1392; j++) ASSERT_EQ(value(j), 0) << j;
    EXPECT_EQ(value(1392), 1045);  // copied from its first value
    EXPECT_EQ(state.expected_block, 4);
    EXPECT_EQ(state.fill_offset, 1740);
    // Block 4 is now behind: lost 65535, far beyond 2V, so the stream resynchronises.
    feed(4, 1392, 1393);
    EXPECT_EQ(errors(), 2);
    EXPECT_EQ(state.expected_block, 4);
    EXPECT_EQ(state.fill_offset, 1740);
    EXPECT_EQ(value(1392), 1393);
}

TEST_F(StreamTest, RepeatedDatagramIsStoredAgainAtItsOffset) {
    open_stream(true);
    feed(0, 0, 1);
    feed(1, 348, 349);
    feed(1, 348, 9000);
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(value(348), 9000);
    EXPECT_EQ(state.fill_offset, 696);
    feed(2, 696, 697);
    EXPECT_EQ(errors(), 1);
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

TEST_F(StreamTest, OffsetJumpFillsZerosAndSkipsTheFirstValues) {
    open_stream(true);
    feed(0, 0, 1);
    feed(1, 448, 1000);
    EXPECT_EQ(errors(), 1);
    for (int j = 348; j < 448; j++) ASSERT_EQ(value(j), 0) << j;
    EXPECT_EQ(value(448), 1100);
    EXPECT_EQ(value(695), 1347);
    EXPECT_EQ(state.fill_offset, 696);
    EXPECT_EQ(state.expected_block, 1);
}

// Gap = (offset - 348) + 348 * 11 lost blocks.
TEST_F(StreamTest, GapOfTwoTransformsResynchronisesOneLessIsFilled) {
    open_stream(true);
    feed(0, 0, 1);
    feed(12, 616, 5000);  // gap 268 + 3828 = 4096 = 2V
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(write_position(), 0);
    EXPECT_EQ(state.fill_offset, 616 + 348);
    EXPECT_EQ(value(616), 5000);

    reset_fft2_ring();
    open_stream(true);
    feed(0, 0, 1);
    feed(12, 615, 5000);  // gap 4095: two slots completed, 347 zeros in the third
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(write_position(), 4096);
    EXPECT_EQ(state.expected_block, 12);
    EXPECT_EQ(value(2047), 0);
    EXPECT_EQ(value(4096 + 346), 0);
    EXPECT_EQ(value(4096 + 347), 5000 + 267);  // 4095 % 348 = 267 values left out
    EXPECT_EQ(state.fill_offset, 347 + 81);
}

TEST_F(StreamTest, NetworkErrorShownFromTheThirdDiscontinuity) {
    open_stream(true);
    int32_t line = text.screen_last_line;
    feed(0, 0, 1);
    feed(0, 0, 1);
    feed(0, 0, 1);
    EXPECT_EQ(errors(), 2);
    EXPECT_FALSE(text_drawn(0, 60, line));
    feed(0, 0, 1);
    EXPECT_EQ(errors(), 3);
    EXPECT_FALSE(text_drawn(0, 15, line));
    EXPECT_TRUE(text_drawn(15, 15, line));  // "Network error 1"
    std::vector<unsigned char> before(screen.frame_buffer,
                                      screen.frame_buffer + screen.screen_total_pixels);
    feed(0, 0, 1);
    std::vector<unsigned char> after(screen.frame_buffer,
                                     screen.frame_buffer + screen.screen_total_pixels);
    EXPECT_NE(before, after);  // "Network error 2"
}

// An offset outside the transform never becomes a position: nothing is
// stored until a datagram that fits, which the stream resynchronises to.
TEST_F(StreamTest, OffsetsOutsideTheTransformAreSkipped) {
    struct Case { int32_t offset; uint16_t block; };
    const Case cases[] = {
        {-1, 1}, {-348, 1}, {-5, 2}, {2048, 1}, {2049, 1}, {4000, 1},
        {INT32_MAX, 1}, {INT32_MIN, 1}, {INT32_MAX - 100, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        reset_fft2_ring();
        open_stream(true);
        feed(0, 0, 1);
        std::vector<uint8_t> before = snapshot();
        feed(c.block, c.offset, 7777);
        feed(static_cast<uint16_t>(c.block + 1), c.offset, 7777);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(errors(), 2);
        feed(static_cast<uint16_t>(c.block + 2), 1000, 3000);
        EXPECT_EQ(errors(), 2);
        EXPECT_EQ(value(1000), 3000);
        EXPECT_EQ(value(999), 0);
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
    EXPECT_FALSE(text_drawn(40, 20, text.screen_last_line));

    send_transforms(1);  // transform 7 completes on a full ring
    EXPECT_EQ(ring.overruns.load(), 1);
    EXPECT_EQ(write_position(), 7 * 2048);
    EXPECT_TRUE(text_drawn(40, 10, text.screen_last_line));  // "Overrun 1"
    for (int t = 0; t < 7; t++) ASSERT_EQ(value(t * 2048 + 5), t * 2048 + 5) << t;

    ring.fft2_read_position.store(2048);  // the worker takes one in
    send_transforms(1);                   // transform 8 goes into the freed slot
    EXPECT_EQ(write_position(), 0);
    EXPECT_EQ(ring.overruns.load(), 1);
    for (int j = 0; j < 2048; j += 97) ASSERT_EQ(value(7 * 2048 + j), 8 * 2048 + j) << j;
    EXPECT_EQ(value(0), 9 * 2048);  // slot 0 holds the first values of transform 9
    EXPECT_EQ(errors(), 0);
}
