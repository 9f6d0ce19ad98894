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
