// The UTC wall clock on POSIX: CLOCK_REALTIME and gmtime_r.
#include "platform/wall_clock.h"

#include <time.h>

// Reads the system clock as nanoseconds since 1970 in UTC, and splits whole seconds into UTC
// calendar fields.
int64_t wall_clock_ns() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool utc_fields(int64_t seconds, UtcFields* out) {
    time_t t = static_cast<time_t>(seconds);
    tm fields;
    // Fails when the year does not fit in tm; out is then left unchanged.
    if (!gmtime_r(&t, &fields)) return false;
    *out = {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
            fields.tm_hour, fields.tm_min, fields.tm_sec};
    return true;
}
