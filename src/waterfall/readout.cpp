// The readout under the pointer and the stream's health, on the readout line.
#include "waterfall/readout.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "base/key_queue.h"
#include "base/process.h"
#include "base/utc_text.h"
#include "net/transform_stream.h"
#include "platform/wall_clock.h"
#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "store/history.h"
#include "store/power_rows.h"
#include "waterfall/axis.h"
#include "waterfall/choices.h"
#include "waterfall/line_times.h"
#include "waterfall/time_marks.h"
#include "waterfall/view.h"

namespace {

constexpr double DISPLAY_PACE_SECONDS = 0.02;

// The band: rows of the picture's top, across its width.
int32_t band_top() { return view.waterfall_top + 1; }
int32_t band_bottom() { return band_top() + text_box_height() - 1; }

// The bin whose value pixel column x shows on a line of row offset `row`
// (row < 0: no line; the column's first bin), and that value.
int32_t bin_at(int32_t x, int32_t row, double* value) {
    const int32_t x0 = axis.first_pixel_column, f = axis.first_bin, n = power_rows.bins;
    int32_t bin;
    if (axis.bins_per_pixel == 1 || axis.pixels_per_bin == 1) {
        bin = f + (x - x0);
    } else if (axis.bins_per_pixel == 0) {
        // Each bin on every p-th column, the columns between interpolated:
        // the nearest bin.
        const int32_t p = axis.pixels_per_bin;
        bin = f + (x - x0 + p / 2) / p;
    } else {
        // The strongest of the column's bins, as the line drew it.
        const int32_t b = axis.bins_per_pixel;
        int32_t g0 = f + (x - x0) * b, g1 = g0 + b;
        if (g1 > n) g1 = n;
        bin = g0;
        if (row >= 0) {
            float m = 0.0f;
            for (int32_t k = g0; k < g1; k++) {
                double v = bin_value(row + k);
                if (v > m) {
                    m = float(v);
                    bin = k;
                }
            }
        }
    }
    if (bin < 0) bin = 0;
    if (bin > n - 1) bin = n - 1;
    *value = row >= 0 ? bin_value(row + bin) : 0.0;
    return bin;
}

enum { TENTHS_BYTES = UTC_TEXT_BYTES + 8 };

void clock_tenths(int64_t ns, char out[TENTHS_BYTES]) {
    char clock[UTC_TEXT_BYTES];
    utc_clock_text(ns, false, clock);
    int64_t rest = ns % 1000000000;
    if (rest < 0) rest += 1000000000;
    std::snprintf(out, TENTHS_BYTES, "%s.%d", clock, int(rest / 100000000));
}

// Glyphs that fit on the readout line, the last column left free (a text
// that reaches it would stand a pixel higher).
size_t room(int32_t place) {
    int32_t columns = place == READOUT_BAND
                          ? (axis.waterfall_width - 4) / (text_grid.text_width > 0 ? text_grid.text_width : 1)
                          : text_grid.screen_last_column;
    return columns > 0 ? size_t(columns) : 0;
}

void draw_band(const std::string& text) {
    if (view.frozen) return;
    text_box_rows(axis.first_pixel_column, axis.last_pixel_column - 1, band_top(),
                  axis.first_pixel_column + 2, text.c_str(), 7, band_top(), band_bottom());
}

void take_down(const std::string& shown, int32_t at) {
    if (shown.empty()) return;
    if (at == READOUT_BAND)
        restore_picture_rows(band_top(), band_bottom());
    else
        clear_text_lines(at, at);
}

void put_up(const std::string& text, int32_t at) {
    if (text.empty()) return;
    if (at == READOUT_BAND)
        draw_band(text);
    else
        write_text(0, at, text.c_str());
}

} // namespace

int32_t readout_text_line() {
    const int32_t th = text_grid.text_height;
    if (th <= 0) return READOUT_BAND;
    // The boxes end on the bottom edge of box 6.
    const int32_t boxes_bottom = view.waterfall_bottom + 3 * th + 4;
    const int32_t line = boxes_bottom / th + 1;
    return line < text_grid.screen_last_line ? line : READOUT_BAND;
}

