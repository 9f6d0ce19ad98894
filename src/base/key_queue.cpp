// The key queue: one writer (window thread), one reader (worker).
#include "base/key_queue.h"

#include "platform/thread.h"
#include "base/process.h"


// A full queue (63 codes waiting) drops the new code and leaves the
// semaphore as it is, so nothing already queued is lost.
void push_key(int32_t code) {
    int write = keys.queue_write.load(std::memory_order_relaxed);
    int next = (write + 1) & 63;
    if (next == keys.queue_read.load(std::memory_order_acquire)) return;
    keys.key_queue[write] = code == 13 ? 10 : code;
    keys.queue_write.store(next, std::memory_order_release);
    if (process.key_semaphore) semaphore_release(process.key_semaphore);
    wake_worker();
}

void poll_key() {
    keys.current_key = 0;
    if (stopping()) return;
    int read = keys.queue_read.load(std::memory_order_relaxed);
    if (read == keys.queue_write.load(std::memory_order_acquire)) return;
    // Every queued code released the semaphore once, so the count is there.
    if (process.key_semaphore) semaphore_wait_for(process.key_semaphore, 0);
    keys.current_key = keys.key_queue[read];
    keys.queue_read.store((read + 1) & 63, std::memory_order_release);
}

void flush_keys() {
    do poll_key();
    while (keys.current_key != 0 && !stopping());
    keys.current_key = 0;
}
