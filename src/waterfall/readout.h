// The readout line: what lies under the pointer (frequency, bin, time, age
// and power) while the readout is on, and "No data since" while the stream
// has stopped and the marks or the readout are on.
#pragma once
#include <cstdint>
#include <string>

// Worker thread only.
struct ReadoutLine {
    std::string shown;       // the text standing on the readout line; "" none
    int32_t shown_at = 0;    // its text line, or READOUT_BAND
    double next_check = 0;   // seconds (current_time): the display's pace
    double latest = 0;       // when it must be looked at again even without a new line
    uint64_t line_draws = 0; // lines.line_draws when it was last looked at
};

extern ReadoutLine& readout_line;

inline constexpr int32_t READOUT_BAND = -1;
// A stream silent this long is shown as stopped.
inline constexpr int64_t NO_DATA_AFTER_NS = 2000000000;

// Where the readout goes, as screen_text places it: a text line, or
// READOUT_BAND, a band inside the picture at its top over a dark backing.
int32_t readout_text_line();
// What the readout says for the pointer at (x, y): "" off the picture and
// the scale; over the scale, the frequency alone.
std::string cursor_text(int32_t x, int32_t y);
// "No data since 21:07:05 UTC" once no datagram came for two seconds
// before now_ns, else "".
std::string stream_health_text(int64_t now_ns);
// Worker, each pass: the readout line as the pointer and the stream have
// it now, redrawn at the display's pace when its text changed: right after
// a new line, so that both reach the window in one repaint, or when no line
// came for a while.
void update_readout();
// The screen was cleared (the help screens): nothing stands there any more.
void forget_readout();
// The overlay hooks (time_marks.h) for the band: its rows first .. last
// drawn again over lines drawn anew; after a scroll moved it down with
// the lines, the rows it left restored and it drawn again in place.
void readout_band_rows(int32_t first, int32_t last);
void readout_band_after_scroll(int32_t distance);
