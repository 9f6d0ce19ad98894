// Bitmap fonts and text on the character grid.
#pragma once
#include <cstdint>

extern const uint8_t font_8x8[160 * 8];
extern const uint8_t font_8x12[160 * 12];
extern const uint8_t font_8x13[160 * 13];

// Window thread at start-up (init_font); read-only afterwards.
struct TextGrid {
    int32_t glyph_zoom = 0, glyph_width = 0, glyph_height = 0, glyph_bytes = 0;
    int32_t cell_hspace = 0, cell_vspace = 0;
    int32_t text_width = 0, text_height = 0;
    int32_t screen_last_column = 0, screen_last_line = 0;
    uint8_t* expanded_font = nullptr; // 256 slots of glyph_bytes
};

extern TextGrid& text_grid;

// nullptr on success, "Out of memory" otherwise. Needs the screen size.
const char* init_font(int32_t font_scale);
void write_text(int32_t column, int32_t line, const char* s);
void pixwrite(int32_t x, int32_t y, const char* s);
void clear_text_lines(int32_t a, int32_t b);
// Text over a picture that is drawn row by row: rows first .. last of a box
// on rows top .. top + text_box_height() - 1 and columns x0 .. x1, a backing
// of colour 0 with the glyphs of s in colour from column text_x, one row
// below the box's top. Glyphs that do not fit before x1 are left out.
void text_box_rows(int32_t x0, int32_t x1, int32_t top, int32_t text_x, const char* s,
                   uint8_t colour, int32_t first, int32_t last);
inline int32_t text_box_height() { return text_grid.glyph_height + 2; }
