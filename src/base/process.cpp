// Process-wide state, fatal errors, sleeping and the clock.
#include "base/process.h"

#include <cstdio>
#include <mutex>

#include "platform/thread.h"

void fatal_error(const char* text) {
    // Once closing has begun, further errors are dropped and the recorded message stays.
    if (stopping()) return;
    {
        // Held over both steps, so that copy_closing_message cannot read a half-formatted buffer.
        std::lock_guard<std::mutex> hold(process.message_lock);
        std::snprintf(process.message_buffer, sizeof process.message_buffer, "FATAL ERROR:[%s]", text);
        process.closing_message.store(process.message_buffer, std::memory_order_release);
    }
    // Before the semaphore exists the message is only recorded; the exit steps print it.
    if (process.closing_semaphore) semaphore_release(process.closing_semaphore);
    sleep_us(100000);
}

bool ok_or_fatal(const Status& s) {
    if (s.ok) return true;
    // An empty message means the step ended on stop_flag: the caller still gets false, but no
    // error is raised.
    if (s.message[0]) fatal_error(s.message);
    return false;
}

void wake_worker() {
    if (process.worker_semaphore) semaphore_release(process.worker_semaphore);
}

// 1500 sleeps 1 ms; anything below 1000 becomes sleep_ms(0), as in yield_cpu.
void sleep_us(int microseconds) { sleep_ms(microseconds / 1000); }

void yield_cpu() { sleep_ms(0); }

double current_time() {
    double now = monotonic_seconds();
    if (now < 0.0) {
        fatal_error("Timer error");
        return 0.0;
    }
    return now - process.timer_start;
}

void set_closing_message(const char* text) {
    std::lock_guard<std::mutex> hold(process.message_lock);
    // Only the pointer is kept, so text must stay valid for as long as the message may be read.
    process.closing_message.store(text, std::memory_order_release);
}

bool copy_closing_message(char* out, int size) {
    std::lock_guard<std::mutex> hold(process.message_lock);
    const char* message = process.closing_message.load(std::memory_order_acquire);
    // A size of 0 or less writes nothing, yet the result still tells whether there is a message.
    if (size > 0) std::snprintf(out, static_cast<size_t>(size), "%s", message ? message : "");
    return message != nullptr;
}
