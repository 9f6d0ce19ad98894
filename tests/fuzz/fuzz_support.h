// What the fuzz targets share: a reader over the input bytes and the way an
// invariant that does not hold is reported.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads past the end as zeros, so that any input drives a whole run.
struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool empty() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // count bytes, little-endian.
    uint64_t bytes(int count) {
        uint64_t v = 0;
        for (int i = 0; i < count; i++) v |= uint64_t{byte()} << (8 * i);
        return v;
    }
    double number() {
        uint64_t bits = bytes(8);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
};

// libFuzzer takes the abort as a finding and keeps the input.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}
