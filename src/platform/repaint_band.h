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

// Bands that begin in the upper and in the lower half of the window are
// kept apart: a line drawn at the top of the picture and a text rewritten
// below it within one frame stay two small bands, not the whole window
// between them. Where they overlap, rows are painted twice.
struct BandPair {
    uint64_t band[2] = {empty_band, empty_band};
};

inline bool pair_empty(const BandPair& p) { return band_empty(p.band[0]) && band_empty(p.band[1]); }

inline int band_slot(int top, int shown_rows) { return 2 * top >= shown_rows ? 1 : 0; }

inline void add_band(BandPair& p, uint64_t band, int shown_rows) {
    if (band_empty(band)) return;
    uint64_t& slot = p.band[band_slot(band_top(band), shown_rows)];
    slot = merged_band(slot, band);
}

inline BandPair whole_band(int shown_rows) {
    BandPair p;
    p.band[0] = pack_band(0, shown_rows);
    return p;
}

// The requests of any thread, in their two halves.
struct PendingBands {
    std::atomic<uint64_t> band[2] = {empty_band, empty_band};
};

// True when nothing was pending in either half: one wake-up for both. Rows
// added to one half while the other waits are taken with it.
inline bool add_pending_band(PendingBands& pending, int top, int bottom, int shown_rows) {
    int slot = band_slot(top < 0 ? 0 : top, shown_rows);
    return add_pending_band(pending.band[slot], top, bottom, shown_rows) &&
           pending.band[1 - slot].load(std::memory_order_acquire) == empty_band;
}

inline bool pending_waiting(const PendingBands& pending) {
    return pending.band[0].load(std::memory_order_relaxed) != empty_band ||
           pending.band[1].load(std::memory_order_relaxed) != empty_band;
}

// The window thread takes what is pending.
inline BandPair take_pending(PendingBands& pending) {
    BandPair p;
    for (int i = 0; i < 2; i++) p.band[i] = pending.band[i].exchange(empty_band, std::memory_order_acq_rel);
    return p;
}
