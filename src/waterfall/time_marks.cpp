// UTC time marks over the waterfall, and the hooks by which the line drawing
// keeps everything laid over the picture (marks, the readout's band) with
// the lines it draws.
//
// A mark belongs to its line: it is drawn with the line by every full and
// partial redraw, moves with it when a scroll moves the lines, and is drawn
// for a new line when the intake completes it. What it covers (the tick and
// the dots on its row, the label's box on the rows below) is opaque, so
// drawing it again over the same lines changes nothing.
#include "waterfall/time_marks.h"

#include "waterfall/colour_bar.h"

#include <cstdio>
#include <cstring>

#include "base/utc_text.h"
#include "net/transform_stream.h"
#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "waterfall/axis.h"
#include "waterfall/choices.h"
#include "waterfall/line_times.h"
#include "waterfall/lines.h"
#include "waterfall/readout.h"
#include "waterfall/spectrum_plot.h"
#include "waterfall/view.h"

namespace {

constexpr int64_t SECOND = 1000000000;
constexpr int64_t DAY = 86400 * SECOND;
constexpr int32_t TICK = 6;          // pixels of the tick at the left edge
constexpr int32_t DOT_SPACING = 4;   // one dot in so many pixels across
constexpr uint8_t MARK_COLOUR = 15, GAP_COLOUR = 14, DOT_COLOUR = 7, TEXT_COLOUR = 7;

int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

} // namespace

int64_t mark_interval_ns(double seconds_per_row, int32_t min_rows) {
    static constexpr int32_t seconds[] = {1,   2,   5,   10,   15,   30,   60,    120,
                                          300, 600, 900, 1800, 3600, 7200, 21600, 43200};
    if (!(seconds_per_row > 0.0)) return SECOND;
    for (int32_t s : seconds)
        if (s >= seconds_per_row * min_rows) return s * SECOND;
    return seconds[sizeof seconds / sizeof seconds[0] - 1] * SECOND;
}

Mark mark_for(int64_t previous_ns, int64_t time_ns, int64_t interval_ns) {
    Mark m;
    if (time_ns <= 0 || interval_ns <= 0) return m;
    int64_t k = floor_div(time_ns, interval_ns);
    if (previous_ns == MARK_NO_ROW) {
        m.marked = m.new_day = true;
        m.boundary_ns = k * interval_ns;
        return m;
    }
    int64_t before = floor_div(previous_ns, interval_ns);
    if (k <= before) return m;
    m.marked = true;
    m.boundary_ns = k * interval_ns;
    m.new_day = floor_div(m.boundary_ns, DAY) != floor_div(before * interval_ns, DAY);
    if (time_ns - previous_ns > 3 * interval_ns) m.gap_ns = time_ns - previous_ns;
    return m;
}

void mark_label(int64_t boundary_ns, bool with_date, char out[MARK_TEXT_BYTES]) {
    char text[UTC_TEXT_BYTES];
    utc_clock_text(boundary_ns, with_date, text);
    std::snprintf(out, MARK_TEXT_BYTES, "%s%s", text, with_date ? " UTC" : "");
}

void gap_label(int64_t gap_ns, char out[MARK_TEXT_BYTES]) {
    int64_t s = (gap_ns + SECOND / 2) / SECOND;
    if (s < 60)
        std::snprintf(out, MARK_TEXT_BYTES, "gap %d s", int(s));
    else if (s < 3600)
        std::snprintf(out, MARK_TEXT_BYTES, "gap %d min %d s", int(s / 60), int(s % 60));
    else
        std::snprintf(out, MARK_TEXT_BYTES, "gap %lld h %02d min", static_cast<long long>(s / 3600),
                      int(s % 3600 / 60));
}

int32_t mark_label_rows() { return text_box_height(); }

