// The spectrum plot: its traces taken from the lines, its axis and its
// drawing. A new line changes only the pixels whose traces moved: the plot
// keeps what it drew (image) and the rows each trace takes in each column,
// recomposes just the pixels a moved trace left or reached, and puts the
// rows that changed on the screen in one copy.
#include "waterfall/spectrum_plot.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "store/power_rows.h"
#include "waterfall/choices.h"
#include "waterfall/colours.h"
#include "waterfall/line_times.h"
#include "waterfall/lines.h"
#include "waterfall/view.h"

namespace {

constexpr double MIN_SPAN_DB = 30, MAX_SPAN_DB = 100, HEADROOM_DB = 3;
constexpr uint8_t OPAQUE = 0x80;
constexpr int32_t DASH = 10;   // pixels of a trace's dash in the legend

PlotColumns columns_now() {
    const LineSettings s = line_settings();
    return PlotColumns{s.channels, s.pol_mode, s.bins, s.first_bin, s.first_pixel_column,
                       s.last_pixel_column, s.pixels_per_bin, s.bins_per_pixel, s.baseline_changes};
}

int32_t plot_width() { return spectrum_plot.place.rect.width; }
int32_t plot_height() { return spectrum_plot.place.rect.height; }

// Lines there are to take: complete rows in the ring.
int32_t lines_available() {
    if (power_rows.bins <= 0) return 0;
    return rows_between(power_rows.power_write_position, power_rows.oldest_power_row);
}

// Line d's values per transform into spectrum_plot.values.
void take_line(int32_t d) {
    SpectrumPlot& p = spectrum_plot;
    const int32_t w = int32_t(p.values.size());
    line_values(row_back(power_rows.power_write_position, d), p.values.data());
    const int32_t transforms = view.average_length;
    for (int32_t x = 0; x < w; x++) p.values[size_t(x)] = per_transform(p.values[size_t(x)], transforms);
}

// The data rows as a real row: row 1 top_db, row height - 1 bottom_db.
double rows_per_db() {
    const SpectrumPlot& p = spectrum_plot;
    return double(plot_height() - 2) / (p.top_db - p.bottom_db);
}

// The axis fitted around the traces: top above the peaks, bottom below
// the least positive value, at least MIN_SPAN_DB and at most MAX_SPAN_DB.
void fit_axis() {
    SpectrumPlot& p = spectrum_plot;
    const SpectrumTraces& t = p.traces;
    double high = -INFINITY, low = INFINITY;
    auto look = [&](const std::vector<float>& v) {
        for (float f : v)
            if (f > 0 && std::isfinite(f)) {
                double db = power_db(f);
                high = db > high ? db : high;
                low = db < low ? db : low;
            }
    };
    look(t.newest);
    look(t.mean);
    if (t.holds_valid) {
        look(t.peak);
        look(t.minimum);
    }
    if (!(high >= low)) high = low = 0;
    double top = 10.0 * std::ceil((high + HEADROOM_DB) / 10.0);
    double bottom = 10.0 * std::floor((low - HEADROOM_DB) / 10.0);
    if (top - bottom < MIN_SPAN_DB) bottom = top - MIN_SPAN_DB;
    if (top - bottom > MAX_SPAN_DB) bottom = top - MAX_SPAN_DB;
    p.top_db = top;
    p.bottom_db = bottom;
    // Labels far enough apart for their boxes.
    const double per_db = rows_per_db();
    p.label_step = 10;
    for (int32_t step : {10, 20, 50, 100})
        if ((p.label_step = step) * per_db >= text_box_height() + 4) break;
}

inline float fast_db(float v) {
    if (!(v > 0.0f)) return -INFINITY;
    if (v == INFINITY) return INFINITY;
    // Below the normal range: scaled up by 2^64 first.
    const bool tiny = v < 1.17549435e-38f;
    const uint32_t bits = std::bit_cast<uint32_t>(tiny ? v * 18446744073709551616.0f : v);
    const int32_t exponent = int32_t(bits >> 23) - 127 - (tiny ? 64 : 0);
    // v = 2^e * m, m in [1, 2): log2 m = 2 atanh(t) / ln 2, t = (m - 1) / (m + 1) <= 1/3.
    const float m = std::bit_cast<float>((bits & 0x7fffffu) | 0x3f800000u);
    const float t = (m - 1.0f) / (m + 1.0f), t2 = t * t;
    const float atanh = t * (1.0f + t2 * (1.0f / 3 + t2 * (1.0f / 5 + t2 * (1.0f / 7 + t2 * (1.0f / 9)))));
    constexpr float DB_PER_OCTAVE = 3.0102999566f;   // 10 log10 2
    return (float(exponent) + atanh * 2.8853900818f) * DB_PER_OCTAVE;
}

// The rect's row for a value; NaN, 0 and below on the last row.
inline int32_t row_for(float v, float top_row, float scale, int32_t last) {
    const float db = fast_db(v);
    const float r = top_row - db * scale;
    if (!(r < float(last))) return last;   // also -inf dB and NaN
    if (r < 1.0f) return 1;
    return int32_t(r + 0.5f);
}

// Rows of one trace into row_of[trace]; from .. to: the columns to look at.
void trace_rows(int32_t trace, const std::vector<float>& v, int32_t from, int32_t to) {
    SpectrumPlot& p = spectrum_plot;
    const float scale = float(rows_per_db());
    const float top_row = float(1.0 + p.top_db * rows_per_db());
    const int32_t last = plot_height() - 1;
    int16_t* rows = p.row_of[trace].data();
    const float* values = v.data();
    for (int32_t x = from; x < to; x++) rows[x] = int16_t(row_for(values[x], top_row, scale, last));
}

// A trace's span in column x: a dot for the newest line, the others joined
// to their neighbours half way.
inline void span_of(int32_t trace, int32_t x, int32_t w, int16_t* lo, int16_t* hi) {
    const int16_t* r = spectrum_plot.row_of[trace].data();
    int32_t a = r[x], b = r[x];
    if (trace != TRACE_NEWEST) {
        if (x > 0) {
            int32_t m = (r[x - 1] + r[x]) >> 1;
            a = m < a ? m : a;
            b = m > b ? m : b;
        }
        if (x + 1 < w) {
            int32_t m = (r[x + 1] + r[x]) >> 1;
            a = m < a ? m : a;
            b = m > b ? m : b;
        }
    }
    *lo = int16_t(a);
    *hi = int16_t(b);
}

inline bool trace_shown(int32_t trace) {
    return trace == TRACE_NEWEST || trace == TRACE_MEAN || spectrum_plot.traces.holds_valid;
}

// The spans of the traces as they now lie, for compose; a trace not
// shown has empty spans (lo past the last row).
struct Spans {
    const int16_t* lo[TRACE_COUNT];
    const int16_t* hi[TRACE_COUNT];
    const uint8_t* background;
    int32_t width;
};

Spans spans_now() {
    SpectrumPlot& p = spectrum_plot;
    Spans s{};
    for (int32_t t = 0; t < TRACE_COUNT; t++) {
        s.lo[t] = p.lo[t].data();
        s.hi[t] = p.hi[t].data();
    }
    s.background = p.background.data();
    s.width = plot_width();
    return s;
}

// The pixel of column x, row y (the top trace wins; the labels over all).
inline uint8_t compose(const Spans& s, int32_t x, int32_t y) {
    const uint8_t b = s.background[size_t(y) * size_t(s.width) + size_t(x)];
    if (b & OPAQUE) return uint8_t(b & ~OPAQUE);
    for (int32_t t = TRACE_COUNT - 1; t >= 0; t--)
        if (s.lo[t][x] <= y && y <= s.hi[t][x]) return TRACE_COLOURS[t];
    return b;
}

// The background drawn on the screen (edge, grid, labels, legend), then
// read back with the labels' boxes marked.
void draw_background() {
    SpectrumPlot& p = spectrum_plot;
    const PixelRect r = p.place.rect;
    const int32_t w = r.width, h = r.height;
    fillbox(r.x, r.y, w - 1, h, 0);
    qur_hline(r.x, r.y, r.x + w - 1, PLOT_EDGE_COLOUR);
    struct Box {
        int32_t x0, x1, y0, y1;
    };
    std::vector<Box> boxes;
    const int32_t box_h = text_box_height(), tw = text_grid.text_width;
    const double per_db = rows_per_db();
    char text[32];
    for (double db = std::ceil(p.bottom_db / p.label_step) * p.label_step; db <= p.top_db + 1e-9;
         db += p.label_step) {
        const int32_t y = int32_t(std::lround(1.0 + (p.top_db - db) * per_db));
        if (y < 1 || y > h - 1) continue;
        qur_hline(r.x, r.y + y, r.x + w - 1, PLOT_GRID_COLOUR);
        std::snprintf(text, sizeof text, "%d dB", int(std::lround(db)));
        const int32_t top = y + 1 + box_h <= h - 1 ? y + 1 : y - box_h;
        if (top < 1) continue;
        const int32_t x1 = r.x + int32_t(std::strlen(text)) * tw + 3;
        text_box_rows(r.x, x1, r.y + top, r.x + 2, text, 7, r.y + top, r.y + top + box_h - 1);
        boxes.push_back({0, x1 - r.x, top, top + box_h - 1});
    }
    // The legend at the top right: a dash of each trace's colour and its name.
    std::snprintf(text, sizeof text, "mean %d", p.traces.mean_length);
    const char* names[TRACE_COUNT] = {"min", "peak", text, "last"};
    int32_t length = 0;
    for (const char* n : names) length += DASH + 4 + int32_t(std::strlen(n)) * tw + 8;
    int32_t x = w - length - 2;
    if (x > w / 2 && h > box_h + 2) {
        const int32_t x_start = x;
        text_box_rows(r.x + x, r.x + w - 1, r.y + 1, r.x + x, "", 7, r.y + 1, r.y + box_h);
        for (int32_t t = 0; t < TRACE_COUNT; t++) {
            const int32_t mid = r.y + 1 + box_h / 2;
            qur_hline(r.x + x + 2, mid, r.x + x + 2 + DASH - 1, TRACE_COLOURS[t]);
            qur_hline(r.x + x + 2, mid + 1, r.x + x + 2 + DASH - 1, TRACE_COLOURS[t]);
            x += DASH + 4;
            text_box_rows(r.x + x, r.x + x + int32_t(std::strlen(names[t])) * tw + 1, r.y + 1, r.x + x,
                          names[t], 7, r.y + 1, r.y + box_h);
            x += int32_t(std::strlen(names[t])) * tw + 8;
        }
        boxes.push_back({x_start, w - 1, 1, box_h});
    }
    // Read back: rows are stored bottom-up.
    p.background.assign(size_t(w) * size_t(h), 0);
    screen_lock();
    for (int32_t y = 0; y < h; y++)
        std::memcpy(p.background.data() + size_t(y) * size_t(w),
                    screen.frame_buffer + size_t(screen.screen_height - (r.y + y)) * size_t(screen.screen_width) +
                        size_t(r.x),
                    size_t(w));
    screen_unlock();
    for (int32_t x0 = 0; x0 < w; x0++) p.background[size_t(x0)] |= OPAQUE;   // the top edge
    for (const Box& b : boxes)
        for (int32_t y = b.y0; y <= b.y1 && y < h; y++)
            for (int32_t x1 = b.x0; x1 <= b.x1 && x1 < w; x1++) p.background[size_t(y) * size_t(w) + size_t(x1)] |= OPAQUE;
}

void put_image_rows(int32_t first, int32_t last) {
    SpectrumPlot& p = spectrum_plot;
    const PixelRect r = p.place.rect;
    if (first < 0) first = 0;
    if (last > r.height - 1) last = r.height - 1;
    if (first > last) return;
    putbox(r.x, r.y + first, r.width, last - first + 1, p.image.data() + size_t(first) * size_t(r.width));
}

bool place_usable(const PlotPlace& place) { return place.rect.width > 2 && place.rect.height > 8; }

} // namespace

