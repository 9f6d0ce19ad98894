// The spectrum plot: its traces taken from the lines, its axis and its
// drawing. A new line changes only the pixels whose traces moved: the plot
// keeps what the dots stand on (under) and the row each trace takes in
// each column; a dot writes the pixel it left and the one it reached, a
// hold that moved the columns it joins, straight into the frame buffer.
// Rows a table gives, one load a value.
#include "waterfall/spectrum_plot.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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
    values_per_transform(p.values.data(), w, view.average_length);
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

// The row of a value as the definition has it: power_db, the axis in
// double, rounded half up within 1 .. last; 0, below and NaN on the last.
int32_t exact_row(float v, double top_db, double bottom_db, int32_t height) {
    const int32_t last = height - 1;
    if (!(v > 0.0f)) return last;
    const double r = plot_row_of_db(double(power_db(double(v))), top_db, bottom_db, height);
    if (!(r < double(last))) return last;
    if (r < 1.0) return 1;
    return int32_t(r + 0.5);
}

// Groups of 1/64 octave: a fifth of a row at most on any plot a screen
// holds, and a table small enough to stay in the first-level cache.
constexpr int32_t GROUP_SHIFT = 17;
constexpr uint32_t GROUP_MASK = (1u << GROUP_SHIFT) - 1;
constexpr uint32_t MANY_EDGES = ~GROUP_MASK;   // the row -1, no offset

inline int32_t row_of_bits(uint32_t bits, double top_db, double bottom_db, int32_t height) {
    return exact_row(std::bit_cast<float>(bits), top_db, bottom_db, height);
}

// The table for an axis, unless it is the one held. Rows fall as values
// rise, so a group's rows are those of its ends, and a single edge between
// them is found by halving. Beyond the groups held (three octaves past
// the axis on either side) every value is on the last row or the first.
void build_row_table(PlotRowTable& t, double top_db, double bottom_db, int32_t height) {
    if (t.first <= t.last && t.top_db == top_db && t.bottom_db == bottom_db && t.height == height) return;
    constexpr double DB_PER_OCTAVE = 3.0102999566398120;
    int32_t low = int32_t(std::floor(bottom_db / DB_PER_OCTAVE)) - 3 + 127;
    int32_t high = int32_t(std::ceil(top_db / DB_PER_OCTAVE)) + 3 + 127;
    low = low < 0 ? 0 : low > 254 ? 254 : low;
    high = high < low ? low : high > 254 ? 254 : high;
    t.top_db = top_db;
    t.bottom_db = bottom_db;
    t.height = height;
    t.first = uint32_t(low) << (23 - GROUP_SHIFT);
    t.last = (uint32_t(high + 1) << (23 - GROUP_SHIFT)) - 1;
    t.entry.resize(t.last - t.first + 1);
    for (uint32_t g = t.first; g <= t.last; g++) {
        const uint32_t lo_bits = g << GROUP_SHIFT, hi_bits = lo_bits | GROUP_MASK;
        const int32_t lo_row = row_of_bits(lo_bits, top_db, bottom_db, height);
        const int32_t hi_row = row_of_bits(hi_bits, top_db, bottom_db, height);
        uint32_t e = uint32_t(hi_row) << GROUP_SHIFT;
        if (lo_row == hi_row + 1) {
            uint32_t a = lo_bits, b = hi_bits;   // row(a) is lo_row, row(b) hi_row
            while (b - a > 1) {
                const uint32_t m = a + (b - a) / 2;
                (row_of_bits(m, top_db, bottom_db, height) == hi_row ? b : a) = m;
            }
            e |= b - lo_bits;
        } else if (lo_row != hi_row) {
            e = MANY_EDGES;
        }
        t.entry[g - t.first] = e;
    }
}

// Rows from the table, one load a value; -1 where a group holds more than
// one edge (a plot taller than any screen), for exact_row.
// The table's fields in locals: a byte written in a loop may alias them.
struct RowLookup {
    const uint32_t* __restrict entry;
    uint32_t first, span, first_bits;
    int32_t last_row;
    explicit RowLookup(const PlotRowTable& t)
        : entry(t.entry.data()), first(t.first), span(t.last - t.first), first_bits(t.first << GROUP_SHIFT),
          last_row(t.height - 1) {}
    int32_t operator()(float v) const {
        const uint32_t bits = std::bit_cast<uint32_t>(v);
        const uint32_t g = (bits >> GROUP_SHIFT) - first;   // below the groups: wraps beyond them
        if (g <= span) [[likely]] {
            const uint32_t e = entry[g];
            return (int32_t(e) >> GROUP_SHIFT) + int32_t((bits & GROUP_MASK) < (e & GROUP_MASK));
        }
        // Above the groups: the first row, but NaN and the negative the last.
        const bool above = bits >= first_bits && bits <= 0x7f800000u;
        return above ? 1 : last_row;
    }
};

