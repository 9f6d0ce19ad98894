// Waterfall lines from power rows, the scroll and the full redraw.
#include "waterfall/lines.h"

#include <atomic>

#include "screen/frame_buffer.h"
#include "base/process.h"
#include "store/power_rows.h"
#include "waterfall/axis.h"
#include "waterfall/colours.h"
#include "waterfall/view.h"

// A redraw of many wide lines is long: it ends early once the process stops.
static bool stopping() { return process.stop_flag.load(std::memory_order_acquire) != 0; }

void draw_waterfall_line(int32_t row, int32_t offset) {
    if (view.frozen) return;
    const int32_t first = offset + axis.first_bin;
    const int32_t x0 = axis.first_pixel_column;
    const int32_t x1 = axis.last_pixel_column;

    if (axis.bins_per_pixel == 1 || axis.pixels_per_bin == 1) {
        for (int32_t x = x0; x < x1; x++) setpixel(x, row, colour_of(bin_value(first + x - x0)));
        return;
    }

    if (axis.bins_per_pixel == 0) {
        // Several pixels per bin: interpolate in single precision between
        // neighbouring bins, the rounding accumulating along the step.
        const int32_t p = axis.pixels_per_bin;
        float prev = float(bin_value(first));
        setpixel(x0, row, colour_of(bin_value(first)));
        int32_t k = first;
        for (int32_t x = x0; x < x1; x += p) {
            float next = float(bin_value(++k));
            float step = (next - prev) / float(p);
            float v = prev;
            for (int32_t j = 1; j <= p; j++) {
                v += step;
                setpixel(x + j, row, colour_of(v));
            }
            prev = next;
        }
        return;
    }

    // Several bins per pixel: the strongest of them.
    const int32_t b = axis.bins_per_pixel;
    const int32_t n = power_rows.bins;
    int32_t g0 = axis.first_bin, g1 = axis.first_bin + b;
    for (int32_t x = x0; x < x1; x++) {
        float m = 0.0f;
        for (int32_t k = g0; k < g1; k++) {
            double v = bin_value(offset + k);
            if (v > m) m = float(v);
        }
        setpixel(x, row, colour_of(m));
        g0 = g1;
        g1 += b;
        if (g1 >= n) g1 = n;
    }
}

void scroll_waterfall() {
    const int32_t r = view.waterfall_row + view.scroll_step;
    int32_t pos = power_rows.power_write_position;
    if (!view.frozen)
        fillbox(axis.first_pixel_column, view.waterfall_row + 1, axis.waterfall_width, view.scroll_step, 0);
    view.waterfall_row = r;
    for (int32_t y = r + 1; y < view.waterfall_bottom; y++) {
        if (stopping()) return;
        draw_waterfall_line(y, pos);
        pos = row_back(pos, 1);
    }
    refresh_screen();
}

void redraw_waterfall() {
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
    refresh_screen();
}