// Every trace's rows, spans and pixels from nothing.
void draw_spectrum_plot_pixels() {
    SpectrumPlot& p = spectrum_plot;
    const int32_t w = plot_width(), h = plot_height();
    draw_background();
    const std::vector<float>* sources[TRACE_COUNT] = {&p.traces.minimum, &p.traces.peak, &p.traces.mean,
                                                      &p.traces.newest};
    for (int32_t t = 0; t < TRACE_COUNT; t++) {
        p.row_of[t].assign(size_t(w), int16_t(h - 1));
        p.lo[t].assign(size_t(w), int16_t(h));
        p.hi[t].assign(size_t(w), int16_t(-1));
        if (!trace_shown(t) || p.traces.width != w) continue;
        trace_rows(t, *sources[t], 0, w);
        for (int32_t x = 0; x < w; x++) span_of(t, x, w, &p.lo[t][size_t(x)], &p.hi[t][size_t(x)]);
    }
    for (int32_t k = 0; k < 2; k++) p.held[k] = k == 0 ? p.traces.minimum : p.traces.peak;
    p.image.resize(size_t(w) * size_t(h));
    const Spans spans = spans_now();
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) p.image[size_t(y) * size_t(w) + size_t(x)] = compose(spans, x, y);
    put_image_rows(0, h - 1);
    p.drawn = true;
}

