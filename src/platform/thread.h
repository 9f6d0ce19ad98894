// Threads, counting semaphores, sleeping and the clock.
#pragma once

struct PlatformThread;
struct PlatformSemaphore;

// Starts body on a new thread; nullptr when the thread cannot be created.
PlatformThread* thread_start(void (*body)());
// Raises the calling thread's priority as far as the process may; best effort.
void thread_raise_priority();
// Waits without limit for the thread to end and releases its handle.
void thread_join(PlatformThread* thread);
// Waits at most timeout_ms; true (and the handle released) when it ended.
bool thread_join_for(PlatformThread* thread, int timeout_ms);

// A release past maximum is ignored.
PlatformSemaphore* semaphore_create(int initial, int maximum);
void semaphore_release(PlatformSemaphore* semaphore);
void semaphore_wait(PlatformSemaphore* semaphore);
// true when a count was taken within timeout_ms.
bool semaphore_wait_for(PlatformSemaphore* semaphore, int timeout_ms);
void semaphore_destroy(PlatformSemaphore* semaphore);

// Processors this process may run on; at least 1.
int processor_count();

// 0 ms gives up the time slice.
void sleep_ms(int ms);
// Sleeps until monotonic_seconds() reaches time, to well under a
// millisecond; returns at once when it has.
void sleep_until_monotonic(double time);
// Monotonic clock, seconds since an arbitrary start.
double monotonic_seconds();
