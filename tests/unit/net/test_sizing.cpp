// Sizing of the fft2 ring and the checks on the discovered parameters.
#include <cmath>
#include <cstring>
#include <string>

#include "net_fixture.h"
#include "viewer/viewer.h"

// Checks how receiver parameters become a ring layout, and which parameters are refused before
// that. size() stores the parameters as the headers would deliver them, then requires
// check_transform_parameters to pass before size_fft2_ring derives the ring fields that the tests
// read. The refusal tests stop at the check and compare its message; the last one also starts from
// raw header bytes, through take_parameters. receiver and ring are global, so loops over cases
// call fresh_viewer first.
struct SizingTest : StreamTest {
    void size(int32_t channels, int32_t floats, int32_t log2, int32_t rate, int32_t window) {
        receiver.channels = channels;
        receiver.float_samples = floats;
        receiver.fft2_log2 = log2;
        receiver.sample_rate = rate;
        receiver.window_parameter = window;
        ASSERT_TRUE(check_transform_parameters());
        ASSERT_TRUE(size_fft2_ring());
    }
};

TEST(RoundUpPowerOfTwo, SmallestPowerNotBelow) {
    struct Case { int32_t x, rounded, exponent; };
    const Case cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 2, 1}, {3, 4, 2}, {1024, 1024, 10},
                          {1025, 2048, 11}, {480000, 524288, 19}};
    for (const Case& c : cases) {
        // The call rounds its argument in place and returns the exponent, so it gets a copy: 1025
        // becomes 2048 and 11 is returned. Zero counts as one, 2 to the power 0.
        int32_t x = c.x;
        EXPECT_EQ(round_up_power_of_two(x), c.exponent) << c.x;
        EXPECT_EQ(x, c.rounded) << c.x;
    }
}

TEST_F(SizingTest, OverlapFromTheWindowParameter) {
    struct Case { int32_t window; double overlap; };
    const Case cases[] = {{0, 0.0}, {1, 1.0 / 3.0}, {2, 0.5}};
    for (const Case& c : cases) {
        fresh_viewer();
        size(1, 1, 10, 48000, c.window);
        EXPECT_NEAR(ring.overlap, c.overlap, 1e-6) << c.window;
        // The overlap shortens the step from one transform to the next: at 0.5, 1024 bins at 48000
        // Hz advance by 512 / 48000 s, about 10.7 ms.
        EXPECT_NEAR(ring.seconds_per_transform, (1.0 - c.overlap) * 1024 / 48000.0, 1e-8);
    }
    fresh_viewer();
    size(1, 1, 10, 48000, 0);
    // Without overlap there is no fraction to round, so both values must match exactly.
    EXPECT_EQ(ring.overlap, 0.0f);
    EXPECT_EQ(ring.seconds_per_transform, static_cast<float>(1024.0 / 48000.0));
}

TEST_F(SizingTest, RingHoldsTwoAndAHalfSecondsOfOneChannel) {
    size(1, 0, 10, 48000, 2);  // 5 * 48000 / 0.5 = 480000
    EXPECT_EQ(ring.fft2_size, 1024);
    EXPECT_EQ(ring.transform_values, 2048);
    // 480000 is rounded up to 2^19 so that a position wraps with a mask, size - 1. At 2 * 1024
    // values per transform that makes 524288 / 2048 = 256 slots.
    EXPECT_EQ(ring.fft2_ring_size, 524288);
    EXPECT_EQ(ring.fft2_ring_mask, 524287);
    EXPECT_EQ(ring.max_fft2n, 256);
    EXPECT_EQ(ring.values_per_packet, 696);
    EXPECT_EQ(ring.fft2_write_position.load(), 0);
    EXPECT_EQ(ring.fft2_read_position.load(), 0);
    ASSERT_NE(ring.fft2_int16, nullptr);
    EXPECT_EQ(ring.fft2_float, nullptr);
    // The replay transform starts right behind the last ring value, in the same buffer, so ring
    // positions stay below 524288.
    EXPECT_EQ(replay_transform(), static_cast<const void*>(ring.fft2_int16 + 524288));
    EXPECT_EQ(transform_at(2048), static_cast<const void*>(ring.fft2_int16 + 2048));
    for (int j = 0; j < 2048; j++) ASSERT_EQ(ring.fft2_int16[j], 0);
}

// A transform longer than 2.5 s of data still leaves room for eight.
TEST_F(SizingTest, RingHoldsAtLeastEightTransforms) {
    size(2, 1, 12, 1000, 0);  // V = 16384, 5000 values wanted
    EXPECT_EQ(ring.transform_values, 16384);
    // Rounding 5000 up would give 8192, less than one transform of 2 * 2 * 4096 values, so the
    // floor of eight slots decides the size.
    EXPECT_EQ(ring.fft2_ring_size, 8 * 16384);
    EXPECT_EQ(ring.max_fft2n, 8);
    EXPECT_EQ(ring.values_per_packet, 348);
}