namespace {

// The traces taken anew from the top lines. Holds that start again (the
// columns changed) start from every line the picture shows, unless H asked
// for the newest alone; held ones take the newest.
void take_traces(bool holds_from_newest) {
    SpectrumPlot& p = spectrum_plot;
    const int32_t w = plot_width();
    const PlotColumns now = columns_now();
    if (!p.columns_known || !(now == p.columns)) traces_clear_holds(p.traces);
    const bool restart = !p.traces.holds_valid && !holds_from_newest;
    p.columns = now;
    p.columns_known = true;
    traces_restart(p.traces, w, choices.now.spectrum_mean);
    p.values.assign(size_t(w), 0.0f);
    const int32_t k = p.traces.mean_length;
    const int32_t available = lines_available();
    if (restart) {
        int32_t shown = view.waterfall_bottom - 1 - view.waterfall_row;
        if (shown > available) shown = available;
        for (int32_t d = shown; d > k; d--) {
            take_line(d);
            traces_hold(p.traces, p.values.data());
        }
    }
    for (int32_t d = available < k ? available : k; d >= 1; d--) {
        take_line(d);
        traces_add_line(p.traces, p.values.data(), d == 1 || restart);
    }
}

} // namespace

float approx_db(float v) { return fast_db(v); }

double plot_row_of_db(double db, double top_db, double bottom_db, int32_t height) {
    return 1.0 + (top_db - db) * double(height - 2) / (top_db - bottom_db);
}

