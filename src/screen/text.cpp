// Bitmap fonts expanded to palette-index glyph blocks, and text on the grid.
#include "screen/text.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "screen/frame_buffer.h"

// raw has raw_height bytes per glyph, one for each row of 8 pixels. zoom enlarges the glyph both
// ways; hspace and vspace widen the cell around it and are not zoomed.
struct FontSetting {
    const uint8_t* raw;
    int32_t raw_height, zoom, hspace, vspace;
};

// By font scale 1..5.
static const FontSetting font_settings[5] = {
    {font_8x8, 8, 1, 0, 2},
    {font_8x12, 12, 1, 0, 2},
    {font_8x13, 13, 1, 1, 2},
    {font_8x8, 8, 2, 0, 4},
    {font_8x12, 12, 2, 0, 2},
};

enum { GLYPH_COLOUR = 7, RAW_GLYPHS = 160, SLOTS = 256 };

// May be called again: the old font is freed first. If memory runs out expanded_font stays null,
// and the text functions then draw nothing.
const char* init_font(int32_t font_scale) {
    std::free(text_grid.expanded_font);
    text_grid.expanded_font = nullptr;

    // A scale outside 1..5 gets the settings of scale 5: glyphs of 16 x 24 in cells of 16 x 26.
    const FontSetting& f = font_settings[(font_scale >= 1 && font_scale <= 5 ? font_scale : 5) - 1];
    int32_t zoom = f.zoom;
    int32_t glyph_width = 8 * zoom, glyph_height = f.raw_height * zoom;
    int32_t glyph_bytes = glyph_width * glyph_height;

    // calloc leaves slots 160..255 blank.
    uint8_t* font = static_cast<uint8_t*>(std::calloc(SLOTS, size_t(glyph_bytes)));
    if (!font) return "Out of memory";

    for (int32_t g = 0; g < RAW_GLYPHS; g++) {
        uint8_t* slot = font + g * glyph_bytes;
        for (int32_t j = 0; j < f.raw_height; j++) {
            uint8_t bits = f.raw[g * f.raw_height + j];
            for (int32_t k = 0; k < 8; k++) {
                // The top bit is the leftmost pixel; clear bits keep the 0 from calloc. At zoom 2,
                // bit k = 3 of row j = 1 fills columns 6 and 7 of rows 2 and 3.
                if (!(bits & (0x80 >> k))) continue;
                for (int32_t a = 0; a < zoom; a++)
                    std::memset(slot + (zoom * j + a) * glyph_width + zoom * k, GLYPH_COLOUR, size_t(zoom));
            }
        }
    }

    text_grid.expanded_font = font;
    text_grid.glyph_zoom = zoom;
    text_grid.glyph_width = glyph_width;
    text_grid.glyph_height = glyph_height;
    text_grid.glyph_bytes = glyph_bytes;
    text_grid.cell_hspace = f.hspace;
    text_grid.cell_vspace = f.vspace;
    text_grid.text_width = glyph_width + f.hspace;
    text_grid.text_height = glyph_height + f.vspace;
    text_grid.screen_last_column = screen.screen_width / text_grid.text_width - 1;
    text_grid.screen_last_line = (screen.screen_height - 1) / text_grid.text_height - 1;
    return nullptr;
}

// Draws at most count characters of s; stops at the right edge.
static void pixwrite_count(int32_t x, int32_t y, const char* s, size_t count) {
    if (!s || !text_grid.expanded_font) return;
    // Text that would not fit in height is dropped here without a word, before putbox could treat
    // it as a fatal error.
    if (x < 0 || y < 0 || int64_t(y) + text_grid.text_height - text_grid.cell_vspace >= screen.screen_height) return;
    int64_t px = x;
    for (size_t n = 0; n < count && s[n]; n++) {
        unsigned c = static_cast<unsigned char>(s[n]);
        // Codes above 160 show glyph 1; 160 itself is a blank slot.
        unsigned slot = c <= 160 ? c : 1;
        // The whole cell has to fit, its gap included, not just the glyph.
        if (px + text_grid.text_width > screen.screen_width) return;
        putbox(int32_t(px), y, text_grid.glyph_width, text_grid.glyph_height,
               text_grid.expanded_font + size_t(slot) * size_t(text_grid.glyph_bytes));
        px += text_grid.text_width;
    }
}

void pixwrite(int32_t x, int32_t y, const char* s) {
    pixwrite_count(x, y, s, SIZE_MAX);
}

void write_text(int32_t column, int32_t line, const char* s) {
    if (!s || column < 0 || line < 0 || line > text_grid.screen_last_line) return;
    int64_t n = int64_t(std::strlen(s));
    // With last column 79, nine characters from column 70 end at 78 and are drawn one row down in
    // the cell. Ten would reach 79, so they take the other path, where keep is 10.
    if (column + n <= text_grid.screen_last_column) {
        pixwrite_count(column * text_grid.text_width, line * text_grid.text_height + 1, s, SIZE_MAX);
        return;
    }
    // A text that reaches the last column is cut there and sits at the top of its cell.
    int64_t keep = int64_t(text_grid.screen_last_column) - column + 1;
    if (keep <= 0) return;
    pixwrite_count(column * text_grid.text_width, line * text_grid.text_height, s, size_t(keep));
}

// Lines far off the screen still reach fillbox, which reports them.
static int32_t clamp32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

void clear_text_lines(int32_t a, int32_t b) {
    int64_t first = a < b ? a : b, last = a < b ? b : a;
    // fillbox fills one column more than its width, hence screen_width - 1 for full rows. The
    // lines may come in either order: with cells 10 high, 3 and 2 clear rows 20 to 39.
    fillbox(0, clamp32(first * text_grid.text_height), screen.screen_width - 1,
            clamp32((last - first + 1) * text_grid.text_height), 0);
}
