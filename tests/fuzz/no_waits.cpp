// The fuzz targets link with --wrap=nanosleep and --wrap=sched_yield: a fatal
// error's pause for the closing thread and the yield after each completed
// transform wait for threads a target does not have, and would cost more
// than the rest of an input.
#include <ctime>

// A target that plays the network thread sets fuzz_on_sleep: each sleep of
// a wait then brings what the wait is for.
void (*fuzz_on_sleep)() = nullptr;

extern "C" int __wrap_nanosleep(const timespec*, timespec*) {
    if (fuzz_on_sleep) fuzz_on_sleep();
    return 0;
}
extern "C" int __wrap_sched_yield() { return 0; }