// Below the boxes the plot takes the first PLOT_ROWS of the free rows: a
// taller one is no easier to read, and every row its newest line's dots
// move over is a row the window repaints with each line.
PlotPlace current_plot_place() {
    PlotPlace place = spectrum_plot_place(current_screen_geometry());
    if (!place.in_picture && place.rect.height > PLOT_ROWS) place.rect.height = PLOT_ROWS;
    return place;
}

bool spectrum_plot_shown(PixelRect* where) {
    if (!spectrum_plot.drawn) return false;
    if (where) *where = spectrum_plot.place.rect;
    return true;
}

static void draw_plot_anew(bool holds_from_newest) {
    SpectrumPlot& p = spectrum_plot;
    if (!choices.now.spectrum || view.frozen) return;
    p.place = current_plot_place();
    if (!place_usable(p.place)) {
        p.drawn = false;
        return;
    }
    take_traces(holds_from_newest);
    fit_axis();
    draw_spectrum_plot_pixels();
    refresh_screen();
}

void redraw_spectrum_plot() { draw_plot_anew(false); }

void spectrum_plot_new_line() {
    SpectrumPlot& p = spectrum_plot;
    if (!choices.now.spectrum || !p.drawn || view.frozen) return;
    if (p.place.rect.width != p.traces.width || !(columns_now() == p.columns) || lines_available() < 1) {
        redraw_spectrum_plot();
        return;
    }
    const int32_t w = plot_width(), h = plot_height();
    take_line(1);
    traces_add_line(p.traces, p.values.data(), true);

    // Rows of the traces that moved; a value beyond the axis fits it anew.
    trace_rows(TRACE_NEWEST, p.traces.newest, 0, w);
    trace_rows(TRACE_MEAN, p.traces.mean, 0, w);
    const std::vector<float>* holds[2] = {&p.traces.minimum, &p.traces.peak};
    for (int32_t k = 0; k < 2; k++) {
        const float* now = holds[k]->data();
        float* before = p.held[k].data();
        for (int32_t x = 0; x < w; x++)
            if (std::bit_cast<uint32_t>(now[x]) != std::bit_cast<uint32_t>(before[x])) {
                before[x] = now[x];
                trace_rows(TRACE_MINIMUM + k, *holds[k], x, x + 1);
            }
    }
    // Beyond the axis: above half a row over the first data row, or below
    // the last while the axis may still widen.
    const double per_db = rows_per_db();
    const float over = float(std::pow(10.0, (p.top_db + 0.5 / per_db) / 10.0));
    const bool can_widen = p.top_db - p.bottom_db < MAX_SPAN_DB;
    const float under = can_widen ? float(std::pow(10.0, p.bottom_db / 10.0)) : 0.0f;
    auto above = [over](float f) { return f > over; };
    auto below = [under](float f) { return f > 0 && f < under; };
    const float* newest = p.traces.newest.data();
    for (int32_t x = 0; x < w; x++)
        if (above(newest[x]) || below(newest[x]) || above(p.traces.peak[size_t(x)]) ||
            below(p.traces.minimum[size_t(x)])) {
            redraw_spectrum_plot();
            return;
        }

    // The pixels each moved span left or reached, composed anew (where it
    // stays, the pixel is what it was unless another trace moved there).
    // Pointers in locals: the image's bytes may alias anything in memory.
    int32_t first_row = h, last_row = -1;
    const uint8_t* const background = p.background.data();
    uint8_t* const image = p.image.data();
    int16_t* const lo0 = p.lo[0].data(); int16_t* const hi0 = p.hi[0].data();
    int16_t* const lo1 = p.lo[1].data(); int16_t* const hi1 = p.hi[1].data();
    int16_t* const lo2 = p.lo[2].data(); int16_t* const hi2 = p.hi[2].data();
    int16_t* const lo3 = p.lo[3].data(); int16_t* const hi3 = p.hi[3].data();
    static_assert(TRACE_COUNT == 4);
    const size_t stride = size_t(w);
    auto pixel = [=](int32_t x, int32_t y) -> uint8_t {
        const uint8_t b = background[size_t(y) * stride + size_t(x)];
        if (b & OPAQUE) return uint8_t(b & ~OPAQUE);
        if (lo3[x] <= y && y <= hi3[x]) return TRACE_COLOURS[3];
        if (lo2[x] <= y && y <= hi2[x]) return TRACE_COLOURS[2];
        if (lo1[x] <= y && y <= hi1[x]) return TRACE_COLOURS[1];
        if (lo0[x] <= y && y <= hi0[x]) return TRACE_COLOURS[0];
        return b;
    };
    int16_t* const los[TRACE_COUNT] = {lo0, lo1, lo2, lo3};
    int16_t* const his[TRACE_COUNT] = {hi0, hi1, hi2, hi3};
    for (int32_t t = 0; t < TRACE_COUNT; t++) {
        int16_t* const lo = los[t];
        int16_t* const hi = his[t];
        const int16_t* const r = p.row_of[t].data();
        const bool joined = t != TRACE_NEWEST;
        for (int32_t x = 0; x < w; x++) {
            int32_t a = r[x], b = r[x];
            if (joined) {
                const int32_t ml = x > 0 ? (r[x - 1] + r[x]) >> 1 : a;
                const int32_t mr = x + 1 < w ? (r[x + 1] + r[x]) >> 1 : a;
                a = ml < a ? ml : a;
                a = mr < a ? mr : a;
                b = ml > b ? ml : b;
                b = mr > b ? mr : b;
            }
            const int32_t old_lo = lo[x], old_hi = hi[x];
            if (a == old_lo && b == old_hi) continue;
            lo[x] = int16_t(a);
            hi[x] = int16_t(b);
            for (int32_t y = old_lo; y <= old_hi; y++)
                if (y < a || y > b) image[size_t(y) * stride + size_t(x)] = pixel(x, y);
            for (int32_t y = a; y <= b; y++)
                if (y < old_lo || y > old_hi) image[size_t(y) * stride + size_t(x)] = pixel(x, y);
            const int32_t top = a < old_lo ? a : old_lo, bottom = b > old_hi ? b : old_hi;
            first_row = top < first_row ? top : first_row;
            last_row = bottom > last_row ? bottom : last_row;
        }
    }
    // The new line's rows go to the window as a band of their own, the
    // plot's as another: one band from the top of the picture to the plot
    // would repaint the whole window with each line.
    refresh_screen();
    put_image_rows(first_row, last_row);
    refresh_screen();
}

void spectrum_plot_rows(int32_t first, int32_t last) {
    const SpectrumPlot& p = spectrum_plot;
    if (!p.drawn || !p.place.in_picture || view.frozen) return;
    const PixelRect r = p.place.rect;
    put_image_rows(first - r.y, last - r.y);
}

bool toggle_spectrum_plot() {
    SpectrumPlot& p = spectrum_plot;
    if (choices.now.spectrum) {
        redraw_spectrum_plot();
        return false;
    }
    const bool was_in_picture = p.drawn && p.place.in_picture;
    if (p.drawn && !p.place.in_picture && !view.frozen) {
        const PixelRect r = p.place.rect;
        fillbox(r.x, r.y, r.width - 1, r.height, 0);
        refresh_screen();
    }
    p.drawn = false;
    return was_in_picture;
}

void reset_spectrum_holds() {
    traces_clear_holds(spectrum_plot.traces);
    draw_plot_anew(true);
}

void next_spectrum_mean() { redraw_spectrum_plot(); }

void forget_spectrum_plot() { spectrum_plot.drawn = false; }
