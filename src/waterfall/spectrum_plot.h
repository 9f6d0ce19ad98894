// The spectrum plot (key G): power per transform in dB against the
// waterfall's own pixel columns, where screen_text places it, with the
// newest line, the peak and minimum holds and the mean of the last K
// lines, under a dB axis the traces fit.
#pragma once
#include <cstdint>
#include <vector>

#include "waterfall/screen_text.h"
#include "waterfall/spectrum_traces.h"

// Drawn in this order, the last on top: the holds joined to their
// neighbours, the mean and the newest line one dot a column (they move in
// every column of a noisy line, and a dot costs two pixels when it moves).
enum PlotTrace { TRACE_MINIMUM, TRACE_PEAK, TRACE_MEAN, TRACE_NEWEST, TRACE_COUNT };
// Palette entries of the traces, the dB axis's lines and the plot's top edge.
inline constexpr uint8_t TRACE_COLOURS[TRACE_COUNT] = {10, 12, 11, 14};
inline constexpr uint8_t PLOT_GRID_COLOUR = 8, PLOT_EDGE_COLOUR = 15;

// What a column means: a change of any starts the holds again.
struct PlotColumns {
    int32_t channels = 0, pol_mode = 0, bins = 0, first_bin = 0;
    int32_t first_pixel_column = 0, last_pixel_column = 0, pixels_per_bin = 0, bins_per_pixel = 0;
    uint64_t baseline_changes = 0;   // the traces are of the values divided by the baseline
    bool operator==(const PlotColumns&) const = default;
};

// A value's plot row by its float's bits: an entry per group of 2^17
// consecutive bits (1/64 octave), the row of its greatest values and,
// where the group straddles a row's edge, the offset from which they take
// it (those below take the next row down); the row -1: more than one edge
// in the group. Built from power_db's rows, for one axis.
struct PlotRowTable {
    double top_db = 0, bottom_db = 0;
    int32_t height = 0;
    uint32_t first = 1, last = 0;   // the groups held (bits >> 17)
    std::vector<uint32_t> entry;
};

// Worker thread only.
struct SpectrumPlot {
    SpectrumTraces traces;
    bool drawn = false;            // it stands on the screen, at place
    PlotPlace place;
    bool columns_known = false;
    PlotColumns columns;           // of the traces held
    // The axis: top_db on the first data row (the rect's second), bottom_db
    // on its last; labels every label_step dB.
    double top_db = 0, bottom_db = 0;
    int32_t label_step = 10;
    // The rect's pixels, row by row: background, its bit 7 set where the
    // labels stand over the traces; under: the background with the holds
    // drawn (bit 7 kept), what the dots stand on, column by column (a new
    // line reads four rows of each column). What stands on the screen is
    // under with the dots over it, composed when it is wanted.
    std::vector<uint8_t> background, under, composed;
    // Each trace's row per column (rect rows); the holds' spans (lo .. hi).
    std::vector<int16_t> row_of[TRACE_COUNT];
    std::vector<int16_t> lo[2], hi[2];
    int32_t dots_first = 0, dots_last = -1;   // the rows the dots take
    bool holds_drawn = false;
    std::vector<int16_t> new_rows; // the newest's and the mean's rows for a new line
    std::vector<float> values;     // one line's column values
    std::vector<float> held[2];    // the holds as last turned into rows
    PlotRowTable row_table;        // for the axis drawn (or plot_rows's last)
};

extern SpectrumPlot& spectrum_plot;

// The rect the plot takes of the place the screen's geometry gives it now.
PlotPlace current_plot_place();
// Where the plot stands now: false when it is not drawn.
bool spectrum_plot_shown(PixelRect* where);

// Worker. The traces taken anew from the lines the picture shows (the top
// K), the axis fitted, and the whole plot drawn; nothing when it is off.
// Called after every full redraw of the picture.
void redraw_spectrum_plot();
// The whole plot drawn from the traces and the axis as they stand: what
// the drawing of new lines, pixel by pixel, must have left.
void draw_spectrum_plot_pixels();
// A new live line (the intake has just completed it): into the traces and
// the plot drawn where it changed.
void spectrum_plot_new_line();
// The plot's rect as it stands on the screen, row by row.
std::vector<uint8_t> spectrum_plot_image();
// Lines were drawn on picture rows first .. last: the plot's rows among
// them put back over them (a plot in the picture).
void spectrum_plot_rows(int32_t first, int32_t last);
// G: on or off. Returns true when the picture must be drawn again (the
// plot stood over it).
bool toggle_spectrum_plot();
// H: the holds start again from the newest line.
void reset_spectrum_holds();
// K: the next mean length.
void next_spectrum_mean();
// The screen was cleared: nothing of the plot stands there any more.
void forget_spectrum_plot();

// The dB row arithmetic (rect rows: row 1 holds top_db, row height - 1 bottom_db).
double plot_row_of_db(double db, double top_db, double bottom_db, int32_t height);
// The rect's row of each value, as plot_row_of_db of its power_db
// rounded to the nearest row within 1 .. height - 1 (0, below and NaN on
// the last): exact, by a table on the float's bits built for the axis
// from power_db's rows.
void plot_rows(const float* values, int16_t* rows, int32_t count, double top_db, double bottom_db, int32_t height);
// 10 log10(v) within 1e-4 dB for v > 0, fast enough for every column of
// every line; -inf for 0 and below (and NaN).
float approx_db(float v);
