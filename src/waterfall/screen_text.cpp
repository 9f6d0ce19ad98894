// Which text goes where on the screen, and when.
#include "waterfall/screen_text.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "net/packet.h"
#include "net/receiver.h"
#include "net/transform_stream.h"
#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "store/history.h"
#include "waterfall/axis.h"
#include "waterfall/baseline.h"
#include "waterfall/view.h"


// Decides where the readout, spectrum plot, colour bar and notices go, and writes the status,
// network and start-up texts. The placing functions compute from a ScreenGeometry snapshot, while
// the drawing functions use the shared text grid and screen. Notices come last in the placing:
// they take whatever cells the fixed texts, boxes, readout and plot leave free. screen_text
// remembers the notices and counts last handled, so show_due_texts draws only on a change and a
// moved notice can be erased where it stood. Whatever clears text under the notices must redraw
// them or reset that memory.
static const char awaiting_average_text[] = "Awaiting completed average.";
static const char awaiting_powers_text[] = "Awaiting new powers computed from disk.";
static const char network_error_format[] = "Network error %d";
enum { NETWORK_ERROR_COLUMN = 15, RX_ERROR_LINE = 10, RX_HINT_LINE = 11, FIRST_WAIT_LINE = 4 };

static int32_t longest(int32_t a, int32_t b) { return a > b ? a : b; }
static int32_t least(int32_t a, int32_t b) { return a < b ? a : b; }

// Both ends come to column 39: 15 + 14 + 10 for the network error, and 39 characters for the
// longer waiting text. Notices on the status line therefore start at column 40, with column 39
// left blank.
int32_t first_notice_column() {
    // The count shown is at most 2^31 - 3: ten digits.
    int32_t network_error_end = NETWORK_ERROR_COLUMN + int32_t(sizeof "Network error ") - 1 + 10;
    int32_t waits_end = longest(int32_t(sizeof awaiting_average_text), int32_t(sizeof awaiting_powers_text)) - 1;
    return longest(network_error_end, waits_end) + 1;
}

ScreenGeometry current_screen_geometry() {
    ScreenGeometry g;
    g.screen_width = screen.screen_width;
    g.screen_height = screen.screen_height;
    g.text_width = text_grid.text_width;
    g.text_height = text_grid.text_height;
    g.glyph_height = text_grid.glyph_height;
    g.last_column = text_grid.screen_last_column;
    g.last_line = text_grid.screen_last_line;
    g.waterfall_top = view.waterfall_top;
    g.waterfall_bottom = view.waterfall_bottom;
    // Both picture edges are exclusive: the places below start at picture_left + 1 and end at
    // picture_right - 1.
    g.picture_left = axis.first_pixel_column - 1;
    g.picture_right = axis.last_pixel_column;
    g.box_count = boxes.box_count.load(std::memory_order_relaxed);
    for (int i = 0; i < g.box_count && i < BOX_COUNT; i++) g.boxes[i] = boxes.param_boxes[i];
    return g;
}

// The lowest row the boxes take, or the picture's bottom frame line.
static int32_t boxes_bottom(const ScreenGeometry& g) {
    int32_t bottom = g.waterfall_bottom;
    for (int i = 0; i < g.box_count; i++) bottom = longest(bottom, g.boxes[i].y2);
    return bottom;
}

// Rectangles are half-open, so ones that merely touch do not overlap: x 0 with width 8 is clear of
// x 8. An empty or negative size overlaps nothing.
static bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width &&
           b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

int32_t status_line(const ScreenGeometry& g) { return g.last_line; }

ReadoutPlace readout_place(const ScreenGeometry& g) {
    ReadoutPlace r;
    int32_t th = g.text_height;
    int32_t first = (boxes_bottom(g) + th) / th;   // its top row lies below the boxes
    // Strictly less, because last_line is the status line and the readout must not share it.
    if (first < g.last_line) {
        r.line = first;
        r.band = PixelRect{0, first * th, g.screen_width, th};
        return r;
    }
    r.in_picture = true;
    r.band = PixelRect{g.picture_left + 1, g.waterfall_top + 1, g.picture_right - g.picture_left - 1, th};
    return r;
}