void rows_one_by_one(const PlotRowTable& t, const float* __restrict values, int16_t* __restrict rows, int32_t count) {
    const RowLookup row(t);
    for (int32_t x = 0; x < count; x++) rows[x] = int16_t(row(values[x]));
}

#if defined(__x86_64__) || defined(__i386__)
#define WIDE __attribute__((target("avx2")))

// Eight rows as RowLookup has them, the entries gathered (a value beyond
// the groups reads the first).
WIDE inline __m256i eight_rows(const RowLookup& r, const float* values) {
    const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
    const __m256i g = _mm256_sub_epi32(_mm256_srli_epi32(bits, GROUP_SHIFT), _mm256_set1_epi32(int32_t(r.first)));
    const __m256i in = _mm256_cmpeq_epi32(_mm256_min_epu32(g, _mm256_set1_epi32(int32_t(r.span))), g);
    const __m256i e = _mm256_i32gather_epi32(reinterpret_cast<const int*>(r.entry), _mm256_and_si256(g, in), 4);
    const __m256i mask = _mm256_set1_epi32(int32_t(GROUP_MASK));
    // row + (offset in the group < the entry's): the compare gives -1 for 1.
    const __m256i below = _mm256_cmpgt_epi32(_mm256_and_si256(e, mask), _mm256_and_si256(bits, mask));
    const __m256i row = _mm256_sub_epi32(_mm256_srai_epi32(e, GROUP_SHIFT), below);
    // Beyond the groups: first_bits <= bits <= +inf, unsigned, for the first row.
    const __m256i sign = _mm256_set1_epi32(int32_t(0x80000000u));
    const __m256i b = _mm256_xor_si256(bits, sign);
    const __m256i low = _mm256_cmpgt_epi32(_mm256_xor_si256(_mm256_set1_epi32(int32_t(r.first_bits)), sign), b);
    const __m256i high = _mm256_cmpgt_epi32(b, _mm256_xor_si256(_mm256_set1_epi32(int32_t(0x7f800000u)), sign));
    const __m256i above = _mm256_andnot_si256(_mm256_or_si256(low, high), _mm256_set1_epi32(-1));
    const __m256i beyond = _mm256_blendv_epi8(_mm256_set1_epi32(r.last_row), _mm256_set1_epi32(1), above);
    return _mm256_blendv_epi8(beyond, row, in);
}

WIDE void rows_avx2(const PlotRowTable& t, const float* __restrict values, int16_t* __restrict rows, int32_t count) {
    const RowLookup r(t);
    int32_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m256i packed = _mm256_packs_epi32(eight_rows(r, values + x), eight_rows(r, values + x + 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows + x), _mm256_permute4x64_epi64(packed, 0xd8));
    }
    rows_one_by_one(t, values + x, rows + x, count - x);
}
#undef WIDE

bool wide_rows() {
    // libgcc reads the processor's features once, before main: no cache here.
    return __builtin_cpu_supports("avx2");
}
#else
void rows_avx2(const PlotRowTable& t, const float* values, int16_t* rows, int32_t count) {
    rows_one_by_one(t, values, rows, count);
}
bool wide_rows() { return false; }
#endif

void table_rows(const PlotRowTable& t, const float* __restrict values, int16_t* __restrict rows, int32_t count) {
    if (wide_rows()) rows_avx2(t, values, rows, count);
    else rows_one_by_one(t, values, rows, count);
}

} // namespace

void plot_rows(const float* values, int16_t* rows, int32_t count, double top_db, double bottom_db, int32_t height) {
    build_row_table(spectrum_plot.row_table, top_db, bottom_db, height);
    table_rows(spectrum_plot.row_table, values, rows, count);
    for (int32_t x = 0; x < count; x++)
        if (rows[x] < 0) rows[x] = int16_t(exact_row(values[x], top_db, bottom_db, height));
}

