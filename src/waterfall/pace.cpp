// The worker's pauses: woken by the other threads instead of a fixed tick.
#include "waterfall/pace.h"

#include <atomic>

#include "net/receiver.h"
#include "net/transform_stream.h"
#include "platform/thread.h"
#include "base/key_queue.h"
#include "base/process.h"
#include "waterfall/boxes.h"

// What a pass acts on that one wake-up may leave behind: a pass takes one
// key and one click, and the intake stops at its time budget.
static bool work_waiting() {
    if (stopping()) return true;
    if (ring.fft2_read_position.load(std::memory_order_relaxed) !=
        ring.fft2_write_position.load(std::memory_order_acquire))
        return true;
    if (keys.queue_read.load(std::memory_order_relaxed) != keys.queue_write.load(std::memory_order_acquire))
        return true;
    if (boxes.clicked_box.load(std::memory_order_acquire) != NO_BOX) return true;
    if (mouse_state.mouse_x.load(std::memory_order_relaxed) != boxes.snapshot_x.load(std::memory_order_relaxed) ||
        mouse_state.mouse_y.load(std::memory_order_relaxed) != boxes.snapshot_y.load(std::memory_order_relaxed))
        return true;
    return receiver.centre_frequency.load(std::memory_order_acquire) != receiver.centre_seen;
}

void wake_worker_at(double time) {
    if (pace.timer_at == 0.0 || time < pace.timer_at) pace.timer_at = time;
}

// A pause without a timer still ends now and then, should a wake-up ever be
// missed: one idle pass a second costs nothing.
constexpr int LONGEST_WAIT_MS = 1000;

void pause_until_due(int shortest_us) {
    PlatformSemaphore* wake = process.worker_semaphore;
    if (!wake) {
        sleep_us(shortest_us);
        return;
    }
    // The shortest pause in whole milliseconds, as sleep_us slept it.
    double earliest = monotonic_seconds() + (shortest_us / 1000) * 0.001;
    // A wake-up released during the pass is taken here at once.
    while (!work_waiting()) {
        int wait_ms = LONGEST_WAIT_MS;
        bool timer = false;
        if (pace.timer_at != 0.0) {
            double left = pace.timer_at - current_time();
            if (left <= 0.0) break;
            // Rounded up: a timer is never taken early.
            int ms = static_cast<int>(left * 1000.0) + 1;
            if (ms < wait_ms) wait_ms = ms, timer = true;
        }
        if (semaphore_wait_for(wake, wait_ms) || !timer) break;
    }
    // What comes within the shortest pause is taken at its end, as the
    // fixed pause took it; what comes later, at once.
    sleep_until_monotonic(earliest);
    pace.timer_at = 0.0;
}