// Below the readout the plot takes all the rows down to the status line, provided there are at
// least PLOT_ROWS. Otherwise, or when the readout itself is in the picture, it goes to the bottom
// of the picture and takes at most half of its height.
PlotPlace spectrum_plot_place(const ScreenGeometry& g) {
    PlotPlace p;
    int32_t x = g.picture_left + 1, width = g.picture_right - g.picture_left - 1;
    ReadoutPlace r = readout_place(g);
    if (!r.in_picture) {
        int32_t top = r.band.y + r.band.height;
        int32_t rows = status_line(g) * g.text_height - top;
        if (rows >= PLOT_ROWS) {
            p.rect = PixelRect{x, top, width, rows};
            return p;
        }
    }
    // Between the frame lines; the newest lines at the top stay in sight.
    int32_t rows = least(PLOT_ROWS, (g.waterfall_bottom - g.waterfall_top - 1) / 2);
    p.in_picture = true;
    p.rect = PixelRect{x, g.waterfall_bottom - rows, width, rows};
    return p;
}

// A strip one character wide inside the right edge of the picture. It is shortened at the top or
// bottom when the readout band or the plot lies in the picture, so the three never cover each
// other there.
PixelRect colour_bar_rect(const ScreenGeometry& g) {
    int32_t top = g.waterfall_top + 1, end = g.waterfall_bottom;
    ReadoutPlace r = readout_place(g);
    if (r.in_picture) top = r.band.y + r.band.height;
    PlotPlace p = spectrum_plot_place(g);
    if (p.in_picture) end = p.rect.y;
    int32_t width = g.text_width;
    return PixelRect{g.picture_right - width, top, width, end - top};
}

// The rows a notice's cells take on line; below the grid only the rows on the screen.
static PixelRect cells(const ScreenGeometry& g, int32_t line, int32_t column, int32_t count) {
    int32_t y = line * g.text_height;
    int32_t height = least(g.text_height, g.screen_height - y);
    return PixelRect{column * g.text_width, y, count * g.text_width, height};
}

// What notices keep clear of besides the grid's fixed texts.
struct Reserved {
    ReadoutPlace readout;
    PlotPlace plot;
};

// True when count cells from column on line take nothing else's place.
static bool cells_free(const ScreenGeometry& g, const Reserved& reserved, int32_t line, int32_t column,
                       int32_t count, const NoticeSpot* placed, int placed_count) {
    if (column < 0 || column + count - 1 > g.last_column) return false;
    // The glyphs must be drawn whole, one row below the top of the cell.
    if (line * g.text_height + 1 + g.glyph_height >= g.screen_height) return false;
    PixelRect c = cells(g, line, column, count);
    // Scale, picture and its bottom frame line.
    if (c.y <= g.waterfall_bottom) return false;
    for (int i = 0; i < g.box_count; i++) {
        // Box corners are inclusive, hence the + 1 on width and height.
        const ParamBox& b = g.boxes[i];
        if (overlap(c, PixelRect{b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1})) return false;
    }
    // The left part of the status line is kept free even while nothing stands there, since a
    // waiting text or network error may be written at any time.
    if (line == status_line(g) && column < first_notice_column()) return false;
    if (!reserved.readout.in_picture && line == reserved.readout.line) return false;
    const PixelRect& plot = reserved.plot.rect;
    // The plot's rows are barred over the full screen width, including the margins beside the
    // plot.
    if (!reserved.plot.in_picture && overlap(c, PixelRect{0, plot.y, g.screen_width, plot.height}))
        return false;
    // One blank between two notices on a line.
    for (int i = 0; i < placed_count; i++) {
        // A notice at column 40 with length 10 covers 40 to 49; the next may start at 51, because
        // 50 must stay blank. The same gap is kept on its left side.
        const NoticeSpot& s = placed[i];
        if (s.length > 0 && s.line == line && column <= s.column + s.length && s.column <= column + count)
            return false;
    }
    return true;
}

// The k-th line a notice may stand on: the last, the one below the grid,
// then upwards from the last.
static int32_t tried_line(int32_t last, int32_t k) { return k == 0 ? last : k == 1 ? last + 1 : last + 1 - k; }

