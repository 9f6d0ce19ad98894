// Waterfall lines from power rows, the scroll and the full redraw.
//
// A line is coloured into a row buffer and written as one span. The scroll
// moves the lines already drawn by one step instead of drawing them anew:
// a shown line is the drawing of its row as long as neither the row nor
// what the drawing depends on has changed since, which drawn_with records.
#include "waterfall/lines.h"

#include "screen/frame_buffer.h"
#include "base/process.h"
#include "store/power_rows.h"
#include "waterfall/axis.h"
#include "waterfall/baseline.h"
#include "waterfall/colour_span.h"
#include "waterfall/colours.h"
#include "waterfall/spectrum_plot.h"
#include "waterfall/time_marks.h"
#include "waterfall/view.h"

LineSettings line_settings() {
    return LineSettings{
        .colour_ref = colours.colour_ref, .colour_gain = colours.colour_gain, .rule = colour_rule(),
        .channels = power_rows.channels, .pol_mode = power_rows.pol_mode,
        .bins = power_rows.bins, .power_ring_size = power_rows.power_ring_size,
        .values = power_rows.channels == 1 ? power_rows.powers : power_rows.xypowers,
        .first_bin = axis.first_bin, .first_pixel_column = axis.first_pixel_column,
        .last_pixel_column = axis.last_pixel_column,
        .pixels_per_bin = axis.pixels_per_bin, .bins_per_pixel = axis.bins_per_pixel,
        .frame_buffer = screen.frame_buffer, .screen_wipes = screen.wipes.load(std::memory_order_relaxed),
        .baseline = baseline_divisors(power_rows.channels, power_rows.pol_mode, power_rows.bins),
        .baseline_changes = baseline.changes,
    };
}

static DrawnWith current_drawing() {
    DrawnWith d;
    d.settings = line_settings();
    d.row_rewrites = power_rows.row_rewrites;
    // A ring of no more rows than lines shown would overwrite a shown row.
    d.valid = d.settings.bins > 0 && d.settings.power_ring_size / d.settings.bins > view.waterfall_lines;
    return d;
}

// The same picture settings, rows changed or not.
static bool same_settings(const DrawnWith& a, const DrawnWith& b) {
    return a.valid && b.valid && a.settings == b.settings;
}

static bool same_drawing(const DrawnWith& a, const DrawnWith& b) {
    return same_settings(a, b) && a.row_rewrites == b.row_rewrites;
}

// The columns draw_waterfall_line writes: x0 .. x1 - 1, and with several
// pixels per bin x0 up to the end of the last step.
static void line_columns(const LineSettings& s, int32_t& first, int32_t& last) {
    const int32_t x0 = s.first_pixel_column, x1 = s.last_pixel_column;
    first = x0;
    if (s.bins_per_pixel == 1 || s.pixels_per_bin == 1 || s.bins_per_pixel != 0) {
        last = x1 - 1;
        return;
    }
    const int32_t p = s.pixels_per_bin;
    last = x0;
    for (int32_t x = x0; x < x1; x += p) last = x + p;
}

static uint8_t* pixels_for(int32_t count) {
    if (lines.line_pixels.size() < size_t(count)) lines.line_pixels.resize(size_t(count));
    return lines.line_pixels.data();
}

