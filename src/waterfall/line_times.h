// The time of each shown line: the arrival of its newest transform.
#pragma once
#include <cstdint>

// The line d rows below the top of the shown lines (d = 1: the newest, on
// row waterfall_row + 1, larger d older; also below the picture).
struct ShownLine {
    int32_t row;          // its power row (bin offset in the ring)
    int32_t newest_slot;  // the history slot of its newest transform
    int64_t time_ns;      // UTC arrival of that transform; 0: not in the history
    bool before_stream;   // no time because the stream began after it
};

// Worker. Also right while the intake completes a line: the completed row
// is then the newest, though power_write_position still names it.
ShownLine shown_line(int32_t d);
// The line on screen row y; d < 1 (no line there) when y lies above them.
inline int32_t line_at_row(int32_t y, int32_t waterfall_row) { return y - waterfall_row; }