// Places the notices greedily in index order, so an earlier one has first choice and is never
// moved for a later one. Each form is tried on every line before the next form is considered. A
// notice for which no form fits keeps length 0 and is not drawn.
void place_notices(const ScreenGeometry& g, const NoticeForms notices[NOTICE_COUNT],
                   NoticeSpot spots[NOTICE_COUNT]) {
    // Computed once for all notices, as neither place depends on where notices go.
    const Reserved reserved{readout_place(g), spectrum_plot_place(g)};
    const int32_t last = status_line(g);
    for (int i = 0; i < NOTICE_COUNT; i++) {
        spots[i] = NoticeSpot{};
        // Whole on any line before shorter on the last.
        for (int f = 0; f < NOTICE_FORMS && spots[i].length == 0; f++) {
            int32_t length = int32_t(std::strlen(notices[i].form[f]));
            // An empty form ends the list; an inactive notice has an empty first form and so gets
            // no spot.
            if (length == 0) break;
            for (int32_t k = 0; tried_line(last, k) >= 0 && spots[i].length == 0; k++) {
                int32_t line = tried_line(last, k);
                int32_t from = line == last ? first_notice_column() : 0;
                for (int32_t column = from; column + length - 1 <= g.last_column; column++) {
                    // Passing i as the count compares against the notices already placed only;
                    // later spots are not filled in yet.
                    if (cells_free(g, reserved, line, column, length, spots, i)) {
                        spots[i] = NoticeSpot{line, column, length, f};
                        break;
                    }
                }
            }
        }
    }
}

void current_notices(NoticeForms notices[NOTICE_COUNT]) {
    // Conditions that do not hold leave their notice empty, which is how a notice disappears.
    // Clearing the buffers also matters to same_notices, which compares whole buffers, including
    // the bytes after the terminator.
    for (int i = 0; i < NOTICE_COUNT; i++) notices[i] = NoticeForms{};
    int32_t overruns = ring.overruns.load(std::memory_order_relaxed);
    if (overruns > 0) {
        NoticeForms& n = notices[NOTICE_OVERRUN];
        std::snprintf(n.form[0], NOTICE_TEXT, "Overrun %d", overruns);
        std::snprintf(n.form[1], NOTICE_TEXT, "Ovr %d", overruns);
    }
    if (history.write_failures > 0) {
        NoticeForms& n = notices[NOTICE_WRITE_FAILED];
        std::snprintf(n.form[0], NOTICE_TEXT, "Scratch file write failed");
        std::snprintf(n.form[1], NOTICE_TEXT, "Scratch write failed");
        std::snprintf(n.form[2], NOTICE_TEXT, "Write failed");
    }
    if (scratch_reads.failures.load(std::memory_order_relaxed) > 0) {
        NoticeForms& n = notices[NOTICE_READ_FAILED];
        std::snprintf(n.form[0], NOTICE_TEXT, "Scratch file read failed");
        std::snprintf(n.form[1], NOTICE_TEXT, "Scratch read failed");
        std::snprintf(n.form[2], NOTICE_TEXT, "Read failed");
    }
    static_assert(NOTICE_FORMS == 3 && NOTICE_TEXT == 40, "the baseline's notice has three forms of 40");
    baseline_notice(notices[NOTICE_BASELINE].form);
}

// The glyph rows a notice was drawn on (where they are still on the screen).
static void erase_spot(const NoticeSpot& s) {
    // Must match the position used in redraw_notices, one row below the top of the cell.
    int32_t tw = text_grid.text_width, x = s.column * tw, y = s.line * text_grid.text_height + 1;
    // Length 0 means nothing was drawn there. A spot that no longer fits the present screen is
    // skipped.
    if (s.length <= 0 || x < 0 || y < 0 || x + s.length * tw > screen.screen_width ||
        y + text_grid.glyph_height >= screen.screen_height)
        return;
    fillbox(x, y, s.length * tw - 1, text_grid.glyph_height, 0);
}

// Every notice erased where it stood and drawn where it stands now.
static void redraw_notices() {
    NoticeForms notices[NOTICE_COUNT];
    current_notices(notices);
    NoticeSpot spots[NOTICE_COUNT];
    place_notices(current_screen_geometry(), notices, spots);
    // All old spots are erased before any notice is drawn, since one notice may move to where
    // another stood and a later erase would wipe it.
    for (const NoticeSpot& s : screen_text.spots) erase_spot(s);
    for (int i = 0; i < NOTICE_COUNT; i++) {
        const NoticeSpot& s = spots[i];
        if (s.length > 0)
            pixwrite(s.column * text_grid.text_width, s.line * text_grid.text_height + 1, notices[i].form[s.form]);
        // Recorded even if no room was found, so show_due_texts does not try again on each call;
        // the next change or clear_status_line does.
        screen_text.spots[i] = s;
        screen_text.drawn[i] = notices[i];
    }
}

