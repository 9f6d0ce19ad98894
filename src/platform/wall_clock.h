// The UTC wall clock and its calendar form.
#pragma once
#include <cstdint>

// UTC nanoseconds since 1970-01-01 00:00:00.
int64_t wall_clock_ns();

struct UtcFields {
    int year, month, day;     // month 1..12, day 1..31
    int hour, minute, second;
};

// Calendar fields of seconds since 1970 in UTC; false outside the calendar.
bool utc_fields(int64_t seconds, UtcFields* out);
