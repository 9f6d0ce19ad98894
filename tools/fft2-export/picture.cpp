// The picture is drawn with the viewer's own primitives, axis, line drawing
// and font into a frame buffer that holds the scale and one band of lines;
// each band goes to the file as soon as it is drawn, so that a night's
// recording needs no more memory than a minute's.
#include "picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/utc_text.h"
#include "net/receiver.h"
#include "net/transform_stream.h"
#include "platform/files.h"
#include "platform/scratch_file.h"
#include "screen/frame_buffer.h"
#include "screen/png_image.h"
#include "screen/text.h"
#include "waterfall/axis.h"
#include "waterfall/choices.h"
#include "waterfall/colours.h"
#include "waterfall/lines.h"
#include "waterfall/time_marks.h"
#include "waterfall/view.h"

enum {
    FONT_SCALE = 2,        // the 8x12 font
    LABEL_CHARS = 27,      // "2024-05-01 21:07:03.123 UTC"
    BAND_LINES = 4,        // text lines of rows drawn before they go to the file
    CARRY_LINES = 2,       // a label and a gap's length below the rows of a band
    BORDER = 15,           // colour of the border and the ticks
    CAPTION_TOP = 3,       // rows above the caption's first line and below its last
};

// Owned by the exporting thread, the only one.
struct Picture {
    std::vector<uint8_t> buffer;
    PngWriter* png = nullptr;
    int32_t band_top = 0;      // frame-buffer row of the band's first line
    int32_t band_rows = 0;     // lines per band
    int32_t carry_rows = 0;    // rows below the band that labels reach into
    int32_t margin = 0;        // columns left of the picture, for the labels
    int32_t in_band = 0;       // lines drawn in the band so far
    int64_t rows_left = 0;
    int64_t total_rows = 0;
    int64_t interval_ns = 0;   // of the labels
    int64_t previous_ns = MARK_NO_ROW;   // oldest first: the time of the row before
    int64_t last_label = -1000000;       // the row of the last label drawn
    // Newest first: the lines wait in a file beside the output, each its
    // time and the columns of the waterfall and its borders, until the
    // last is known; memory stays as small as oldest first.
    bool newest_first = false;
    int spool = -1;
    std::string spool_name;
    int64_t spooled = 0;
    std::vector<uint8_t> line;   // a spooled line: time, then the columns
};

static Picture picture;

static const uint8_t* row_of(int32_t y) {
    return screen.frame_buffer + size_t(screen.screen_height - y) * size_t(screen.screen_width);
}

static bool emit(int32_t y0, int32_t count, int* error) {
    for (int32_t y = y0; y < y0 + count; y++)
        if (!png_row(picture.png, row_of(y), error)) return false;
    return true;
}

static uint8_t* row_at(int32_t y) {
    return screen.frame_buffer + size_t(screen.screen_height - y) * size_t(screen.screen_width);
}

// The band's rows go to the file; what labels drew below them becomes the
// top of the next band, the rest of it black.
static bool emit_band(int* error) {
    bool ok = emit(picture.band_top, picture.in_band, error);
    const size_t width = size_t(screen.screen_width);
    for (int32_t j = 0; j < picture.carry_rows; j++)
        std::memcpy(row_at(picture.band_top + j), row_at(picture.band_top + picture.in_band + j), width);
    for (int32_t y = picture.band_top + picture.carry_rows;
         y < picture.band_top + picture.band_rows + picture.carry_rows; y++)
        std::memset(row_at(y), 0, width);
    picture.in_band = 0;
    return ok;
}

// The caption in a frame buffer of its own, sent before the scale.
static bool emit_caption(const std::vector<std::string>& caption, int32_t width, int32_t height,
                         int* error) {
    std::vector<uint8_t> buffer(size_t(width) * size_t(height + 1), 0);
    screen_attach(buffer.data(), width, height);
    if (init_font(FONT_SCALE)) {
        *error = ENOMEM;
        return false;
    }
    // A line longer than the picture is cut at its edge; the text chunks hold it all.
    for (size_t i = 0; i < caption.size(); i++)
        pixwrite(4, int32_t(i) * text_grid.text_height + CAPTION_TOP, caption[i].c_str());
    return emit(0, height, error);
}

