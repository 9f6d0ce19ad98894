// UTC times as text, through the platform's calendar.
#include "base/utc_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/wall_clock.h"

static UtcFields fields_of(int64_t ns, int64_t* fraction) {
    int64_t seconds = ns / 1000000000, rest = ns % 1000000000;
    // Division truncates towards zero, so times before 1970 leave a negative rest. For -1 ns,
    // second 0 and rest -1 become second -1 and rest 999999999.
    if (rest < 0) {
        rest += 1000000000;
        seconds--;
    }
    UtcFields f{1970, 1, 1, 0, 0, 0};
    utc_fields(seconds, &f);
    *fraction = rest;
    return f;
}

void utc_iso_text(int64_t ns, char out[UTC_TEXT_BYTES]) {
    int64_t fraction;
    UtcFields f = fields_of(ns, &fraction);
    std::snprintf(out, UTC_TEXT_BYTES, "%04d-%02d-%02dT%02d:%02d:%02d.%09dZ", f.year, f.month,
                  f.day, f.hour, f.minute, f.second, int(fraction));
}

// The fraction is dropped, not rounded, so the stamp names the second that has begun.
void utc_file_stamp(int64_t ns, char out[UTC_TEXT_BYTES]) {
    int64_t fraction;
    UtcFields f = fields_of(ns, &fraction);
    std::snprintf(out, UTC_TEXT_BYTES, "%04d%02d%02d-%02d%02d%02dZ", f.year, f.month, f.day,
                  f.hour, f.minute, f.second);
}

void utc_clock_text(int64_t ns, bool with_date, char out[UTC_TEXT_BYTES]) {
    int64_t fraction;
    UtcFields f = fields_of(ns, &fraction);
    if (with_date)
        std::snprintf(out, UTC_TEXT_BYTES, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month,
                      f.day, f.hour, f.minute, f.second);
    else
        std::snprintf(out, UTC_TEXT_BYTES, "%02d:%02d:%02d", f.hour, f.minute, f.second);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
static int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    // Shifting negative years by 399 makes the division round down, so yoe stays within 0 to 399.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 is the day number of 1970-01-01 counted from
    // March 1 of year 0. For that date era is 4, yoe 369 and doy 306, so doe is 135080 and the sum
    // comes to 0.
    return era * 146097 + doe - 719468;
}

bool utc_parse(const char* text, double* seconds) {
    int y, mo, d, h, mi, consumed = 0;
    // The separator is matched but not stored, and %n does not count as a conversion, so a full
    // match returns 5.
    if (std::sscanf(text, "%4d-%2d-%2d%*1[T ]%2d:%2d%n", &y, &mo, &d, &h, &mi, &consumed) != 5)
        return false;
    const char* rest = text + consumed;
    double s = 0;
    if (*rest == ':') {
        char* end = nullptr;
        s = std::strtod(rest + 1, &end);
        // Values up to just below 61 admit a leap second, and the negated test also rejects NaN.
        if (end == rest + 1 || !(s >= 0 && s < 61)) return false;
        rest = end;
    }
    if (*rest == 'Z') rest++;
    // The text must end here, so anything after the optional Z makes it invalid.
    if (*rest || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || h < 0 || mi < 0)
        return false;
    *seconds = double(days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60) + s;
    return true;
}
