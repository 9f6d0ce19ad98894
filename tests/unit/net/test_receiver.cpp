// The parameters carried by the headers of the first datagrams.
#include <cmath>
#include <cstring>
#include <limits>

#include "net_fixture.h"
#include "viewer/viewer.h"

static std::vector<uint8_t> parameter_packet(uint16_t block, int8_t param_byte, float param_float) {
    std::vector<uint8_t> p = make_packet(block, 0, 0, true);
    std::memcpy(&p[FFT2_OFFSET_PARAM_FLOAT], &param_float, 4);
    std::memcpy(&p[FFT2_OFFSET_PARAM_BYTE], &param_byte, 1);
    return p;
}

TEST(TakeParameters, EvenBlocksCarryChannelsFormatAndRate) {
    struct Case { int8_t code; float rate; int32_t channels, float_samples, sample_rate; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {-2, 48000.9f, 2, 1, 48000},
        {1, 96000.0f, 1, 0, 96000},
        {-1, 0.7f, 1, 1, 0},
        {0, -12.9f, 0, 0, -12},
        {-128, 1.0f, 128, 1, 1},
        // Not representable: the smallest value, which the checks reject.
        {2, nan, 2, 0, -2147483647 - 1},
        {2, 3e9f, 2, 0, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        fresh_viewer();
        bool even = false, odd = false;
        std::vector<uint8_t> p = parameter_packet(4, c.code, c.rate);
        take_parameters(p.data(), &even, &odd);
        EXPECT_TRUE(even);
        EXPECT_FALSE(odd);
        EXPECT_EQ(receiver.channels, c.channels) << int(c.code);
        EXPECT_EQ(receiver.float_samples, c.float_samples) << int(c.code);
        EXPECT_EQ(receiver.sample_rate, c.sample_rate) << c.rate;
    }
}

TEST(TakeParameters, OddBlocksCarryLog2AndWindow) {
    fresh_viewer();
    bool even = false, odd = false;
    std::vector<uint8_t> p = parameter_packet(65535, 12, 2.9f);
    take_parameters(p.data(), &even, &odd);
    EXPECT_FALSE(even);
    EXPECT_TRUE(odd);
    EXPECT_EQ(receiver.fft2_log2, 12);
    EXPECT_EQ(receiver.window_parameter, 2);
    // A half seen again overwrites; the sign of the byte is kept.
    p = parameter_packet(1, -3, -1.5f);
    take_parameters(p.data(), &even, &odd);
    EXPECT_EQ(receiver.fft2_log2, -3);
    EXPECT_EQ(receiver.window_parameter, -1);
    EXPECT_EQ(receiver.channels, 0);
}

// Every datagram's centre: a new finite one replaces centre_frequency; a NaN
// never does and counts nothing; an infinite one keeps the last finite
// centre and counts as a network error.
TEST(TakeDatagram, CentreFrequencyOfEachDatagram) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { const char* what; double centre; double kept; int32_t errors; };
    const Case cases[] = {
        {"a new centre", 14.2, 14.2, 0},
        {"the same centre", 145.0, 145.0, 0},
        {"a quiet NaN", nan, 145.0, 0},
        {"a NaN with its sign bit", -nan, 145.0, 0},
        {"plus infinity", inf, 145.0, 1},
        {"minus infinity", -inf, 145.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_viewer();
        receiver.centre_frequency.store(145.0);
        std::vector<uint8_t> p = make_packet(7, 0, 0, true, c.centre);
        take_datagram(p.data(), FFT2_PACKET_BYTES);
        EXPECT_EQ(receiver.centre_frequency.load(), c.kept);
        EXPECT_EQ(ring.network_errors.load(), c.errors);
        EXPECT_EQ(receiver.wrong_size_datagrams.load(), 0);
    }
}

TEST(TakeDatagram, WrongSizesAreCountedWithTheLastLength) {
    fresh_viewer();
    std::vector<uint8_t> p = make_packet(7, 0, 0, true, 50.0);
    take_datagram(p.data(), 100);
    take_datagram(p.data(), 1417);
    EXPECT_EQ(receiver.wrong_size_datagrams.load(), 2);
    EXPECT_EQ(receiver.last_wrong_length.load(), 1417);
    // Still handed on as received: its centre is taken.
    EXPECT_EQ(receiver.centre_frequency.load(), 50.0);
    take_datagram(p.data(), FFT2_PACKET_BYTES);
    EXPECT_EQ(receiver.wrong_size_datagrams.load(), 2);
    EXPECT_EQ(ring.network_errors.load(), 0);
}