// Each pixel's value of the line of row `offset` as the colours see it:
// put(i, v) for pixel x0 + i, i = 0 .. count - 1, v in single precision or
// double (the colour takes it in single precision). value(i): bin i as
// bin_value gives it, the mode chosen once per line. Returns count, the
// pixels written, or 0 for none.
template <typename Value, typename Put>
static int32_t each_pixel_value(const LineSettings& s, Value value, int32_t offset, Put put) {
    const int32_t first = offset + s.first_bin;
    const int32_t x0 = s.first_pixel_column;
    const int32_t x1 = s.last_pixel_column;

    if (s.bins_per_pixel == 1 || s.pixels_per_bin == 1) {
        if (x1 <= x0) return 0;
        const int32_t w = x1 - x0;
        int32_t x = 0;
        // In blocks of a fixed length, read before they are put: the
        // compiler vectorizes the reads.
        using V = decltype(value(first));
        for (; x + 8 <= w; x += 8) {
            V block[8];
            for (int32_t j = 0; j < 8; j++) block[j] = value(first + x + j);
            for (int32_t j = 0; j < 8; j++) put(x + j, block[j]);
        }
        for (; x < w; x++) put(x, value(first + x));
        return w;
    }

    if (s.bins_per_pixel == 0) {
        // Several pixels per bin: interpolate in single precision between
        // neighbouring bins, the rounding accumulating along the step.
        const int32_t p = s.pixels_per_bin;
        int32_t c0, c1;
        line_columns(s, c0, c1);
        float prev = float(value(first));
        put(0, value(first));
        int32_t k = first;
        for (int32_t x = x0; x < x1; x += p) {
            float next = float(value(++k));
            float step = (next - prev) / float(p);
            float v = prev;
            const int32_t i = x - x0;
            for (int32_t j = 1; j <= p; j++) {
                v += step;
                put(i + j, v);
            }
            prev = next;
        }
        return c1 - c0 + 1;
    }

    // Several bins per pixel: the strongest of them. Taken one by one as
    // the greater, from 0 and in single precision, that is the greatest
    // rounded once (rounding keeps the order; a NaN is never the greater):
    // the maximum is taken in double, without a branch, and rounded after.
    if (x1 <= x0) return 0;
    const int32_t b = s.bins_per_pixel;
    const int32_t n = s.bins;
    int32_t g0 = s.first_bin, g1 = s.first_bin + b;
    for (int32_t x = 0; x < x1 - x0; x++) {
        double m = 0.0;
        for (int32_t k = g0; k < g1; k++) {
            double v = value(offset + k);
            m = v > m ? v : m;
        }
        put(x, float(m));
        g0 = g1;
        g1 += b;
        if (g1 >= n) g1 = n;
    }
    return x1 - x0;
}

template <typename Value>
static void draw_line_of(const LineSettings& s, Value value, int32_t row, int32_t offset) {
    int32_t c0, c1;
    line_columns(s, c0, c1);
    const int32_t cap = c1 - c0 + 1 > 0 ? c1 - c0 + 1 : 1;
    uint8_t* out = pixels_for(cap);
    if (lines.line_powers.size() < size_t(cap)) lines.line_powers.resize(size_t(cap));
    float* f = lines.line_powers.data();
    const int32_t count = each_pixel_value(s, value, offset, [f](int32_t i, auto v) { f[i] = float(v); });
    if (count <= 0) return;
    // table_colour of each: the coarse table's colours a run at a time, the
    // exact colour of the value itself where the table has none (one bin a
    // pixel: the bin's value, which may hold more than a float).
    const bool one_to_one = s.bins_per_pixel == 1 || s.pixels_per_bin == 1;
    const int32_t first = offset + s.first_bin;
    if (coarse_colours(f, out, count))
        for (uint8_t* o = out; (o = mixed_colour(o, out + count)); o++) {
            const int32_t i = int32_t(o - out);
            *o = exact_colour(one_to_one ? double(value(first + i)) : double(f[i]));
        }
    putbox(s.first_pixel_column, row, count, 1, out);
}

void draw_waterfall_line(int32_t row, int32_t offset) {
    lines.line_draws++;
    if (view.frozen) {
        // The line is not on the screen: the next scroll draws anew.
        lines.drawn_with.valid = false;
        return;
    }
    const LineSettings s = line_settings();
    update_colour_table(s.rule);
    with_bin_values(s.channels, s.pol_mode, s.values, [&](auto value) {
        with_baseline(s.baseline, offset, value, [&](auto shown) { draw_line_of(s, shown, row, offset); });
    });
}

void line_values(int32_t offset, float* out) {
    const LineSettings s = line_settings();
    const int32_t width = s.last_pixel_column - s.first_pixel_column;
    with_bin_values(s.channels, s.pol_mode, s.values, [&](auto value) {
        with_baseline(s.baseline, offset, value, [&](auto shown) {
            each_pixel_value(s, shown, offset, [out, width](int32_t i, auto v) {
                if (i < width) out[i] = float(v);
            });
        });
    });
}

