// Waterfall lines, scrolling and the full redraw.
#pragma once
#include <cstdint>
#include <vector>

#include "waterfall/colours.h"

// Everything the pixels of a line depend on besides the values of its row:
// the line drawing reads its settings from here alone, and shown lines may
// move only while these compare equal. A new setting a line depends on is
// one more field, filled in by line_settings.
struct LineSettings {
    float colour_ref = 0, colour_gain = 0;
    ColourRule rule;                  // the mapping, not which map's colours
    int32_t channels = 0, pol_mode = 0;
    int32_t bins = 0, power_ring_size = 0;
    const float* values = nullptr;    // powers or xypowers
    int32_t first_bin = 0, first_pixel_column = 0, last_pixel_column = 0;
    int32_t pixels_per_bin = 0, bins_per_pixel = 0;
    const uint8_t* frame_buffer = nullptr;
    uint32_t screen_wipes = 0;
    const float* baseline = nullptr;  // the flat baseline's divisors; nullptr: none
    uint64_t baseline_changes = 0;
    bool operator==(const LineSettings&) const = default;
};

// The settings as they are now.
LineSettings line_settings();

// What the shown lines were drawn from.
struct DrawnWith {
    bool valid = false;
    LineSettings settings;
    uint64_t row_rewrites = 0;
};

// Where the last full redraw put the lines, and the count of lines drawn
// when it ended.
struct FullRedraw {
    int32_t write_position = 0;
    int32_t waterfall_row = 0;
    uint64_t line_draws = 0;
};

// Worker thread only.
struct Lines {
    std::vector<uint8_t> line_pixels;   // the row buffer of one line
    std::vector<float> line_powers;     // its pixels' values, for the colours
    // Only a drawing changes it (or forget_shown_lines clears it).
    DrawnWith drawn_with;
    // Every line drawn, by any path: tells whether anything was drawn
    // since the last full redraw.
    uint64_t line_draws = 0;
    FullRedraw last_redraw;
};

extern Lines& lines;

void draw_waterfall_line(int32_t row, int32_t offset);
// The value of each of the line's waterfall_width pixel columns for the
// row at offset, as draw_waterfall_line colours it (the row's sum, not yet
// divided by its transforms).
void line_values(int32_t offset, float* out);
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
