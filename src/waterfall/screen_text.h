// Which text goes where on the screen, and when: the set-up lines, the
// receive errors over the picture, the last text line with the network
// count, the replay's waits and the viewer's own notices, and the places
// later readouts get. Other subsystems only count; this module draws.
#pragma once
#include <cstdint>

#include "waterfall/boxes.h"

// Pixels, y = 0 at the top; empty when width or height is 0.
struct PixelRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The screen as the placement sees it.
struct ScreenGeometry {
    int32_t screen_width = 0, screen_height = 0;
    int32_t text_width = 0, text_height = 0, glyph_height = 0;
    int32_t last_column = 0, last_line = 0;      // screen_last_column, screen_last_line
    int32_t waterfall_top = 0, waterfall_bottom = 0;
    int32_t picture_left = 0, picture_right = 0; // the picture's frame columns
    int32_t box_count = 0;                       // 0 before the boxes are laid out
    ParamBox boxes[BOX_COUNT] = {};
};

// The geometry of the screen now (worker thread).
ScreenGeometry current_screen_geometry();

// The viewer's own messages, in the order they get their places.
enum NoticeId { NOTICE_OVERRUN, NOTICE_WRITE_FAILED, NOTICE_READ_FAILED, NOTICE_BASELINE, NOTICE_COUNT };
enum { NOTICE_FORMS = 3, NOTICE_TEXT = 40 };

// A notice's texts, longest first; an empty first text: not due.
struct NoticeForms {
    char form[NOTICE_FORMS][NOTICE_TEXT] = {};
};

// Where a notice stands: text line (screen_last_line + 1 where a glyph still
// fits below the grid), first column, length in columns and the form shown.
// length 0: nowhere.
struct NoticeSpot {
    int32_t line = 0, column = 0, length = 0, form = 0;
};

// The columns of the last line from which notices may stand: the replay's
// waits (from column 0) and "Network error %d" (from column 15) end before.
int32_t first_notice_column();

// Places the due notices, each in its first form that fits, on the last line
// from first_notice_column, else below the grid, else on a free line above
// the last (never over the picture, a box, the readout line or a plot below
// the boxes), one blank between two notices.
void place_notices(const ScreenGeometry& g, const NoticeForms notices[NOTICE_COUNT],
                   NoticeSpot spots[NOTICE_COUNT]);
// The forms of the notices as the counts stand now.
void current_notices(NoticeForms notices[NOTICE_COUNT]);

// Places later features use.
// The status line: the last text line.
int32_t status_line(const ScreenGeometry& g);
// A readout: the first text line wholly below the boxes other than the last
// (line, its cells' rows across the screen); where there is none, a band of
// one text line inside the picture at its top, to be drawn over a dark
// backing and the picture restored under it when it goes (line -1).
struct ReadoutPlace {
    int32_t line = -1;
    bool in_picture = false;
    PixelRect band;
};
ReadoutPlace readout_place(const ScreenGeometry& g);
// A spectrum plot across the picture's columns: the free rows between the
// readout line and the status line; where fewer than 128 are free, the
// bottom of the picture (at most 128 rows, half the picture), over the
// oldest lines.
enum { PLOT_ROWS = 128 };
struct PlotPlace {
    bool in_picture = false;
    PixelRect rect;
};
PlotPlace spectrum_plot_place(const ScreenGeometry& g);
// A colour bar: one text cell wide at the picture's right edge, inside the
// frame, between a readout band and a plot that lie in the picture.
PixelRect colour_bar_rect(const ScreenGeometry& g);

// What has been drawn: worker thread only.
struct ScreenText {
    int32_t errors_shown = 0;        // ring.network_errors
    int32_t wrong_sizes_shown = 0;   // receiver.wrong_size_datagrams
    // The failure counts when the notices were last drawn: while they grow
    // the notices are drawn again, so that what stood over them since
    // (a rebuild's texts, a redraw) never hides them for long.
    int32_t write_failures_shown = 0, read_failures_shown = 0;
    NoticeSpot spots[NOTICE_COUNT] = {};   // where the notices stand
    NoticeForms drawn[NOTICE_COUNT] = {};  // and what they said
};

extern ScreenText& screen_text;

// Set-up, worker thread, as the receiver opens (none refreshes).
// Lines 1 and 2: "Listening to network for FFT2 input" and the group and port.
void show_listening();
// Line 4 from column 1: a datagram of the wrong size while waiting for the first.
void show_first_wait_error();
// The screen cleared, and line 0: where the stream comes from. Wrong sizes
// counted until now were on lines the clearing took.
void show_stream_source();

// The replay's waits on the last line, and its clearing (the notices that
// stood on it come back; "Network error %d" does not).
void show_awaiting_average();
void show_awaiting_powers();
void clear_status_line();

// Worker, every intake: draws what the counts of the network thread and the
// history call for since they were last drawn: "Network error %d" at column
// 15 of the last line from the third discontinuity, the wrong-size datagram
// on lines 10 and 11, and the notices ("Scratch file write failed" and
// "Scratch file read failed" drawn again while the failures go on).
void show_due_texts();

