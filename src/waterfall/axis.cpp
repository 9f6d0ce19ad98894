// The frequency axis: which bins are shown in which columns, zoom, pan and
// the frequency scale above the waterfall.
#include "waterfall/axis.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "net/receiver.h"
#include "net/transform_stream.h"
#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "base/process.h"
#include "waterfall/absolute_scale.h"
#include "waterfall/choices.h"
#include "waterfall/view.h"

namespace {

// The narrowest picture a zoom may leave, in columns on each side of the centre.
constexpr int32_t min_half_width = 4;

// Offsets are measured in whole bins; a value within this fraction of a bin
// of a whole number counts as that number, so that a frequency computed as
// centre + k bins reads back as k despite rounding.
constexpr double bin_tolerance = 1e-6;

int32_t bins() { return ring.fft2_size; }

// Most bins shown on each side of X0: a line reads up to 2 * half_bins + 1
// bins, which must all lie inside the transform.
int32_t max_half_bins() {
    int32_t m = bins() / 2 - 1;
    return m > 0 ? m : 0;
}

int32_t picture_columns() { return axis.picture_width > 0 ? axis.picture_width : screen.screen_width; }

int32_t initial_half_width() { return picture_columns() / 2 - 2; }

struct Span { int32_t half_bins, half_width; };

// Bins and columns on each side of the centre for a zoom state.
Span span_of(int32_t pixels_per_bin, int32_t bins_per_pixel) {
    int64_t limit = max_half_bins();
    int64_t hw = initial_half_width();
    if (hw < 0) hw = 0;
    Span s{0, 0};
    if (pixels_per_bin != 0) {
        int64_t hb = hw / pixels_per_bin;
        if (hb > limit) hb = limit;
        s.half_bins = static_cast<int32_t>(hb);
        s.half_width = static_cast<int32_t>(hb * pixels_per_bin);
    } else if (bins_per_pixel > 0) {
        int64_t hb = hw * bins_per_pixel;
        if (hb > limit) hb = limit;
        int64_t w = hb / bins_per_pixel;
        s.half_width = static_cast<int32_t>(w);
        s.half_bins = static_cast<int32_t>(w * bins_per_pixel);
    }
    return s;
}

// A zoom state that leaves a picture of a few columns and keeps
// half_width * bins_per_pixel inside 32 bits.
bool zoom_allowed(int32_t pixels_per_bin, int32_t bins_per_pixel) {
    if (pixels_per_bin != 0)
        return pixels_per_bin > 0 && pixels_per_bin <= initial_half_width() &&
               span_of(pixels_per_bin, 0).half_width >= min_half_width;
    if (bins_per_pixel <= 0) return false;
    if (static_cast<int64_t>(initial_half_width()) * bins_per_pixel > INT32_MAX) return false;
    return span_of(0, bins_per_pixel).half_width >= min_half_width;
}

// Offset of X0 from the passband centre in bins, truncated toward zero.
double bin_offset(double centre) {
    if (!(axis.bin_width > 0.0)) return 0.0;
    double d = (axis.X0 - centre) * 1000000.0 / axis.bin_width;
    if (!std::isfinite(d)) return 0.0;
    return std::trunc(d + (d >= 0.0 ? bin_tolerance : -bin_tolerance));
}

void scale_mark(int32_t column, int32_t top, uint8_t colour) {
    qur_line(column, top + text_grid.text_height - 1, column, top + text_grid.text_height + 2, colour);
}

} // namespace

void init_zoom(int32_t screen_width, int32_t n) {
    axis.bin_width = n > 0 ? static_cast<double>(receiver.sample_rate) / n : 0.0;
    int32_t p = n > 0 ? screen_width / n : 1;
    int32_t b = screen_width > 0 ? n / screen_width : 1;
    if (p == 1 || b == 1 || (p == 0 && b == 0)) p = b = 1;
    axis.pixels_per_bin = p;
    axis.bins_per_pixel = p > 1 ? 0 : b;
}

// Lays the view out with X0 at `wanted` bins from the passband centre,
// kept inside the transform. When the span leaves no room for both
// corrections the whole transform is shown, centred. The bins are bounded
// here whatever the frequencies: at a centre where adjacent doubles lie
// further apart than a bin, X0 in MHz no longer tells the offset.
static void place_view(double wanted) {
    int32_t n = bins();
    double centre = receiver.centre_frequency.load(std::memory_order_relaxed);

    Span s = span_of(axis.pixels_per_bin, axis.bins_per_pixel);
    axis.half_bins = s.half_bins;
    axis.half_width = s.half_width;
    axis.dX = axis.pixels_per_bin != 0 ? axis.bin_width / axis.pixels_per_bin
                                       : axis.bins_per_pixel * axis.bin_width;

    axis.first_bin = n / 2 - axis.half_bins;
    axis.end_bin = n / 2 + axis.half_bins;

    // The view keeps a bin of margin on each side, as a line reads up to end_bin.
    int32_t v = 0;
    if (axis.half_bins < max_half_bins()) {
        double low = 1 - axis.first_bin, high = n - 2 - axis.end_bin;
        if (!(wanted > low)) wanted = low;   // NaN too
        if (wanted > high) wanted = high;
        v = static_cast<int32_t>(wanted);
    }
    axis.first_bin += v;
    axis.end_bin += v;
    axis.offset_bins = v;
    axis.placed_centre = centre;
    axis.X0 = centre + v * (axis.bin_width * 0.000001);
    axis.placed_x0 = axis.X0;

    axis.first_pixel_column = axis.picture_left + picture_columns() / 2 - axis.half_width;
    axis.last_pixel_column = axis.picture_left + picture_columns() / 2 + axis.half_width;
    axis.waterfall_width = 2 * axis.half_width;
}

