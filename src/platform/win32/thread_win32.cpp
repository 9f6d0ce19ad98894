// Threads, counting semaphores, sleeping and the clock on Win32.
#include "platform/thread.h"

#include <windows.h>
#include <mmsystem.h>
#include <process.h>

#include <new>

struct PlatformThread {
    HANDLE handle;
    void (*body)();
};

// A kernel semaphore has the maximum built in: a release past it fails.
struct PlatformSemaphore {
    HANDLE handle;
};

// _beginthreadex rather than CreateThread: the C run-time sets up its own
// per-thread state for threads it starts.
static unsigned __stdcall thread_entry(void* argument) {
    static_cast<PlatformThread*>(argument)->body();
    return 0;
}

PlatformThread* thread_start(void (*body)()) {
    PlatformThread* thread = new (std::nothrow) PlatformThread;
    if (!thread) return nullptr;
    thread->body = body;
    uintptr_t handle = _beginthreadex(nullptr, 0, thread_entry, thread, 0, nullptr);
    if (handle == 0) {
        delete thread;
        return nullptr;
    }
    thread->handle = reinterpret_cast<HANDLE>(handle);
    return thread;
}

// The highest priority of the normal class; the real-time class needs
// privilege and would starve the rest of the system.
void thread_raise_priority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST); }

void thread_join(PlatformThread* thread) {
    if (!thread) return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

bool thread_join_for(PlatformThread* thread, int timeout_ms) {
    if (!thread) return true;
    if (timeout_ms < 0) timeout_ms = 0;
    if (WaitForSingleObject(thread->handle, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0)
        return false;
    CloseHandle(thread->handle);
    delete thread;
    return true;
}

PlatformSemaphore* semaphore_create(int initial, int maximum) {
    HANDLE handle = CreateSemaphoreA(nullptr, initial, maximum, nullptr);
    if (!handle) return nullptr;
    PlatformSemaphore* semaphore = new (std::nothrow) PlatformSemaphore;
    if (!semaphore) {
        CloseHandle(handle);
        return nullptr;
    }
    semaphore->handle = handle;
    return semaphore;
}

void semaphore_release(PlatformSemaphore* semaphore) { ReleaseSemaphore(semaphore->handle, 1, nullptr); }

void semaphore_wait(PlatformSemaphore* semaphore) { WaitForSingleObject(semaphore->handle, INFINITE); }

bool semaphore_wait_for(PlatformSemaphore* semaphore, int timeout_ms) {
    if (timeout_ms < 0) timeout_ms = 0;
    return WaitForSingleObject(semaphore->handle, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
}

void semaphore_destroy(PlatformSemaphore* semaphore) {
    if (!semaphore) return;
    CloseHandle(semaphore->handle);
    delete semaphore;
}

// The system timer ticks every 15.6 ms by default, which would make every
// 1 ms pause of the worker and the simulator 16 ms long: ask for 1 ms once.
static void fine_timer() {
    static const bool asked = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)asked;
}

int processor_count() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask) {
        int n = 0;
        for (; process_mask; process_mask &= process_mask - 1) n++;
        return n;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

void sleep_ms(int ms) {
    if (ms <= 0) {
        Sleep(0);
        return;
    }
    fine_timer();
    Sleep(static_cast<DWORD>(ms));
}

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// A high-resolution timer (Windows 10 1803 on) sleeps to a fraction of a
// millisecond; elsewhere whole milliseconds, rounded up.
void sleep_until_monotonic(double time) {
    double left = time - monotonic_seconds();
    if (!(left > 0.0)) return;
    static thread_local HANDLE timer = CreateWaitableTimerExW(
        nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (timer) {
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(left * 1e7);  // relative, in 100 ns
        if (due.QuadPart == 0) due.QuadPart = -1;
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
            WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0)
            return;
    }
    sleep_ms(static_cast<int>(left * 1000.0) + 1);
}

// Negative when the counter cannot be read.
double monotonic_seconds() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        return QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
    }();
    LARGE_INTEGER now;
    if (frequency <= 0 || !QueryPerformanceCounter(&now)) return -1.0;
    // Whole seconds and the rest apart, so that a counter of many days keeps its resolution.
    return static_cast<double>(now.QuadPart / frequency) +
           static_cast<double>(now.QuadPart % frequency) / static_cast<double>(frequency);
}
