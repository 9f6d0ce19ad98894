// Text boxes laid over the waterfall: a row at a time, so that a box can be
// drawn again over just the rows of lines drawn anew.
#include <cstring>
#include <vector>

#include "screen/frame_buffer.h"
#include "screen/text.h"

void text_box_rows(int32_t x0, int32_t x1, int32_t top, int32_t text_x, const char* s,
                   uint8_t colour, int32_t first, int32_t last) {
    if (!s || !text_grid.expanded_font) return;
    if (x0 < 0) x0 = 0;
    if (x1 >= screen.screen_width) x1 = screen.screen_width - 1;
    if (x1 < x0) return;
    const int32_t gw = text_grid.glyph_width, gh = text_grid.glyph_height;
    if (first < top) first = top;
    if (last > top + gh + 1) last = top + gh + 1;
    if (first < 0) first = 0;
    if (last > screen.screen_height - 1) last = screen.screen_height - 1;
    // Glyphs that fit whole between text_x and x1.
    size_t count = 0;
    for (size_t n = std::strlen(s); count < n; count++)
        if (text_x + int64_t(count) * text_grid.text_width + gw - 1 > x1) break;
    std::vector<uint8_t> row(size_t(x1 - x0 + 1));
    for (int32_t y = first; y <= last; y++) {
        std::memset(row.data(), 0, row.size());
        int32_t j = y - top - 1;   // glyph row
        if (j >= 0 && j < gh)
            for (size_t i = 0; i < count; i++) {
                unsigned c = static_cast<unsigned char>(s[i]);
                const uint8_t* glyph = text_grid.expanded_font +
                                       size_t(c <= 160 ? c : 1) * size_t(text_grid.glyph_bytes) +
                                       size_t(j) * size_t(gw);
                int32_t gx = text_x + int32_t(i) * text_grid.text_width;
                for (int32_t k = 0; k < gw; k++)
                    if (gx + k >= x0 && glyph[k]) row[size_t(gx + k - x0)] = colour;
            }
        putbox(x0, y, x1 - x0 + 1, 1, row.data());
    }
}