static bool spool_open(const char* path, int* error) {
    // A name nobody has: the spool never replaces a file.
    for (int k = 1; k < 1000; k++) {
        std::string name = std::string(path) + ".lines-" + std::to_string(k);
        if (file_exists(name.c_str())) continue;
        int file = scratch_open(name.c_str());
        if (file >= 0) {
            picture.spool = file;
            picture.spool_name = name;
            return true;
        }
        if (file != SCRATCH_IN_USE) break;
    }
    *error = EIO;
    return false;
}

static void spool_close() {
    if (picture.spool < 0) return;
    scratch_remove_if_held(picture.spool_name.c_str(), picture.spool);
    scratch_close(picture.spool);
    picture.spool = -1;
}

static int32_t line_columns() { return axis.last_pixel_column - axis.first_pixel_column + 2; }

bool picture_begin(const PictureSettings& s, int* error) {
    picture = Picture{};
    int32_t n = ring.fft2_size;
    // The font's metrics size the frame buffer; once it is attached the
    // font is set up again for the grid that depends on its size.
    if (init_font(FONT_SCALE)) {
        *error = ENOMEM;
        return false;
    }
    int32_t th = text_grid.text_height, tw = text_grid.text_width;
    picture.newest_first = s.newest_first;
    picture.margin = LABEL_CHARS * tw + 8;
    picture.band_rows = BAND_LINES * th;
    picture.carry_rows = CARRY_LINES * th;
    picture.interval_ns = mark_interval_ns(s.seconds_per_row, 3 * th);
    // The viewer's picture spans its width less two columns on each side.
    int32_t picture_width = s.width + 4;
    int32_t width = (picture.margin + picture_width + 3) & ~3;
    view = View{};
    view.waterfall_top = scale_height(th);
    picture.band_top = view.waterfall_top + 1;
    int32_t height = picture.band_top + picture.band_rows + picture.carry_rows + 1;
    const std::vector<std::string>& caption = s.caption;
    int32_t caption_height = int32_t(caption.size()) * th + 2 * CAPTION_TOP;

    // The palette the file is written in: the map's.
    colour_map_palette(s.colour_map, screen.palette);
    picture.rows_left = s.rows;
    picture.total_rows = s.rows;
    int32_t total = caption_height + view.waterfall_top + 1 + int32_t(s.rows) + 1;
    picture.png = png_begin(s.path, s.overwrite, width, total, error, s.texts);
    if (!picture.png) return false;
    if (!emit_caption(caption, width, caption_height, error)) {
        picture_abandon();
        return false;
    }

    picture.buffer.assign(size_t(width) * size_t(height + 1), 0);
    screen_attach(picture.buffer.data(), width, height);
    if (init_font(FONT_SCALE)) {
        *error = ENOMEM;
        return false;
    }

    axis = Axis{};
    axis.picture_left = picture.margin;
    axis.picture_width = picture_width;
    init_zoom(s.width, n);
    receiver.centre_frequency.store(s.centre);
    axis.X0 = s.centre;
    colours.colour_ref = s.ref;
    colours.colour_gain = s.gain;
    colours.db_colour = s.db_colour;
    colours.db_ref = s.db_ref;
    colours.db_span = s.db_span;
    colours.colour_map = s.colour_map;
    view.average_length = s.average;
    choices.now.absolute_scale = s.frequency_offset_given;
    choices.now.frequency_offset = s.frequency_offset_given ? s.frequency_offset : 0.0;
    update_frequency_axis();  // draws the scale
    qur_hline(axis.first_pixel_column - 1, view.waterfall_top, axis.last_pixel_column, BORDER);
    picture.line.resize(8 + size_t(line_columns()));
    if ((picture.newest_first && !spool_open(s.path, error)) || !emit(0, picture.band_top, error)) {
        picture_abandon();
        return false;
    }
    return true;
}

// The label of the row at y, right-aligned in the margin with a tick to the
// picture, its glyphs from the row down; a gap's length on the line below.
// The top row's names its own time, to the millisecond, with the date: the
// picture begins there, whichever way time runs. The others name the
// multiple the row is the first at or after, the date with a new day.
static void draw_label(int32_t y, const Mark& m, bool top_row, int64_t time_ns) {
    char text[MARK_TEXT_BYTES];
    if (top_row) {
        char clock[UTC_TEXT_BYTES];
        utc_clock_text(time_ns, true, clock);
        std::snprintf(text, sizeof text, "%s.%03d UTC", clock,
                      int((time_ns % 1000000000 + 1000000000) % 1000000000 / 1000000));
    } else {
        mark_label(m.boundary_ns, m.new_day, text);
    }
    int32_t chars = int32_t(std::strlen(text));
    pixwrite(picture.margin - 6 - chars * text_grid.text_width, y, text);
    qur_hline(picture.margin - 5, y, axis.first_pixel_column - 2, BORDER);
    if (m.gap_ns && picture.rows_left >= 2 * text_grid.text_height) {
        gap_label(m.gap_ns, text);
        chars = int32_t(std::strlen(text));
        pixwrite(picture.margin - 6 - chars * text_grid.text_width, y + text_grid.text_height, text);
    }
}

