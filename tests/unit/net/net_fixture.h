// Hand-built datagrams and a ring set up for one sample type.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "net/packet.h"
#include "net/receiver.h"
#include "net/transform_stream.h"
#include "platform/headless/headless.h"
#include "base/process.h"
#include "support/test_support.h"
#include "viewer/viewer.h"

// A datagram whose value i is first_value + i (int16 values wrap).
inline std::vector<uint8_t> make_packet(uint16_t block, int32_t offset, int32_t first_value,
                                        bool float_samples, double centre = 145.0) {
    std::vector<uint8_t> p(FFT2_PACKET_BYTES, 0);
    std::memcpy(&p[FFT2_OFFSET_CENTRE], &centre, 8);
    std::memcpy(&p[FFT2_OFFSET_TRANSFORM_OFFSET], &offset, 4);
    std::memcpy(&p[FFT2_OFFSET_BLOCK_NUMBER], &block, 2);
    uint8_t* samples = &p[FFT2_OFFSET_SAMPLES];
    if (float_samples) {
        for (int i = 0; i < FFT2_FLOAT_VALUES; i++) {
            float v = static_cast<float>(first_value + i);
            std::memcpy(samples + 4 * i, &v, 4);
        }
    } else {
        for (int i = 0; i < FFT2_INT16_VALUES; i++) {
            int16_t v = static_cast<int16_t>(first_value + i);
            std::memcpy(samples + 2 * i, &v, 2);
        }
    }
    return p;
}

struct StreamTest : ::testing::Test {
    StreamState state;
    bool float_samples = true;

    void SetUp() override {
        headless_reset();
        fresh_viewer();
        test_screen(640, 480, 1);
    }
    void TearDown() override { fresh_viewer(); }

    // One channel of 2^log2 bins; sample_rate 1 gives the smallest ring (8 transforms).
    void open_stream(bool floats, int32_t log2 = 10, int32_t sample_rate = 48000,
                     int32_t channels = 1) {
        float_samples = floats;
        receiver.channels = channels;
        receiver.float_samples = floats ? 1 : 0;
        receiver.fft2_log2 = log2;
        receiver.sample_rate = sample_rate;
        receiver.window_parameter = 0;
        ASSERT_TRUE(check_transform_parameters());
        ASSERT_TRUE(size_fft2_ring());
        state = StreamState{};
    }
    void feed(uint16_t block, int32_t offset, int32_t first_value) {
        std::vector<uint8_t> p = make_packet(block, offset, first_value, float_samples);
        stream_take_packet(state, p.data());
    }
    // Value at ring index i (the replay buffer follows the ring).
    double value(int32_t i) const {
        if (float_samples) return ring.fft2_float[i];
        return ring.fft2_int16[i];
    }
    int32_t write_position() const { return ring.fft2_write_position.load(); }
    int32_t errors() const { return ring.network_errors.load(); }
    // Bytes of the whole allocation: ring and replay_transform.
    std::vector<uint8_t> snapshot() const {
        size_t n = static_cast<size_t>(ring.fft2_ring_size + ring.transform_values) *
                   (float_samples ? 4 : 2);
        const uint8_t* p = float_samples ? reinterpret_cast<const uint8_t*>(ring.fft2_float)
                                         : reinterpret_cast<const uint8_t*>(ring.fft2_int16);
        return std::vector<uint8_t>(p, p + n);
    }
};

// True when some pixel of text cells [column, column + cells) on line is lit.
inline bool text_drawn(int32_t column, int32_t cells, int32_t line) {
    for (int32_t y = line * text_grid.text_height; y < (line + 1) * text_grid.text_height; y++)
        for (int32_t x = column * text_grid.text_width; x < (column + cells) * text_grid.text_width; x++)
            if (x < screen.screen_width && pixel_at(x, y) != 0) return true;
    return false;
}