namespace {

int64_t interval() {
    return mark_interval_ns(double(view.average_length) * ring.seconds_per_transform,
                            3 * text_grid.text_height);
}

// The mark of line d, if it has one.
bool mark_at(int32_t d, int64_t every, Mark* m, ShownLine* line) {
    *line = shown_line(d);
    if (!line->time_ns) return false;
    ShownLine older = shown_line(d + 1);
    int64_t previous = older.time_ns ? older.time_ns : older.before_stream ? MARK_NO_ROW : 0;
    if (previous == 0) return false;
    *m = mark_for(previous, line->time_ns, every);
    if (!m->marked || previous == MARK_NO_ROW) return m->marked;
    // The stream's first line names the multiple before it, which may lie
    // just before the next: a mark whose label would reach that line's
    // gives way to it.
    for (int32_t j = 1; j <= mark_label_rows(); j++) {
        if (!shown_line(d + j).time_ns) break;
        if (shown_line(d + j + 1).before_stream) {
            m->marked = false;
            break;
        }
    }
    return m->marked;
}

int32_t first_line_row() { return view.waterfall_row + 1; }
int32_t last_line_row() { return view.waterfall_bottom - 1; }

// The mark on row y, its parts on rows first .. last.
void draw_mark(int32_t y, const Mark& m, bool with_date, int32_t first, int32_t last) {
    const int32_t x0 = axis.first_pixel_column, x1 = axis.last_pixel_column - 1;
    if (x1 - x0 < TICK) return;
    const uint8_t colour = m.gap_ns ? GAP_COLOUR : MARK_COLOUR;
    if (y >= first && y <= last) {
        qur_hline(x0, y, x0 + TICK - 1, colour);
        for (int32_t x = x0 + TICK + DOT_SPACING - 1; x <= x1; x += DOT_SPACING)
            setpixel(x, y, m.gap_ns ? GAP_COLOUR : DOT_COLOUR);
    }
    char text[2 * MARK_TEXT_BYTES], gap[MARK_TEXT_BYTES];
    mark_label(m.boundary_ns, with_date, text);
    if (m.gap_ns) {
        gap_label(m.gap_ns, gap);
        std::strcat(text, "  ");
        std::strcat(text, gap);
    }
    int32_t right = x0 + int32_t(std::strlen(text)) * text_grid.text_width + 3;
    if (right > x1) right = x1;
    int32_t bottom = last < last_line_row() ? last : last_line_row();
    int32_t top = first > y + 1 ? first : y + 1;
    if (top <= bottom) text_box_rows(x0, right, y + 1, x0 + 2, text, TEXT_COLOUR, top, bottom);
}

// The oldest mark whose label is wholly in the picture; its row, or -1.
int32_t find_first_shown(int64_t every, int32_t* slot) {
    *slot = -1;
    for (int32_t y = last_line_row() - mark_label_rows(); y >= first_line_row(); y--) {
        Mark m;
        ShownLine line;
        if (mark_at(y - view.waterfall_row, every, &m, &line)) {
            *slot = line.newest_slot;
            return y;
        }
    }
    return -1;
}

void draw_marks(int32_t first, int32_t last) {
    const int64_t every = interval();
    const int32_t from = first - mark_label_rows() > first_line_row() ? first - mark_label_rows()
                                                                      : first_line_row();
    const int32_t to = last < last_line_row() ? last : last_line_row();
    for (int32_t y = from; y <= to; y++) {
        Mark m;
        ShownLine line;
        if (mark_at(y - view.waterfall_row, every, &m, &line))
            draw_mark(y, m, m.new_day || line.newest_slot == marks.dated_slot, first, last);
    }
}

} // namespace

void overlay_rows(int32_t first, int32_t last) {
    if (view.frozen) return;
    if (first < view.waterfall_top + 1) first = view.waterfall_top + 1;
    if (last > last_line_row()) last = last_line_row();
    if (first > last) return;
    if (choices.now.time_marks) {
        // A drawing of the whole picture chooses the mark that shows the date anew.
        if (first <= first_line_row() && last >= last_line_row())
            find_first_shown(interval(), &marks.dated_slot);
        draw_marks(first, last);
    }
    colour_bar_rows(first, last);
    readout_band_rows(first, last);
    spectrum_plot_rows(first, last);
}

void overlay_after_scroll(int32_t distance) {
    if (view.frozen) return;
    // The bar went down with the lines: it stands anew where it was.
    colour_bar_after_scroll(distance);
    readout_band_after_scroll(distance);
    // The plot moved down with the lines: put back.
    spectrum_plot_rows(view.waterfall_top + 1, view.waterfall_bottom - 1);
    if (!choices.now.time_marks) return;
    // The oldest mark wholly shown may now reach below the picture: the next
    // one takes the date, and what is left of the old one shows none.
    int32_t slot;
    const int32_t y = find_first_shown(interval(), &slot);
    const int32_t old = marks.dated_slot;
    if (slot == old) return;
    marks.dated_slot = slot;
    const int32_t bottom = last_line_row();
    for (int32_t at = bottom; at >= bottom - mark_label_rows() - distance && at >= first_line_row(); at--)
        if (shown_line(at - view.waterfall_row).newest_slot == old) {
            restore_picture_rows(at + 1, bottom);
            break;
        }
    if (y >= 0) overlay_rows(y + 1, y + mark_label_rows());
}

// Only the new line's own mark is new: what lies over the older lines its
// label covers is drawn already.
void overlay_new_line() {
    if (view.frozen) return;
    const int32_t y = first_line_row();
    if (choices.now.time_marks) {
        const int64_t every = interval();
        Mark m;
        ShownLine line;
        if (mark_at(1, every, &m, &line)) {
            // The first mark to appear is the first shown.
            if (marks.dated_slot < 0) find_first_shown(every, &marks.dated_slot);
            draw_mark(y, m, m.new_day || line.newest_slot == marks.dated_slot, y, y + mark_label_rows());
        }
    }
    colour_bar_rows(y, y);
    readout_band_rows(y, y);
    spectrum_plot_rows(y, y + mark_label_rows());
    spectrum_plot_new_line();
}

void restore_picture_rows(int32_t first, int32_t last) {
    if (view.frozen) return;
    if (first < view.waterfall_top + 1) first = view.waterfall_top + 1;
    if (last > last_line_row()) last = last_line_row();
    for (int32_t y = first; y <= last; y++) {
        if (y < first_line_row())
            fillbox(axis.first_pixel_column, y, axis.waterfall_width - 1, 1, 0);
        else
            draw_waterfall_line(y, shown_line(y - view.waterfall_row).row);
    }
    if (choices.now.time_marks && first <= last) draw_marks(first, last);
    colour_bar_rows(first, last);
    spectrum_plot_rows(first, last);
}