void show_listening() {
    char line[96];
    write_text(0, 1, "Listening to network for FFT2 input");
    std::snprintf(line, sizeof line, "Group [%s]  port [%d] ", receiver.multicast_group, receiver.port);
    write_text(0, 2, line);
}

void show_first_wait_error() {
    char line[96];
    std::snprintf(line, sizeof line, "NET RX ERROR %d    received %d expected %d", receiver.bad_datagrams,
                  receiver.last_bad_length, static_cast<int>(FFT2_PACKET_BYTES));
    // A shorter number must not leave digits of the last one behind.
    clear_text_lines(FIRST_WAIT_LINE, FIRST_WAIT_LINE);
    write_text(1, FIRST_WAIT_LINE, line);
}

void show_stream_source() {
    char line[96];
    const uint8_t* a = receiver.sender_address;
    std::snprintf(line, sizeof line, "received FFT2 data from  %d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    clear_screen();
    write_text(0, 0, line);
    // Datagrams of a wrong size counted so far are taken as shown, so they do not raise an error
    // on the fresh screen.
    screen_text.wrong_sizes_shown = receiver.wrong_size_datagrams.load(std::memory_order_acquire);
    for (int i = 0; i < NOTICE_COUNT; i++) {
        // The cleared screen holds no notices. With the memory emptied, show_due_texts sees any
        // active notice as changed and draws it again.
        screen_text.spots[i] = NoticeSpot{};
        screen_text.drawn[i] = NoticeForms{};
    }
}

void show_awaiting_average() { write_text(0, text_grid.screen_last_line, awaiting_average_text); }

void show_awaiting_powers() { write_text(0, text_grid.screen_last_line, awaiting_powers_text); }

// Clearing takes the whole line, including notices standing to the right of the waiting text, so
// these are drawn again at once.
void clear_status_line() {
    clear_text_lines(text_grid.screen_last_line, text_grid.screen_last_line);
    redraw_notices();
}

static bool same_notices(const NoticeForms a[NOTICE_COUNT], const NoticeForms b[NOTICE_COUNT]) {
    // Compares bytes, not strings, and so relies on current_notices clearing the buffers first.
    return std::memcmp(a, b, sizeof(NoticeForms) * NOTICE_COUNT) == 0;
}

void show_due_texts() {
    char line[64];
    // The first two discontinuities are the start of any stream: not shown.
    int32_t errors = ring.network_errors.load(std::memory_order_relaxed);
    if (errors != screen_text.errors_shown) {
        // Remembered even when nothing is shown: a count of 2 draws nothing, and 3 then appears as
        // "Network error 1".
        screen_text.errors_shown = errors;
        if (errors > 2) {
            std::snprintf(line, sizeof line, network_error_format, errors - 2);
            write_text(NETWORK_ERROR_COLUMN, text_grid.screen_last_line, line);
        }
    }
    // The acquire load keeps the relaxed read of the length below from moving ahead of the count.
    int32_t wrong = receiver.wrong_size_datagrams.load(std::memory_order_acquire);
    if (wrong != screen_text.wrong_sizes_shown) {
        screen_text.wrong_sizes_shown = wrong;
        std::snprintf(line, sizeof line, "NET RX ERROR. Received %d  Expected %d",
                      receiver.last_wrong_length.load(std::memory_order_relaxed),
                      static_cast<int>(FFT2_PACKET_BYTES));
        // A shorter number must not leave digits of the last one behind.
        clear_text_lines(RX_ERROR_LINE, RX_ERROR_LINE);
        write_text(0, RX_ERROR_LINE, line);
        write_text(0, RX_HINT_LINE, "Incompatible Qurlan version?");
    }
    NoticeForms notices[NOTICE_COUNT];
    current_notices(notices);
    int32_t write_failures = history.write_failures;
    int32_t read_failures = scratch_reads.failures.load(std::memory_order_relaxed);
    // The failure texts carry no number, so a further failure leaves them equal; comparing the
    // counts makes it redraw the notices all the same.
    bool failing = write_failures != screen_text.write_failures_shown ||
                   read_failures != screen_text.read_failures_shown;
    if (failing || !same_notices(notices, screen_text.drawn)) redraw_notices();
    screen_text.write_failures_shown = write_failures;
    screen_text.read_failures_shown = read_failures;
}

