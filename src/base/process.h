// Process-wide state: the closing sequence, fatal errors, sleeping and time.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/status.h"

struct PlatformSemaphore;
struct PlatformThread;

// Life of the mouse thread, in mouse_thread_state.
enum : uint8_t {
    MOUSE_THREAD_NOT_STARTED = 0, MOUSE_THREAD_RUNNING = 2,
    MOUSE_THREAD_STOPPED = 12, MOUSE_THREAD_STOP_ASKED = 255
};

// Made by the window thread at start-up; stop_flag is the closing thread's.
struct ProcessState {
    std::atomic<int> stop_flag{0};                 // written once, by the closing thread
    std::atomic<const char*> closing_message{nullptr};
    char message_buffer[512] = {};
    PlatformSemaphore* closing_semaphore = nullptr;
    PlatformSemaphore* key_semaphore = nullptr;
    PlatformSemaphore* mouse_semaphore = nullptr;
    // Wakes the worker: a binary semaphore that the network thread (a
    // transform, a centre or a count changed), the window thread (a key, the
    // pointer, a button), the mouse thread (a click recorded) and the closing
    // thread (stop_flag) release. None in tests without those threads.
    PlatformSemaphore* worker_semaphore = nullptr;
    std::atomic<uint8_t> mouse_thread_state{MOUSE_THREAD_NOT_STARTED};
    PlatformThread* closing_thread = nullptr;
    PlatformThread* worker_thread = nullptr;
    PlatformThread* mouse_thread = nullptr;
    double timer_start = 0.0;
    // Guards message_buffer and closing_message: two threads may report a
    // fatal error at once while the closing thread reads the message.
    std::mutex message_lock;
};

extern ProcessState& process;

// Every long loop of every thread ends once the closing thread has set stop_flag.
inline bool stopping() { return process.stop_flag.load(std::memory_order_acquire) != 0; }

// Records "FATAL ERROR:[text]", wakes the closing thread, returns after 100 ms.
void fatal_error(const char* text);
// At the top: true when s is ok; otherwise its message (if any) becomes a
// fatal error, and false.
bool ok_or_fatal(const Status& s);
// Any thread: the worker has something to do (see worker_semaphore).
void wake_worker();
void sleep_us(int microseconds);  // whole milliseconds, truncated
void yield_cpu();
double current_time();            // seconds since start-up
void set_closing_message(const char* text);
// Copies the closing message into out, "" when there is none, without racing
// a fatal_error that formats it at the same time. true when there was one.
bool copy_closing_message(char* out, int size);

