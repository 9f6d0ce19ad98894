// The absolute frequency scale: the plain scale's step, widened until the
// longest label fits between two, and the same marks under and between
// the labels.
#include "waterfall/absolute_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/process.h"
#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "waterfall/axis.h"
#include "waterfall/view.h"

namespace {

void mark(int32_t column, uint8_t colour) {
    int32_t th = text_grid.text_height;
    qur_line(column, th - 1, column, th + 2, colour);
}

int32_t length_of(double hz, int32_t decimals) { return int32_t(absolute_label(hz, decimals).size()); }

} // namespace

int32_t absolute_label_decimals(double step_hz) {
    int32_t n = int32_t(std::floor(std::log10(step_hz) + 1e-9));
    return n >= 6 ? 0 : 6 - n;
}

std::string absolute_label(double hz, int32_t decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, hz * 0.000001);
    return text;
}

void draw_absolute_scale(double offset_mhz) {
    const int32_t tw = text_grid.text_width, left = axis.first_pixel_column;
    const int32_t right = axis.last_pixel_column - 1;
    const char unit[] = "MHz";
    const int32_t unit_x = right - 3 * tw - 2;   // the unit's column, the labels end before it
    const double dx = axis.dX;
    if (unit_x - left < 4 * tw || !(dx > 0.0) || !std::isfinite(dx)) return;
    // Hz at the first pixel column, the offset added.
    const double low = axis.X0 * 1000000.0 - axis.half_bins * axis.bin_width + offset_mhz * 1000000.0;
    const double high = low + (right - left) * dx;

    double step = tw * dx * 8.0;
    int digit = choose_scale_step(step);
    int32_t decimals = absolute_label_decimals(step);
    // Two cells between labels at least; a longer label needs a longer step.
    for (int tries = 0; tries < 60; tries++) {
        int32_t longest = std::max(length_of(low, decimals), length_of(high, decimals));
        if ((longest + 2) * tw <= step / dx) break;
        step *= 1.000001;
        digit = choose_scale_step(step);
        decimals = absolute_label_decimals(step);
    }
    const double spacing = step / dx;
    // Where the labels' multiples of the step no longer count one by one in
    // a double, no scale can be drawn.
    if (!std::isfinite(low) || !(spacing > 0) || std::fabs(high / step) > 1e15) return;

    int32_t prev = -1;
    for (double k = std::ceil(low / step - 1e-9);; k += 1) {
        const double value = k * step;
        const double x = left + (value - low) / dx;
        std::string text = absolute_label(value, decimals);
        const int32_t len = int32_t(text.size());
        const int32_t lx = int32_t(std::trunc(x - (len * tw) / 2));
        if (lx + len * tw + 2 >= unit_x) break;
        if (lx > left + 2) {
            pixwrite(lx, 2, text.c_str());
            if (prev > 0) {
                if (digit == 5) {
                    int32_t c = int32_t(std::trunc(0.2 * (x - prev) + 0.5));
                    int32_t d = int32_t(std::trunc(0.4 * (x - prev) + 0.5));
                    for (int32_t col : {prev + c, int32_t(std::trunc(x - c)), prev + d, int32_t(std::trunc(x - d))})
                        mark(col, 15);
                } else {
                    mark(int32_t(std::trunc((prev + x) * 0.5)), 14);
                }
            }
            prev = int32_t(std::trunc(x));
            for (int32_t col : {prev, int32_t(std::trunc(x + 1)), int32_t(std::trunc(x - 1))}) mark(col, 15);
        }
        if (stopping()) return;
    }
    pixwrite(unit_x + 2, 2, unit);
}
