// How long a new line takes to reach the screen: from the arrival of the
// datagram that completes its transform to the present that shows it. A
// measuring aid for the benchmarks, on only when the environment variable
// DULMO_LATENCY_LOG names a file at start-up; off, every hook below is one
// test of a flag.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

struct LatencyProbe {
    bool on = false;                          // set once, before the threads start
    char log_path[512] = {};
    // Per ring slot: the arrival (UTC ns) of the datagram that completed its
    // transform. Network thread, before the slot is published; worker after.
    int64_t* completed_ns = nullptr;
    int32_t slots = 0;
    // Per screen row: the arrival behind the line the worker drew there and
    // has not been seen painted. Worker stores after drawing; window thread
    // takes it while it paints the row under the screen lock.
    std::atomic<int64_t>* row_ns = nullptr;
    int32_t rows = 0;
    // Window thread: arrivals painted but not yet presented, and the
    // latencies (ns) of those presented.
    std::vector<int64_t> painted;
    std::vector<int64_t> latencies_ns;
};

extern LatencyProbe& latency;

// Start-up (window thread): on when log_path (DULMO_LATENCY_LOG) names a
// file; rows of the screen.
void latency_probe_start(const char* log_path, int32_t screen_rows);
// Worker set-up: one entry per ring slot.
void latency_probe_size_ring(int32_t slots);
// Network thread: the transform of this slot was completed by a datagram
// that arrived at arrival_ns.
inline void latency_transform_completed(int32_t slot, int64_t arrival_ns) {
    if (latency.on && slot < latency.slots) latency.completed_ns[slot] = arrival_ns;
}
// Worker: a line completed by the transform of this slot was drawn on row y.
void latency_line_drawn(int32_t y, int32_t slot);
// Window thread, screen lock held: rows top .. bottom - 1 were painted.
void latency_rows_painted(int top, int bottom);
// Window thread: what was painted is on the screen now.
void latency_presented();
// Window thread, at the end: writes the latencies (microseconds, one a
// line) to the file named at start-up.
void latency_probe_finish();
