// The fuzz targets link with --wrap=nanosleep and --wrap=sched_yield: a fatal
// error's pause for the closing thread and the yield after each completed
// transform wait for threads a target does not have, and would cost more
// than the rest of an input.
#include <ctime>

extern "C" int __wrap_nanosleep(const timespec*, timespec*) { return 0; }
extern "C" int __wrap_sched_yield() { return 0; }
