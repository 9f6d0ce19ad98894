// UTC times as text and back: the recorder's summary, file names, the
// export's labels and its --from/--to.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "base/utc_text.h"

namespace {
// Checks UTC text in both directions: nanoseconds since 1970 written in three forms, and text
// parsed back to seconds as a double. The two units differ, so this constant scales whole seconds
// for the writers only.
constexpr int64_t second = 1000000000;
// 2024-02-29T23:59:58.000000123Z: a leap day, a fraction of nanoseconds.
constexpr int64_t leap_day = 1709251198 * second + 123;
}  // namespace

TEST(UtcText, FormsOfOneTime) {
    char text[UTC_TEXT_BYTES];
    utc_iso_text(leap_day, text);
    EXPECT_STREQ(text, "2024-02-29T23:59:58.000000123Z");
    utc_file_stamp(leap_day, text);
    EXPECT_STREQ(text, "20240229-235958Z");
    utc_clock_text(leap_day, false, text);
    EXPECT_STREQ(text, "23:59:58");
    // Two seconds past 23:59:58 on a leap day must roll over the minute, hour, day and month at
    // once.
    utc_clock_text(leap_day + 2 * second, true, text);
    EXPECT_STREQ(text, "2024-03-01 00:00:00");
    utc_iso_text(0, text);
    EXPECT_STREQ(text, "1970-01-01T00:00:00.000000000Z");
}

// The zone letter, the seconds and their fraction may be left out, but not the time of day: 23:59
// alone gives 1709251140, 58 less than with its seconds.
TEST(UtcText, ParsesTheFormsItAccepts) {
    struct Case {
        const char* text;
        bool ok;
        double seconds;
    } cases[] = {
        {"2024-02-29T23:59:58Z", true, 1709251198},
        {"2024-02-29T23:59:58", true, 1709251198},
        {"2024-02-29 23:59", true, 1709251140},
        {"2024-02-29T23:59:58.25Z", true, 1709251198.25},
        {"1970-01-01T00:00", true, 0},
        {"2024-13-01T00:00", false, 0},
        {"2024-02-29T24:00", false, 0},
        {"2024-02-29T23:60", false, 0},
        {"2024-02-29T23:59:61", false, 0},
        {"2024-02-29T23:59:58Zjunk", false, 0},
        {"2024-02-29", false, 0},
        {"yesterday", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        double s = -1;
        EXPECT_EQ(utc_parse(c.text, &s), c.ok) << c.text;
        // For refused text only the return value is checked.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(s, c.seconds) << c.text;
        }
    }
}
