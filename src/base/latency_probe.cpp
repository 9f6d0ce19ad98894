// The latency probe: arrival stamps carried from ring slot to screen row to
// the present.
#include "base/latency_probe.h"

#include <cstdio>
#include <new>

#include "platform/wall_clock.h"

// A null or empty path, or a screen without rows, leaves the probe off.
void latency_probe_start(const char* path, int32_t screen_rows) {
    if (!path || !*path || screen_rows <= 0) return;
    latency.row_ns = new (std::nothrow) std::atomic<int64_t>[static_cast<size_t>(screen_rows)];
    if (!latency.row_ns) return;
    // Zero marks a row with no arrival waiting, which latency_rows_painted skips.
    for (int32_t y = 0; y < screen_rows; y++) latency.row_ns[y].store(0, std::memory_order_relaxed);
    latency.rows = screen_rows;
    std::snprintf(latency.log_path, sizeof latency.log_path, "%s", path);
    // Set last, so a failed allocation above leaves every hook off.
    latency.on = true;
}

void latency_probe_size_ring(int32_t slots) {
    if (!latency.on || slots <= 0) return;
    delete[] latency.completed_ns;
    latency.completed_ns = new (std::nothrow) int64_t[static_cast<size_t>(slots)]();
    // A failed allocation gives 0 slots, so the range tests in the hooks then turn every slot
    // away.
    latency.slots = latency.completed_ns ? slots : 0;
}

void latency_line_drawn(int32_t y, int32_t slot) {
    if (!latency.on || y < 0 || y >= latency.rows || slot < 0 || slot >= latency.slots) return;
    // Replaces an arrival that has not been painted yet, so only the newest line drawn on a row is
    // measured.
    latency.row_ns[y].store(latency.completed_ns[slot], std::memory_order_release);
}

void latency_rows_painted(int top, int bottom) {
    if (!latency.on) return;
    if (top < 0) top = 0;
    if (bottom > latency.rows) bottom = latency.rows;
    for (int y = top; y < bottom; y++) {
        // Taking and clearing in one step counts each arrival once, however often the row is
        // repainted, and loses no stamp the worker stores meanwhile.
        int64_t t = latency.row_ns[y].exchange(0, std::memory_order_acq_rel);
        if (t != 0) latency.painted.push_back(t);
    }
}

void latency_presented() {
    if (!latency.on || latency.painted.empty()) return;
    // One clock reading serves the whole batch, since one present showed all of it.
    int64_t now = wall_clock_ns();
    for (int64_t t : latency.painted) latency.latencies_ns.push_back(now - t);
    latency.painted.clear();
}

void latency_probe_finish() {
    if (!latency.on) return;
    std::FILE* f = std::fopen(latency.log_path, "w");
    if (!f) return;
    for (int64_t ns : latency.latencies_ns) std::fprintf(f, "%.1f\n", static_cast<double>(ns) / 1000.0);
    std::fclose(f);
}
