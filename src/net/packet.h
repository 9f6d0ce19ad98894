// The peer's datagram: 1416 bytes, little-endian, no padding.
#pragma once
#include <cstdint>
#include <cstring>

enum {
    FFT2_PACKET_BYTES = 1416,
    FFT2_SAMPLE_BYTES = 1392,
    FFT2_FLOAT_VALUES = 348,  // float32 values per datagram
    FFT2_INT16_VALUES = 696,  // int16 values per datagram
    FFT2_OFFSET_CENTRE = 0,   // float64 centre_mhz
    FFT2_OFFSET_PARAM_FLOAT = 12,
    FFT2_OFFSET_TRANSFORM_OFFSET = 16,
    FFT2_OFFSET_BLOCK_NUMBER = 20,
    FFT2_OFFSET_PARAM_BYTE = 22,
    FFT2_OFFSET_SAMPLES = 24
};

struct Fft2Packet {
    double centre_mhz;
    uint8_t reserved8[4];  // bytes 8..11, not read
    float param_float;     // even block: sample rate; odd: window parameter
    int32_t transform_offset;
    uint16_t block_number;
    int8_t param_byte;     // even block: channel code; odd: log2 N
    uint8_t reserved23;    // not read
    uint8_t samples[FFT2_SAMPLE_BYTES];
};
static_assert(sizeof(Fft2Packet) == FFT2_PACKET_BYTES, "datagram layout");

// The host is little-endian (x86, ARM Linux), like the wire format.
inline Fft2Packet packet_header(const uint8_t* bytes) {
    Fft2Packet p;
    std::memcpy(&p, bytes, FFT2_OFFSET_SAMPLES);
    return p;
}