std::string cursor_text(int32_t x, int32_t y) {
    if (x < axis.first_pixel_column || x >= axis.last_pixel_column || power_rows.bins <= 0) return "";
    const bool over_scale = y >= 0 && y < view.waterfall_top;
    const bool over_picture = y > view.waterfall_top && y < view.waterfall_bottom;
    if (!over_scale && !over_picture) return "";
    const int32_t d = over_picture ? y - view.waterfall_row : 0;
    ShownLine line{};
    if (d >= 1) line = shown_line(d);
    double value = 0;
    const int32_t bin = bin_at(x, d >= 1 ? line.row : -1, &value);
    const double mhz = axis.placed_centre + (bin - power_rows.bins / 2) * (axis.bin_width * 0.000001) +
                       choices.now.frequency_offset;
    char text[160];
    int n = std::snprintf(text, sizeof text, "%.6f MHz  bin %d", mhz, bin);
    if (d < 1) return text;
    if (line.time_ns) {
        char clock[TENTHS_BYTES];
        clock_tenths(line.time_ns, clock);
        int64_t newest = view.live ? shown_line(1).time_ns : slot_time(history.next_slot - 1);
        double age = double(newest - line.time_ns) * 1e-9;
        if (!(age > 0)) age = 0;
        n += std::snprintf(text + n, sizeof text - size_t(n), "  %s UTC  -%.1f s", clock, age);
    }
    const double per_transform = value / (view.average_length > 0 ? view.average_length : 1);
    if (per_transform > 0)
        std::snprintf(text + n, sizeof text - size_t(n), "  %.1f dB", 10.0 * std::log10(per_transform));
    else
        std::snprintf(text + n, sizeof text - size_t(n), "  -inf dB");
    return text;
}

std::string stream_health_text(int64_t now_ns) {
    int64_t last = ring.last_datagram_ns.load(std::memory_order_relaxed);
    if (last <= 0 || now_ns - last < NO_DATA_AFTER_NS) return "";
    char clock[UTC_TEXT_BYTES], text[64];
    utc_clock_text(last, false, clock);
    std::snprintf(text, sizeof text, "No data since %s UTC", clock);
    return text;
}

void update_readout() {
    const bool cursor = choices.now.cursor, health = cursor || choices.now.time_marks;
    if (!health && readout.shown.empty()) return;
    const double now = current_time();
    if (now < readout.next_check) return;
    readout.next_check = now + DISPLAY_PACE_SECONDS;

    std::string text, stopped;
    if (cursor && mouse_state.pointer_inside.load(std::memory_order_relaxed))
        text = cursor_text(mouse_state.mouse_x.load(std::memory_order_relaxed),
                           mouse_state.mouse_y.load(std::memory_order_relaxed));
    if (health) stopped = stream_health_text(wall_clock_ns());
    const int32_t at = readout_text_line();
    const size_t fits = room(at);
    if (!stopped.empty()) {
        // The stream's state stays whole; the readout gives way.
        size_t keep = stopped.size() + 2 < fits ? fits - stopped.size() - 2 : 0;
        text = text.empty() ? stopped : text.substr(0, keep) + (keep ? "  " : "") + stopped;
    }
    if (text.size() > fits) text.resize(fits);
    if (text == readout.shown && at == readout.shown_at) return;
    // A shorter text leaves nothing of the longer one behind; the band's
    // backing covers the whole band anyway.
    const bool same_band = at == READOUT_BAND && readout.shown_at == READOUT_BAND;
    if (at != readout.shown_at || text.empty() || (!same_band && text.size() < readout.shown.size()))
        take_down(readout.shown, readout.shown_at);
    put_up(text, at);
    readout.shown = text;
    readout.shown_at = at;
}

void forget_readout() {
    readout.shown.clear();
    readout.next_check = 0;
}

void readout_band_rows(int32_t first, int32_t last) {
    if (readout.shown.empty() || readout.shown_at != READOUT_BAND || view.frozen) return;
    if (first < band_top()) first = band_top();
    if (last > band_bottom()) last = band_bottom();
    if (first > last) return;
    text_box_rows(axis.first_pixel_column, axis.last_pixel_column - 1, band_top(),
                  axis.first_pixel_column + 2, readout.shown.c_str(), 7, first, last);
}

void readout_band_after_scroll(int32_t distance) {
    if (readout.shown.empty() || readout.shown_at != READOUT_BAND || view.frozen) return;
    restore_picture_rows(band_top() + distance, band_bottom() + distance);
    draw_band(readout.shown);
}
