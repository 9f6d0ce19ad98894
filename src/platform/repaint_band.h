// The rows of the window waiting to be repainted, as the window backends
// keep them: a band packed into one word, so that requests from any thread
// merge with one compare-exchange.
#pragma once
#include <atomic>
#include <cstdint>

// Top in the high half, bottom (exclusive) in the low half.
constexpr uint64_t empty_band = 0x7fffffff00000000ull;

inline uint64_t pack_band(int top, int bottom) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(top)) << 32) | static_cast<uint32_t>(bottom);
}
inline int band_top(uint64_t band) { return static_cast<int32_t>(band >> 32); }
inline int band_bottom(uint64_t band) { return static_cast<int32_t>(band & 0xffffffffu); }
inline bool band_empty(uint64_t band) { return band_bottom(band) <= band_top(band); }

// The smallest band holding both.
inline uint64_t merged_band(uint64_t a, uint64_t b) {
    if (band_empty(a)) return b;
    if (band_empty(b)) return a;
    int top = band_top(a) < band_top(b) ? band_top(a) : band_top(b);
    int bottom = band_bottom(a) > band_bottom(b) ? band_bottom(a) : band_bottom(b);
    return pack_band(top, bottom);
}

// Any thread: merges rows top .. bottom - 1, cut to the shown rows
// 0 .. shown_rows - 1, into pending. True when pending was empty before:
// the caller wakes the window thread then, and only then.
inline bool add_pending_band(std::atomic<uint64_t>& pending, int top, int bottom, int shown_rows) {
    if (top < 0) top = 0;
    if (bottom > shown_rows) bottom = shown_rows;
    if (bottom <= top) return false;
    uint64_t band = pack_band(top, bottom);
    uint64_t old = pending.load(std::memory_order_relaxed);
    while (!pending.compare_exchange_weak(old, merged_band(old, band), std::memory_order_acq_rel,
                                          std::memory_order_relaxed)) {
    }
    return old == empty_band;
}
