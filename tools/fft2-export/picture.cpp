// The picture is drawn with the viewer's own primitives, axis, line drawing
// and font into a frame buffer that holds the scale and one band of lines;
// each band goes to the file as soon as it is drawn, so that a night's
// recording needs no more memory than a minute's.
#include "picture.h"

#include <cerrno>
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
#include "waterfall/colours.h"
#include "waterfall/lines.h"
#include "waterfall/view.h"

enum {
    FONT_SCALE = 2,        // the 8x12 font
    LABEL_CHARS = 19,      // "2024-05-01 21:07:03"
    BANDS_PER_LABEL = 4,   // text lines between two time labels
    BORDER = 15,           // colour of the border and the ticks
    CAPTION_TOP = 3,       // rows above the caption's first line and below its last
};

// Owned by the exporting thread, the only one.
struct Picture {
    std::vector<uint8_t> buffer;
    PngWriter* png = nullptr;
    int32_t band_top = 0;      // frame-buffer row of the band's first line
    int32_t band_rows = 0;     // lines per band, one label each
    int32_t margin = 0;        // columns left of the picture, for the labels
    int32_t in_band = 0;       // lines drawn in the band so far
    int64_t rows_left = 0;
    char last_date[UTC_TEXT_BYTES] = "";
    char last_label[UTC_TEXT_BYTES] = "";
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

static bool emit_band(int* error) {
    bool ok = emit(picture.band_top, picture.in_band, error);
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
    picture.band_rows = BANDS_PER_LABEL * th;
    // The viewer's picture spans its width less two columns on each side.
    int32_t picture_width = s.width + 4;
    int32_t width = (picture.margin + picture_width + 3) & ~3;
    view = View{};
    view.waterfall_top = scale_height(th);
    picture.band_top = view.waterfall_top + 1;
    int32_t height = picture.band_top + picture.band_rows + 1;
    const std::vector<std::string>& caption = s.caption;
    int32_t caption_height = int32_t(caption.size()) * th + 2 * CAPTION_TOP;

    picture.rows_left = s.rows;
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
    update_frequency_axis();  // draws the scale
    qur_hline(axis.first_pixel_column - 1, view.waterfall_top, axis.last_pixel_column, BORDER);
    picture.line.resize(8 + size_t(line_columns()));
    if ((picture.newest_first && !spool_open(s.path, error)) || !emit(0, picture.band_top, error)) {
        picture_abandon();
        return false;
    }
    return true;
}

// A label names a second once: bands within the same second get none.
static void draw_label(int32_t y, int64_t time_ns) {
    char text[UTC_TEXT_BYTES], date[UTC_TEXT_BYTES];
    utc_clock_text(time_ns, true, date);
    if (std::strcmp(date, picture.last_label) == 0) return;
    std::memcpy(picture.last_label, date, sizeof date);
    date[10] = 0;
    // The date with the first label and wherever it changes.
    bool with_date = std::strcmp(date, picture.last_date) != 0;
    std::memcpy(picture.last_date, date, sizeof date);
    utc_clock_text(time_ns, with_date, text);
    int32_t chars = int32_t(std::strlen(text));
    pixwrite(picture.margin - 6 - chars * text_grid.text_width, y, text);
    qur_hline(picture.margin - 5, y, axis.first_pixel_column - 2, BORDER);
}

// The next line of the file at the band's next row: drawn now, or a spooled one.
static bool place_line(int64_t time_ns, const uint8_t* columns, int* error) {
    int32_t y = picture.band_top + picture.in_band;
    if (picture.in_band == 0) {
        fillbox(0, picture.band_top, screen.screen_width, picture.band_rows, 0);
        // A label needs a whole text line below it.
        if (picture.rows_left >= text_grid.text_height) draw_label(y, time_ns);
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
    return picture.newest_first ? spool_line(time_ns, error) : place_line(time_ns, nullptr, error);
}

static bool unspool(int* error) {
    size_t bytes = picture.line.size();
    for (int64_t i = picture.spooled - 1; i >= 0; i--) {
        if (!scratch_read(picture.spool, i * int64_t(bytes), picture.line.data(), bytes)) {
            *error = EIO;
            return false;
        }
        int64_t time_ns;
        std::memcpy(&time_ns, picture.line.data(), 8);
        if (!place_line(time_ns, picture.line.data() + 8, error)) return false;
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
