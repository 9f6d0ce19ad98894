// The UTC wall clock on Windows: the system time, and the calendar worked
// out here, so that every second since 1970 in either direction has its date.
#include "platform/wall_clock.h"

#include <windows.h>

#include <climits>

int64_t wall_clock_ns() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    // 100 ns ticks since 1601-01-01, which lies 11644473600 s before 1970.
    return (static_cast<int64_t>(ticks.QuadPart) - 116444736000000000LL) * 100;
}

// The proleptic Gregorian calendar of days since 1970-01-01, by eras of
// 400 years (146097 days) that begin on 1 March.
bool utc_fields(int64_t seconds, UtcFields* out) {
    int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        days--;
    }
    days += 719468;  // from 1970-01-01 to 0000-03-01
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t day_of_era = days - era * 146097;
    int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int64_t month_index = (5 * day_of_year + 2) / 153;  // 0 is March
    int64_t year = year_of_era + era * 400 + (month_index >= 10 ? 1 : 0);
    // As gmtime: the year less 1900 must fit an int.
    if (year - 1900 < INT_MIN || year - 1900 > INT_MAX) return false;
    *out = {static_cast<int>(year), static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9),
            static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1),
            static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60), static_cast<int>(rest % 60)};
    return true;
}
