// Waterfall lines, scrolling and the full redraw.
#pragma once
#include <cstdint>

void draw_waterfall_line(int32_t row, int32_t offset);
void scroll_waterfall();
void redraw_waterfall();
// What redraw_waterfall would draw, when only the rows nearest .. farthest
// back from power_write_position may have changed since it last ran: their
// lines alone are drawn, unless anything else changed.
void redraw_waterfall_rows(int32_t nearest, int32_t farthest);
// True when the next scroll may move the shown lines rather than draw them.
bool shown_lines_can_move();
// The next scroll draws every shown line anew.
void forget_shown_lines();