// Where X0 lies from the centre now, in bins: the offset kept in bins while
// neither the centre nor X0 changed since the layout, else from X0 in MHz.
static double offset_now(double centre) {
    if (centre == axis.placed_centre && axis.X0 == axis.placed_x0) return axis.offset_bins;
    return bin_offset(centre);
}

void compute_frequency_axis() {
    double centre = receiver.centre_frequency.load(std::memory_order_relaxed);
    place_view(offset_now(centre));
}

void update_frequency_axis() {
    compute_frequency_axis();
    draw_frequency_scale();
}

void draw_frequency_scale() {
    fillbox(0, 0, screen.screen_width - 1, view.waterfall_top, 0);
    if (!(axis.dX > 0.0) || !std::isfinite(axis.dX)) return;
    if (choices.now.absolute_scale) {
        draw_absolute_scale(choices.now.frequency_offset);
        return;
    }

    double step = text_grid.text_width * axis.dX * 8.0;
    int digit = choose_scale_step(step);
    double left = axis.X0 * 1000000.0 - axis.half_bins * axis.bin_width;
    double rem = left - std::trunc(left * 0.00001) * 100000;
    double value = std::trunc(rem / step + 0.5) * step;
    double x = axis.first_pixel_column + (value - rem) / axis.dX;
    double spacing = step / axis.dX;
    draw_scale_marks(axis.first_pixel_column, axis.last_pixel_column - 1, 0, digit,
                     step, value, x, spacing);
}

int choose_scale_step(double& x) {
    int n = 0;
    while (x > 10 && n < 400) {
        x = x * 0.1;
        n++;
    }
    if (x < 0.00001) x = 0.00001;
    while (x < 1) {
        x = x * 10;
        n--;
    }
    double s;
    int digit;
    if (x <= 2) {
        s = 2;
        digit = 2;
    } else if (x <= 5) {
        s = 5;
        digit = 5;
    } else {
        s = 10;
        digit = 1;
    }
    for (; n > 0; n--) s = s * 10;
    for (; n < 0; n++) s = s * 0.1;
    x = s;
    return digit;
}

void draw_scale_marks(int32_t left, int32_t right, int32_t top, int digit,
                      double step, double value, double x, double spacing) {
    if (right - left - 4 >= 0)
        fillbox(left + 2, top + 1, right - left - 4, text_grid.text_height + 2, 0);
    if (!(spacing > 0.0) || !std::isfinite(x) || std::trunc(x) >= right) return;
    // The first mark lies within half a spacing of the left end; at a centre
    // where the MHz arithmetic no longer holds the remainder it lands far off,
    // where no column can hold it and the steps would not reach the picture.
    if (x < left - spacing || x < -1e9) return;

    auto stopped = [] { return stopping(); };
    int32_t prev = -1;
    bool fits;
    do {
        if (value >= 100000) value = value - 100000;
        char label[64];
        snprintf(label, sizeof label, "%.1f", value);
        int32_t len = static_cast<int32_t>(strlen(label));
        int32_t lx = static_cast<int32_t>(std::trunc(x - (len * text_grid.text_width) / 2));
        fits = lx + len * text_grid.text_width + 2 < right;
        if (fits && lx > left + 2) {
            pixwrite(lx, top + 2, label);
            if (prev > 0) {
                if (digit == 5) {
                    int32_t c = static_cast<int32_t>(std::trunc(0.2 * (x - prev) + 0.5));
                    int32_t d = static_cast<int32_t>(std::trunc(0.4 * (x - prev) + 0.5));
                    int32_t cols[4] = {prev + c, static_cast<int32_t>(std::trunc(x - c)),
                                       prev + d, static_cast<int32_t>(std::trunc(x - d))};
                    for (int32_t col : cols) {
                        scale_mark(col, top, 15);
                        if (stopped()) return;
                    }
                } else {
                    scale_mark(static_cast<int32_t>(std::trunc((prev + x) * 0.5)), top, 14);
                    if (stopped()) return;
                }
            }
            prev = static_cast<int32_t>(std::trunc(x));
            int32_t cols[3] = {prev, static_cast<int32_t>(std::trunc(x + 1)),
                               static_cast<int32_t>(std::trunc(x - 1))};
            for (int32_t col : cols) {
                scale_mark(col, top, 15);
                if (stopped()) return;
            }
        }
        value = value + step;
        x = x + spacing;
    } while (fits);
}

// X0 moves by half of half_bins, truncated toward zero, in bins.
void pan_axis(int32_t direction) {
    double centre = receiver.centre_frequency.load(std::memory_order_relaxed);
    place_view(std::trunc(offset_now(centre) + direction * axis.half_bins * 0.5));
}

static void set_zoom(int32_t p, int32_t b) {
    axis.pixels_per_bin = p;
    axis.bins_per_pixel = b;
    compute_frequency_axis();
}

bool expand_axis() {
    int32_t p = axis.pixels_per_bin, b = axis.bins_per_pixel;
    if (p > 0) {
        p = 2 * p;
        b = 0;
        if (!zoom_allowed(p, b)) return false;
    } else {
        b = b / 2;
        if (b == 1) p = 1;
    }
    set_zoom(p, b);
    return true;
}

bool contract_axis() {
    int32_t p = axis.pixels_per_bin, b = axis.bins_per_pixel;
    if (p > 1) {
        p = p / 2;
        if (p == 1) b = 1;
    } else {
        b = 2 * b;
        p = 0;
        if (!zoom_allowed(p, b)) return false;
    }
    set_zoom(p, b);
    return true;
}
