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
#include "waterfall/baseline.h"
#include "waterfall/choices.h"
#include "waterfall/line_times.h"
#include "waterfall/lines.h"
#include "waterfall/screen_text.h"
#include "waterfall/time_marks.h"
#include "waterfall/view.h"

namespace {

constexpr double DISPLAY_PACE_SECONDS = 0.025;   // a frame of the window
constexpr double WITHOUT_A_LINE_SECONDS = 0.1;

// The band: rows of the picture's top, across its width.
PixelRect band() { return readout_place(current_screen_geometry()).band; }
int32_t band_top() { return band().y; }
int32_t band_bottom() { return band().y + band().height - 1; }

// Rows first .. last of the band with the text on its dark backing.
void band_rows(const std::string& text, int32_t first, int32_t last) {
    if (view.frozen) return;
    const PixelRect b = band();
    if (first < b.y) first = b.y;
    if (last > b.y + b.height - 1) last = b.y + b.height - 1;
    if (first > last || b.width <= 0) return;
    text_box_rows(b.x, b.x + b.width - 1, b.y, b.x + 2, text.c_str(), 7, first, last);
    // A band higher than the text's box: its last rows dark too.
    const int32_t boxed = b.y + text_box_height();
    if (last >= boxed) fillbox(b.x, first > boxed ? first : boxed, b.width - 1, last - (first > boxed ? first : boxed) + 1, 0);
}

// A bin's value as the line shows it: over the baseline where there is one.
double shown_value(const float* divisors, int32_t row, int32_t k) {
    return over_baseline(bin_value(row + k), divisors, k);
}

// The bin whose value pixel column x shows on a line of row offset `row`
// (row < 0: no line; the column's first bin), and that value.
int32_t bin_at(int32_t x, int32_t row, double* value) {
    const int32_t x0 = axis.first_pixel_column, f = axis.first_bin, n = power_rows.bins;
    const float* divisors = baseline_divisors(power_rows.channels, power_rows.pol_mode, n);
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
                double v = shown_value(divisors, row, k);
                if (v > m) {
                    m = float(v);
                    bin = k;
                }
            }
        }
    }
    if (bin < 0) bin = 0;
    if (bin > n - 1) bin = n - 1;
    *value = row >= 0 ? shown_value(divisors, row, bin) : 0.0;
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

void draw_band(const std::string& text) { band_rows(text, band_top(), band_bottom()); }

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
    ReadoutPlace place = readout_place(current_screen_geometry());
    return place.in_picture ? READOUT_BAND : place.line;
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
    const char* unit = baseline_divisors(power_rows.channels, power_rows.pol_mode, power_rows.bins)
                           ? "dB over baseline"
                           : "dB";
    if (per_transform > 0)
        std::snprintf(text + n, sizeof text - size_t(n), "  %.1f %s", 10.0 * std::log10(per_transform), unit);
    else
        std::snprintf(text + n, sizeof text - size_t(n), "  -inf %s", unit);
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
    if (!health && readout_line.shown.empty()) return;
    const double now = current_time();
    if (now < readout_line.next_check) return;
    // A new line was just drawn and is on its way to the window: the readout
    // goes with it. Without one, it waits a little for the next.
    const bool new_line = lines.line_draws != readout_line.line_draws;
    if (!new_line && now < readout_line.latest) return;
    readout_line.line_draws = lines.line_draws;
    readout_line.next_check = now + DISPLAY_PACE_SECONDS;
    readout_line.latest = now + WITHOUT_A_LINE_SECONDS;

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
    if (text == readout_line.shown && at == readout_line.shown_at) return;
    // A shorter text leaves nothing of the longer one behind; the band's
    // backing covers the whole band anyway.
    if (at != readout_line.shown_at || text.empty()) {
        take_down(readout_line.shown, readout_line.shown_at);
    } else if (at != READOUT_BAND && text.size() < readout_line.shown.size()) {
        const int32_t tw = text_grid.text_width, th = text_grid.text_height;
        fillbox(int32_t(text.size()) * tw, at * th, int32_t(readout_line.shown.size() - text.size()) * tw - 1,
                th, 0);
    }
    put_up(text, at);
    readout_line.shown = text;
    readout_line.shown_at = at;
    refresh_screen();
}

void forget_readout() {
    readout_line.shown.clear();
    readout_line.next_check = 0;
    readout_line.latest = 0;
}

void readout_band_rows(int32_t first, int32_t last) {
    if (readout_line.shown.empty() || readout_line.shown_at != READOUT_BAND) return;
    band_rows(readout_line.shown, first, last);
}

void readout_band_after_scroll(int32_t distance) {
    if (readout_line.shown.empty() || readout_line.shown_at != READOUT_BAND || view.frozen) return;
    restore_picture_rows(band_top() + distance, band_bottom() + distance);
    draw_band(readout_line.shown);
}