namespace {

// A trace's rows from its values.
void trace_rows(int32_t trace, const std::vector<float>& v) {
    SpectrumPlot& p = spectrum_plot;
    plot_rows(v.data(), p.row_of[trace].data(), plot_width(), p.top_db, p.bottom_db, plot_height());
}

// A hold's span in column x: its row joined to its neighbours' half way.
inline void span_of(int32_t hold, int32_t x, int32_t w, int16_t* lo, int16_t* hi) {
    const int16_t* r = spectrum_plot.row_of[TRACE_MINIMUM + hold].data();
    int32_t a = r[x], b = r[x];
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
    *lo = int16_t(a);
    *hi = int16_t(b);
}

inline bool holds_shown() { return spectrum_plot.traces.holds_valid; }

// What the dots stand on at column x, row y: the background, the peak
// hold over the minimum hold, the labels (bit 7 kept) over both.
inline uint8_t under_pixel(int32_t x, int32_t y) {
    const SpectrumPlot& p = spectrum_plot;
    const uint8_t b = p.background[size_t(y) * size_t(plot_width()) + size_t(x)];
    if (b & OPAQUE) return b;
    for (int32_t k = 1; k >= 0; k--)
        if (p.lo[k][size_t(x)] <= y && y <= p.hi[k][size_t(x)]) return TRACE_COLOURS[TRACE_MINIMUM + k];
    return b;
}

// The pixel shown over u (under's pixel) at row y: the newest's dot over
// the mean's, the labels over both.
inline uint8_t dot_pixel(uint8_t u, int32_t y, int32_t newest, int32_t mean) {
    if (u & OPAQUE) return uint8_t(u & ~OPAQUE);
    return y == newest ? TRACE_COLOURS[TRACE_NEWEST] : y == mean ? TRACE_COLOURS[TRACE_MEAN] : u;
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

// Row y as it stands on the screen: under's pixels with the dots over them.
void compose_row(int32_t y, uint8_t* __restrict out) {
    const SpectrumPlot& p = spectrum_plot;
    const int32_t w = plot_width();
    const int32_t h = plot_height();
    const uint8_t* __restrict u = p.under.data() + size_t(y);
    const int16_t* __restrict newest = p.row_of[TRACE_NEWEST].data();
    const int16_t* __restrict mean = p.row_of[TRACE_MEAN].data();
    for (int32_t x = 0; x < w; x++) {
        const uint8_t c = u[size_t(x) * size_t(h)];
        const uint8_t dot = newest[x] == y ? TRACE_COLOURS[TRACE_NEWEST] : mean[x] == y ? TRACE_COLOURS[TRACE_MEAN] : c;
        out[x] = c & OPAQUE ? uint8_t(c & ~OPAQUE) : dot;
    }
}

void put_image_rows(int32_t first, int32_t last) {
    SpectrumPlot& p = spectrum_plot;
    const PixelRect r = p.place.rect;
    if (first < 0) first = 0;
    if (last > r.height - 1) last = r.height - 1;
    if (first > last) return;
    p.composed.resize(size_t(r.width) * size_t(last - first + 1));
    for (int32_t y = first; y <= last; y++) compose_row(y, p.composed.data() + size_t(y - first) * size_t(r.width));
    putbox(r.x, r.y + first, r.width, last - first + 1, p.composed.data());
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
    const bool traced = p.traces.width == w;
    for (int32_t t = 0; t < TRACE_COUNT; t++) {
        // A dot not drawn stands on no row.
        p.row_of[t].assign(size_t(w), int16_t(t >= TRACE_MEAN ? -1 : h - 1));
        if (traced && (t >= TRACE_MEAN || holds_shown())) trace_rows(t, *sources[t]);
    }
    for (int32_t k = 0; k < 2; k++) {
        p.lo[k].assign(size_t(w), int16_t(h));
        p.hi[k].assign(size_t(w), int16_t(-1));
        if (traced && holds_shown())
            for (int32_t x = 0; x < w; x++) span_of(k, x, w, &p.lo[k][size_t(x)], &p.hi[k][size_t(x)]);
        p.held[k] = k == 0 ? p.traces.minimum : p.traces.peak;
    }
    p.holds_drawn = holds_shown();
    p.under.resize(size_t(w) * size_t(h));
    const int16_t* newest = p.row_of[TRACE_NEWEST].data();
    const int16_t* mean = p.row_of[TRACE_MEAN].data();
    for (int32_t x = 0; x < w; x++)
        for (int32_t y = 0; y < h; y++) p.under[size_t(x) * size_t(h) + size_t(y)] = under_pixel(x, y);
    p.dots_first = h;
    p.dots_last = -1;
    for (int32_t x = 0; x < w; x++)
        for (int32_t r : {newest[x], mean[x]})
            if (r >= 0) {
                p.dots_first = r < p.dots_first ? r : p.dots_first;
                p.dots_last = r > p.dots_last ? r : p.dots_last;
            }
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

namespace {

// A value beyond the axis: above half a row over the first data row, or
// below the last while the axis may still widen (under is 0 then).
bool beyond_axis(float over, float under) {
    const SpectrumTraces& t = spectrum_plot.traces;
    const float* __restrict newest = t.newest.data();
    const float* __restrict peak = t.peak.data();
    const float* __restrict minimum = t.minimum.data();
    int32_t beyond = 0;
    for (int32_t x = 0; x < t.width; x++)
        beyond |= int32_t(newest[x] > over) | int32_t(peak[x] > over) |
                  (int32_t(newest[x] > 0.0f) & int32_t(newest[x] < under)) |
                  (int32_t(minimum[x] > 0.0f) & int32_t(minimum[x] < under));
    return beyond != 0;
}

// The pixels of the plot's rect in the frame buffer (the screen lock
// held): fb is the rect's row 0, rows above it lower.
struct PlotPixels {
    const uint8_t* under;
    uint8_t* fb;
    size_t width;
    ptrdiff_t screen_width;
    void put(int32_t x, int32_t y, uint8_t c) const { fb[ptrdiff_t(x) - ptrdiff_t(y) * screen_width] = c; }
};

// The holds whose values changed: their rows, and the spans and pixels
// of the columns each joins; first .. last widened to the rows changed.
void update_holds(const PlotPixels& px, int32_t* first, int32_t* last) {
    SpectrumPlot& p = spectrum_plot;
    const int32_t w = plot_width(), h = plot_height();
    const int16_t* newest = p.row_of[TRACE_NEWEST].data();
    const int16_t* mean = p.row_of[TRACE_MEAN].data();
    const std::vector<float>* holds[2] = {&p.traces.minimum, &p.traces.peak};
    constexpr int32_t BLOCK = 64;
    for (int32_t k = 0; k < 2; k++) {
        const float* now = holds[k]->data();
        float* before = p.held[k].data();
        for (int32_t x0 = 0; x0 < w; x0 += BLOCK) {
            const int32_t n = w - x0 < BLOCK ? w - x0 : BLOCK;
            if (std::memcmp(now + x0, before + x0, sizeof(float) * size_t(n)) == 0) continue;
            for (int32_t x = x0; x < x0 + n; x++) {
                if (std::bit_cast<uint32_t>(now[x]) == std::bit_cast<uint32_t>(before[x])) continue;
                before[x] = now[x];
                int16_t row = int16_t(RowLookup(p.row_table)(now[x]));
                if (row < 0) row = int16_t(exact_row(now[x], p.top_db, p.bottom_db, h));
                if (row == p.row_of[TRACE_MINIMUM + k][size_t(x)]) continue;
                p.row_of[TRACE_MINIMUM + k][size_t(x)] = row;
                for (int32_t c = x > 0 ? x - 1 : 0; c <= x + 1 && c < w; c++) {
                    const int32_t old_lo = p.lo[k][size_t(c)], old_hi = p.hi[k][size_t(c)];
                    span_of(k, c, w, &p.lo[k][size_t(c)], &p.hi[k][size_t(c)]);
                    const int32_t a = p.lo[k][size_t(c)], b = p.hi[k][size_t(c)];
                    if (a == old_lo && b == old_hi) continue;
                    const int32_t top = a < old_lo ? a : old_lo, bottom = b > old_hi ? b : old_hi;
                    for (int32_t y = top; y <= bottom; y++) {
                        const uint8_t u = under_pixel(c, y);
                        p.under[size_t(c) * size_t(h) + size_t(y)] = u;
                        px.put(c, y, dot_pixel(u, y, newest[c], mean[c]));
                    }
                    *first = top < *first ? top : *first;
                    *last = bottom > *last ? bottom : *last;
                }
            }
        }
    }
}

// The dots' rows from the new values and their pixels moved: the pixels
// they left get under's, then the mean's dot and the newest's over it
// (the labels over both), written in that order whether they moved or
// not; the rows the dots now take into dots_first .. dots_last.
void update_dots(const PlotPixels& px) {
    SpectrumPlot& p = spectrum_plot;
    const int32_t w = plot_width(), h = plot_height();
    int16_t* __restrict newest = p.row_of[TRACE_NEWEST].data();
    int16_t* __restrict mean = p.row_of[TRACE_MEAN].data();
    const float* __restrict newest_values = p.traces.newest.data();
    const float* __restrict mean_values = p.traces.mean.data();
    // In locals, restricted: a byte written may alias anything else.
    uint8_t* __restrict fb = px.fb;
    const uint8_t* __restrict under = px.under;
    const ptrdiff_t screen_width = px.screen_width;
    const double top_db = p.top_db, bottom_db = p.bottom_db;
    constexpr uint8_t NEWEST = TRACE_COLOURS[TRACE_NEWEST], MEAN = TRACE_COLOURS[TRACE_MEAN];
    int32_t first = h, last = -1;
    p.new_rows.resize(size_t(2 * w));
    int16_t* __restrict rows_a = p.new_rows.data();
    int16_t* __restrict rows_b = p.new_rows.data() + w;
    table_rows(p.row_table, newest_values, rows_a, w);
    table_rows(p.row_table, mean_values, rows_b, w);
    for (int32_t x = 0; x < w; x++) {
        int32_t a = rows_a[x], b = rows_b[x];
        if (a < 0) [[unlikely]] a = exact_row(newest_values[x], top_db, bottom_db, h);
        if (b < 0) [[unlikely]] b = exact_row(mean_values[x], top_db, bottom_db, h);
        const int32_t low = a < b ? a : b, high = a < b ? b : a;
        first = low < first ? low : first;
        last = high > last ? high : last;
        const int32_t old_a = newest[x], old_b = mean[x];
        newest[x] = int16_t(a);
        mean[x] = int16_t(b);
        uint8_t* column = fb + x;
        const uint8_t* u = under + size_t(x) * size_t(h);
        const uint8_t u_old_a = u[old_a], u_old_b = u[old_b], ub = u[b], ua = u[a];
        column[-ptrdiff_t(old_a) * screen_width] = uint8_t(u_old_a & ~OPAQUE);
        column[-ptrdiff_t(old_b) * screen_width] = uint8_t(u_old_b & ~OPAQUE);
        column[-ptrdiff_t(b) * screen_width] = ub & OPAQUE ? uint8_t(ub & ~OPAQUE) : MEAN;
        column[-ptrdiff_t(a) * screen_width] = ua & OPAQUE ? uint8_t(ua & ~OPAQUE) : NEWEST;
    }
    p.dots_first = first;
    p.dots_last = last;
}

} // namespace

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
    const double per_db = rows_per_db();
    const float over = float(std::pow(10.0, (p.top_db + 0.5 / per_db) / 10.0));
    const bool can_widen = p.top_db - p.bottom_db < MAX_SPAN_DB;
    const float under = can_widen ? float(std::pow(10.0, p.bottom_db / 10.0)) : 0.0f;
    if (beyond_axis(over, under)) {
        redraw_spectrum_plot();
        return;
    }
    if (p.holds_drawn != holds_shown()) {
        draw_spectrum_plot_pixels();
        refresh_screen();
        return;
    }
    build_row_table(p.row_table, p.top_db, p.bottom_db, h);
    // The new line's rows go to the window as a band of their own, the
    // plot's as another: one band from the top of the picture to the plot
    // would repaint the whole window with each line.
    refresh_screen();
    const PixelRect r = p.place.rect;
    screen_lock();
    const PlotPixels px{p.under.data(),
                        screen.frame_buffer + size_t(screen.screen_height - r.y) * size_t(screen.screen_width) +
                            size_t(r.x),
                        size_t(w), ptrdiff_t(screen.screen_width)};
    // The rows to repaint: those the dots left, those they reach, those
    // of the holds that moved.
    int32_t first = p.dots_first, last = p.dots_last;
    update_holds(px, &first, &last);
    update_dots(px);
    first = p.dots_first < first ? p.dots_first : first;
    last = p.dots_last > last ? p.dots_last : last;
    if (first <= last) mark_box_dirty(r.x, r.y + first, w, last - first + 1);
    screen_unlock();
    refresh_screen();
}

std::vector<uint8_t> spectrum_plot_image() {
    const SpectrumPlot& p = spectrum_plot;
    std::vector<uint8_t> out(p.under.size());
    const int32_t w = plot_width();
    if (w > 0)
        for (int32_t y = 0; y < int32_t(out.size()) / w; y++) compose_row(y, out.data() + size_t(y) * size_t(w));
    return out;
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
