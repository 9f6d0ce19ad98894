// UTC times as text: ISO 8601 and the compact stamp of file names.
#pragma once
#include <cstdint>

enum { UTC_TEXT_BYTES = 40 };

// "2024-05-01T21:07:03.123456789Z" from UTC nanoseconds since 1970.
void utc_iso_text(int64_t ns, char out[UTC_TEXT_BYTES]);
// "20240501-210703Z".
void utc_file_stamp(int64_t ns, char out[UTC_TEXT_BYTES]);
// "21:07:03", or with the date "2024-05-01 21:07:03".
void utc_clock_text(int64_t ns, bool with_date, char out[UTC_TEXT_BYTES]);
// Seconds since 1970 from "YYYY-MM-DDTHH:MM[:SS[.fff]][Z]" (a blank for T
// too); false when the text is not such a time.
bool utc_parse(const char* text, double* seconds);