// The next line of the file at the band's next row: drawn now, or a spooled one.
// older_ns: the time of the line before it in time (MARK_NO_ROW: none), of
// which the label's multiple is told apart.
static bool place_line(int64_t time_ns, int64_t older_ns, const uint8_t* columns, int* error) {
    int32_t y = picture.band_top + picture.in_band;
    // A label needs a whole text line of rows below it, and one clear of the
    // label before (the oldest row's may lie just before a multiple).
    Mark m = mark_for(older_ns, time_ns, picture.interval_ns);
    const int64_t row = picture.total_rows - picture.rows_left;
    if ((m.marked || row == 0) && picture.rows_left >= text_grid.text_height &&
        row - picture.last_label >= text_grid.text_height) {
        draw_label(y, m, row == 0, time_ns);
        picture.last_label = row;
    }
    if (columns) {
        std::memcpy(screen.frame_buffer + size_t(screen.screen_height - y) * size_t(screen.screen_width) +
                        size_t(axis.first_pixel_column - 1),
                    columns, size_t(line_columns()));
    } else {
        draw_waterfall_line(y, 0);
        setpixel(axis.first_pixel_column - 1, y, BORDER);
        setpixel(axis.last_pixel_column, y, BORDER);
    }
    picture.in_band++;
    picture.rows_left--;
    if (picture.in_band == picture.band_rows) return emit_band(error);
    return true;
}

// Drawn on the band's first row, which the first placed line clears.
static bool spool_line(int64_t time_ns, int* error) {
    int32_t y = picture.band_top;
    draw_waterfall_line(y, 0);
    setpixel(axis.first_pixel_column - 1, y, BORDER);
    setpixel(axis.last_pixel_column, y, BORDER);
    std::memcpy(picture.line.data(), &time_ns, 8);
    std::memcpy(picture.line.data() + 8,
                row_of(y) + size_t(axis.first_pixel_column - 1), size_t(line_columns()));
    size_t bytes = picture.line.size();
    if (!scratch_write(picture.spool, picture.spooled * int64_t(bytes), picture.line.data(), bytes)) {
        *error = ENOSPC;
        return false;
    }
    picture.spooled++;
    return true;
}

bool picture_row(int64_t time_ns, int* error) {
    if (picture.newest_first) return spool_line(time_ns, error);
    int64_t older = picture.previous_ns;
    picture.previous_ns = time_ns;
    return place_line(time_ns, older, nullptr, error);
}

static bool unspool(int* error) {
    size_t bytes = picture.line.size();
    for (int64_t i = picture.spooled - 1; i >= 0; i--) {
        // The line below is the one before in time: its time too.
        int64_t time_ns, older = MARK_NO_ROW;
        if (!scratch_read(picture.spool, i * int64_t(bytes), picture.line.data(), bytes) ||
            (i > 0 && !scratch_read(picture.spool, (i - 1) * int64_t(bytes), &older, 8))) {
            *error = EIO;
            return false;
        }
        std::memcpy(&time_ns, picture.line.data(), 8);
        if (!place_line(time_ns, older, picture.line.data() + 8, error)) return false;
    }
    spool_close();
    return true;
}

bool picture_end(int* error) {
    bool ok = !picture.newest_first || unspool(error);
    ok = ok && emit_band(error);
    if (ok) {
        int32_t y = picture.band_top;
        fillbox(0, y, screen.screen_width, 1, 0);
        qur_hline(axis.first_pixel_column - 1, y, axis.last_pixel_column, BORDER);
        ok = emit(y, 1, error);
    }
    if (!ok) {
        picture_abandon();
        return false;
    }
    PngWriter* png = picture.png;
    picture.png = nullptr;
    return png_end(png, error);
}

void picture_abandon() {
    spool_close();
    if (picture.png) png_abandon(picture.png);
    picture.png = nullptr;
}
