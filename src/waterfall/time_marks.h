// UTC time marks: at every whole multiple of an interval, a mark on the first
// line whose time is at or after it. The choice of the interval, the lines
// that carry marks and their labels are shared with fft2-export's picture.
#pragma once
#include <cstdint>

enum { MARK_TEXT_BYTES = 48 };

// The first of 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min, 1, 2, 6, 12 h
// that puts marks at least min_rows rows apart at this pace (the longest
// when none does).
int64_t mark_interval_ns(double seconds_per_row, int32_t min_rows);

// What stands on a row of time time_ns after a row of time previous_ns
// (MARK_NO_ROW when it is the first row there is).
inline constexpr int64_t MARK_NO_ROW = INT64_MIN;
struct Mark {
    bool marked = false;
    int64_t boundary_ns = 0;   // the newest multiple of the interval reached on this row
    bool new_day = false;      // the first mark of its UTC day
    int64_t gap_ns = 0;        // > 0: no row for this long before this one
};
Mark mark_for(int64_t previous_ns, int64_t time_ns, int64_t interval_ns);

// "21:07:05", with the date "2024-05-01 21:07:05 UTC".
void mark_label(int64_t boundary_ns, bool with_date, char out[MARK_TEXT_BYTES]);
// "gap 45 s", "gap 5 min 12 s", "gap 2 h 05 min".
void gap_label(int64_t gap_ns, char out[MARK_TEXT_BYTES]);

// The viewer's marks, drawn over the lines: a tick at the picture's left
// edge and a dotted line across on the line's row, the label hanging below.
// Worker thread only.
struct Marks {
    // The newest slot of the line whose mark carries the date as the first
    // (oldest) mark wholly shown; -1: none yet.
    int32_t dated_slot = -1;
};

extern Marks& marks;

// Rows of a mark below its line: the label's box.
int32_t mark_label_rows();
// The drawing hooks of the lines. After lines were drawn on rows first ..
// last: what lies over them there. After a scroll moved the lines down by
// distance rows: what moved wrongly with them. After the intake completed a
// line: its mark.
void overlay_rows(int32_t first, int32_t last);
void overlay_after_scroll(int32_t distance);
void overlay_new_line();
// Draws rows first .. last of the picture anew: the lines (black above the
// newest) and the marks on them, not the readout's band.
void restore_picture_rows(int32_t first, int32_t last);