// 5 * rate overflows 32 bits and a huge window parameter makes 1 - overlap tiny.
TEST_F(SizingTest, HugeRateOrOverlapIsBounded) {
    size(1, 0, 20, 2147483647, 2147483647);
    // The cap of 2^28 values still holds 128 transforms of 2^21. As int16 that is 512 MiB, which
    // size() needs to get for this test to pass.
    EXPECT_EQ(ring.fft2_ring_size, 1 << 28);
    EXPECT_EQ(ring.max_fft2n, (1 << 28) / (1 << 21));
    EXPECT_GT(ring.overlap, 0.99f);
    // An overlap rounded up to 1 would make 1 - overlap zero, and the ring size is divided by it.
    EXPECT_LT(ring.overlap, 1.0f);
}

// The size rows sit on both sides of each limit: log2 2 and 20 pass, 1 and 21 do not. Each refused
// row has a single bad value, so its message does not depend on the order of the checks.
TEST_F(SizingTest, ParametersTheViewerCannotUseAreFatal) {
    struct Case { int32_t channels, log2, rate, window; const char* message; };
    const Case cases[] = {
        {1, 10, 48000, 0, nullptr},
        {2, 2, 1, 0, nullptr},
        {2, 20, 2000000, 7, nullptr},
        {3, 10, 48000, 0, "Unsupported FFT2 channel count 3"},
        {0, 10, 48000, 0, "Unsupported FFT2 channel count 0"},
        {128, 10, 48000, 0, "Unsupported FFT2 channel count 128"},
        {1, 1, 48000, 0, "Unsupported FFT2 size log2 1 (2..20)"},
        {1, 21, 48000, 0, "Unsupported FFT2 size log2 21 (2..20)"},
        {1, -3, 48000, 0, "Unsupported FFT2 size log2 -3 (2..20)"},
        {1, 10, 0, 0, "Unsupported FFT2 sample rate 0"},
        {2, 10, -2147483647 - 1, 0, "Unsupported FFT2 sample rate -2147483648"},
        {1, 10, 48000, -1, "Unsupported FFT2 window parameter -1"},
    };
    for (const Case& c : cases) {
        fresh_viewer();
        receiver.channels = c.channels;
        receiver.fft2_log2 = c.log2;
        receiver.sample_rate = c.rate;
        receiver.window_parameter = c.window;
        // Only the check runs here, so the accepted row with log2 20 sizes no ring.
        Status s = check_transform_parameters();
        EXPECT_EQ(s.ok, c.message == nullptr) << c.channels << " " << c.log2 << " " << c.rate;
        // A passing status carries an empty message, not a null one.
        EXPECT_STREQ(s.message, c.message ? c.message : "");
    }
}

// A rate or window parameter beyond 32 bits is named as the header held it,
// not as the smallest int it was turned into.
TEST_F(SizingTest, HeaderValuesOutOfRangeAreShownAsSent) {
    struct Case { bool rate; float value; const char* message; };
    const Case cases[] = {
        {true, 1e30f, "Unsupported FFT2 sample rate 1e+30"},
        {true, -1e30f, "Unsupported FFT2 sample rate -1e+30"},
        {true, INFINITY, "Unsupported FFT2 sample rate inf"},
        {true, NAN, "Unsupported FFT2 sample rate nan"},
        {true, -5.5f, "Unsupported FFT2 sample rate -5"},
        {false, -1e20f, "Unsupported FFT2 window parameter -1e+20"},
        {false, -INFINITY, "Unsupported FFT2 window parameter -inf"},
    };
    for (const Case& c : cases) {
        fresh_viewer();
        uint8_t even[FFT2_PACKET_BYTES] = {}, odd[FFT2_PACKET_BYTES] = {};
        // The half not under test gets a valid value, so the message can only come from the bad
        // one.
        float rate = c.rate ? c.value : 48000.0f, window = c.rate ? 0.0f : c.value;
        std::memcpy(even + 12, &rate, 4);
        std::memcpy(odd + 12, &window, 4);
        even[22] = 1;
        // Parity of the block number picks the half: the zeroed packet is block 0 and carries
        // channels and rate, this one carries log2 and window.
        odd[20] = 1;   // block 1
        odd[22] = 10;
        bool e = false, o = false;
        take_parameters(even, &e, &o);
        take_parameters(odd, &e, &o);
        Status s = check_transform_parameters();
        EXPECT_FALSE(s.ok) << c.message;
        // -5.5 fits an int and is therefore shown truncated, as -5; the values beyond the int
        // range appear as floats.
        EXPECT_STREQ(s.message, c.message);
    }
}