bool shown_lines_can_move() { return !view.frozen && same_drawing(lines.drawn_with, current_drawing()); }

void forget_shown_lines() { lines.drawn_with.valid = false; }

void scroll_waterfall() {
    lines.line_draws++;
    const int32_t r = view.waterfall_row + view.scroll_step;
    if (view.frozen) {
        view.waterfall_row = r;
        lines.drawn_with.valid = false;
        refresh_screen();
        return;
    }
    // Lines at waterfall_row + 1 .. bottom - 1 - scroll_step go down by one
    // step, each to where the full drawing would put its row.
    if (shown_lines_can_move()) {
        int32_t c0, c1;
        line_columns(line_settings(), c0, c1);
        move_rows_down(c0, c1 - c0 + 1, r + 1, view.waterfall_bottom - 1, view.scroll_step);
        fillbox(axis.first_pixel_column, view.waterfall_row + 1, axis.waterfall_width, view.scroll_step, 0);
        view.waterfall_row = r;
        overlay_after_scroll(view.scroll_step);
        refresh_screen();
        return;
    }
    // Until every line is drawn anew, an early end leaves nothing to move.
    lines.drawn_with.valid = false;
    fillbox(axis.first_pixel_column, view.waterfall_row + 1, axis.waterfall_width, view.scroll_step, 0);
    view.waterfall_row = r;
    int32_t pos = power_rows.power_write_position;
    for (int32_t y = r + 1; y < view.waterfall_bottom; y++) {
        if (stopping()) return;
        draw_waterfall_line(y, pos);
        pos = row_back(pos, 1);
    }
    overlay_rows(r + 1, view.waterfall_bottom - 1);
    lines.drawn_with = current_drawing();
    refresh_screen();
}

void redraw_waterfall() {
    lines.drawn_with.valid = false;
    fillbox(0, view.waterfall_top, screen.screen_width - 1, view.waterfall_lines + 1, 0);
    const int32_t left = axis.first_pixel_column - 1, right = axis.last_pixel_column;
    qur_hline(left, view.waterfall_top, right, 15);
    qur_hline(left, view.waterfall_bottom, right, 15);
    qur_line(left, view.waterfall_top, left, view.waterfall_bottom, 15);
    qur_line(right, view.waterfall_top, right, view.waterfall_bottom, 15);
    int32_t pos = power_rows.power_write_position;
    for (int32_t y = view.waterfall_row + 1; y < view.waterfall_bottom; y++) {
        if (stopping()) return;
        pos = row_back(pos, 1);
        draw_waterfall_line(y, pos);
    }
    overlay_rows(view.waterfall_top + 1, view.waterfall_bottom - 1);
    lines.drawn_with = view.frozen ? DrawnWith{} : current_drawing();
    lines.last_redraw = FullRedraw{power_rows.power_write_position, view.waterfall_row, lines.line_draws};
    redraw_spectrum_plot();
    refresh_screen();
}

void redraw_waterfall_rows(int32_t nearest, int32_t farthest) {
    const FullRedraw& r = lines.last_redraw;
    if (view.frozen || !same_settings(lines.drawn_with, current_drawing()) ||
        r.write_position != power_rows.power_write_position || r.waterfall_row != view.waterfall_row ||
        r.line_draws != lines.line_draws) {
        redraw_waterfall();
        return;
    }
    // A line is written whole over the same columns: drawn again in place
    // it is what clearing the picture and drawing it would give.
    if (nearest < 1) nearest = 1;
    int32_t d = nearest;
    for (; d <= farthest && view.waterfall_row + d < view.waterfall_bottom; d++) {
        if (stopping()) return;
        draw_waterfall_line(view.waterfall_row + d, row_back(power_rows.power_write_position, d));
    }
    overlay_rows(view.waterfall_row + nearest, view.waterfall_row + d - 1);
    lines.drawn_with = current_drawing();
    lines.last_redraw = FullRedraw{power_rows.power_write_position, view.waterfall_row, lines.line_draws};
    redraw_spectrum_plot();
    refresh_screen();
}
