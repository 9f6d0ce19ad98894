// Threads, counting semaphores, sleeping and the clock on POSIX.
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <new>

// Wraps pthreads and the system clocks for the rest of the program. A PlatformThread carries the
// function from thread_start to the new thread and is freed by whichever join succeeds, so it must
// outlive the thread and be joined once. Semaphores are a count guarded by a mutex, with a
// condition variable to wake waiters. sleep_until_monotonic takes times on the same clock that
// monotonic_seconds reads.
struct PlatformThread {
    pthread_t id;
    void (*body)();
};

struct PlatformSemaphore {
    std::mutex lock;
    std::condition_variable released;
    int count;
    int maximum;
};

static void* thread_entry(void* argument) {
    static_cast<PlatformThread*>(argument)->body();
    return nullptr;
}

PlatformThread* thread_start(void (*body)()) {
    PlatformThread* thread = new (std::nothrow) PlatformThread;
    if (!thread) return nullptr;
    // Set before pthread_create, because the new thread may read it at once.
    thread->body = body;
    if (pthread_create(&thread->id, nullptr, thread_entry, thread) != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

// A real-time policy needs privilege; without it a lower nice value for
// this thread alone (Linux nice values are per thread) is the next best.
void thread_raise_priority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return;
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return;
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    // -1 is also a valid nice value, so only errno tells it from a failure.
    errno = 0;
    int nice_now = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (nice_now == -1 && errno != 0) return;
    // Tries the strongest step first and settles for the first one allowed: from nice 0 it asks
    // for -10, then -9, and so on to -1.
    for (int lower = nice_now - 10; lower < nice_now; lower++)
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), lower) == 0) return;
}

void thread_join(PlatformThread* thread) {
    if (!thread) return;
    pthread_join(thread->id, nullptr);
    delete thread;
}

// On false the thread is still joinable and still allocated, so the caller may try again. A null
// thread counts as finished.
bool thread_join_for(PlatformThread* thread, int timeout_ms) {
    if (!thread) return true;
    timespec deadline{};
    // pthread_timedjoin_np takes an absolute time on the realtime clock, not a duration.
    clock_gettime(CLOCK_REALTIME, &deadline);
    if (timeout_ms < 0) timeout_ms = 0;
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    // Nanoseconds must stay below one second: 1500 ms added at 10.7 s gives 11 s and 1200000000
    // ns, carried to 12 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    if (pthread_timedjoin_np(thread->id, nullptr, &deadline) != 0) return false;
    delete thread;
    return true;
}

PlatformSemaphore* semaphore_create(int initial, int maximum) {
    PlatformSemaphore* semaphore = new (std::nothrow) PlatformSemaphore;
    if (!semaphore) return nullptr;
    semaphore->count = initial;
    semaphore->maximum = maximum;
    return semaphore;
}

void semaphore_release(PlatformSemaphore* semaphore) {
    {
        std::lock_guard<std::mutex> hold(semaphore->lock);
        // A release at the maximum is dropped, not queued, and wakes nobody.
        if (semaphore->count >= semaphore->maximum) return;
        semaphore->count++;
    }
    semaphore->released.notify_one();
}

void semaphore_wait(PlatformSemaphore* semaphore) {
    std::unique_lock<std::mutex> hold(semaphore->lock);
    // The condition is checked before sleeping and after each wakeup, so an earlier release is not
    // missed and a spurious wakeup takes nothing.
    semaphore->released.wait(hold, [semaphore] { return semaphore->count > 0; });
    semaphore->count--;
}

bool semaphore_wait_for(PlatformSemaphore* semaphore, int timeout_ms) {
    std::unique_lock<std::mutex> hold(semaphore->lock);
    // Zero or less only polls: it takes a count that is there or returns false.
    if (timeout_ms < 0) timeout_ms = 0;
    if (!semaphore->released.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                      [semaphore] { return semaphore->count > 0; }))
        return false;
    semaphore->count--;
    return true;
}

void semaphore_destroy(PlatformSemaphore* semaphore) { delete semaphore; }

// The affinity mask, not the machine: taskset and cpusets narrow it.
int processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

void sleep_ms(int ms) {
    if (ms <= 0) {
        sched_yield();
        return;
    }
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the remaining time back into left, so the retry sleeps just
    // the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void sleep_until_monotonic(double time) {
    // Written as a negation so that NaN returns here too, as does the -1.0 of a failed
    // monotonic_seconds.
    if (!(time > 0.0)) return;
    timespec until{};
    until.tv_sec = static_cast<time_t>(time);
    until.tv_nsec = static_cast<long>((time - static_cast<double>(until.tv_sec)) * 1e9);
    // A nanosecond field of a full second would be rejected and the sleep skipped.
    if (until.tv_nsec >= 1000000000L) until.tv_nsec = 999999999L;
    // clock_nanosleep returns its error instead of setting errno. The deadline is absolute, so a
    // retry needs no adjustment.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Negative when the clock cannot be read.
double monotonic_seconds() {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return -1.0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
