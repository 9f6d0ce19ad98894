// Raw fonts, their expansion, and text on the grid and at pixel positions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "support/test_support.h"
#include "viewer/viewer.h"

namespace {

struct RawFont { const uint8_t* rows; int height; };
const RawFont raw_8x8{font_8x8, 8}, raw_8x12{font_8x12, 12}, raw_8x13{font_8x13, 13};

std::vector<uint8_t> glyph_rows(const RawFont& f, int code) {
    return std::vector<uint8_t>(f.rows + code * f.height, f.rows + (code + 1) * f.height);
}

bool blank(const RawFont& f, int code) {
    for (uint8_t r : glyph_rows(f, code))
        if (r) return false;
    return true;
}

void fill_screen(uint8_t colour) {
    std::memset(screen.frame_buffer, colour, size_t(screen.screen_total_pixels));
}

// The glyph of code drawn with its top-left corner at (x, y), in the
// current font: every pixel 7 where the raw bit is set, else 0.
void expect_glyph_at(const RawFont& f, int code, int x, int y) {
    int zoom = text_grid.glyph_zoom;
    for (int j = 0; j < f.height * zoom; j++)
        for (int k = 0; k < 8 * zoom; k++) {
            bool set = f.rows[code * f.height + j / zoom] & (0x80 >> (k / zoom));
            ASSERT_EQ(pixel_at(x + k, y + j), set ? 7 : 0)
                << "code " << code << " pixel " << k << "," << j;
        }
}

// Topmost and lowest rows, and rightmost column, holding a non-zero pixel.
struct Extent { int top = -1, bottom = -1, right = -1, count = 0; };
Extent extent() {
    Extent e;
    for (int y = 0; y <= screen.screen_height; y++)
        for (int x = 0; x < screen.screen_width; x++)
            if (pixel_at(x, y)) {
                if (e.top < 0) e.top = y;
                e.bottom = y;
                if (x > e.right) e.right = x;
                e.count++;
            }
    return e;
}

struct Text : ::testing::Test {
    void SetUp() override {
        fresh_viewer();
        headless_reset();
    }
    void TearDown() override {
        // Text never reports a fatal error.
        EXPECT_EQ(process.closing_message.load(), nullptr);
    }
};

TEST_F(Text, FontSettingsPerScale) {
    struct Case { int scale, zoom, gw, gh, hspace, vspace, tw, th, last_column, last_line; };
    // On an 800 x 600 screen.
    const Case cases[] = {
        {1, 1, 8, 8, 0, 2, 8, 10, 99, 58},
        {2, 1, 8, 12, 0, 2, 8, 14, 99, 41},
        {3, 1, 8, 13, 1, 2, 9, 15, 87, 38},
        {4, 2, 16, 16, 0, 4, 16, 20, 49, 28},
        {5, 2, 16, 24, 0, 2, 16, 26, 49, 22},
        {0, 2, 16, 24, 0, 2, 16, 26, 49, 22},  // anything else reads as 5
        {9, 2, 16, 24, 0, 2, 16, 26, 49, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        test_screen(800, 600, 1);
        ASSERT_EQ(init_font(c.scale), nullptr);
        EXPECT_EQ(text_grid.glyph_zoom, c.zoom);
        EXPECT_EQ(text_grid.glyph_width, c.gw);
        EXPECT_EQ(text_grid.glyph_height, c.gh);
        EXPECT_EQ(text_grid.glyph_bytes, c.gw * c.gh);
        EXPECT_EQ(text_grid.cell_hspace, c.hspace);
        EXPECT_EQ(text_grid.cell_vspace, c.vspace);
        EXPECT_EQ(text_grid.text_width, c.tw);
        EXPECT_EQ(text_grid.text_height, c.th);
        EXPECT_EQ(text_grid.screen_last_column, c.last_column);
        EXPECT_EQ(text_grid.screen_last_line, c.last_line);
    }
}

TEST(RawFonts, TellingRows) {
    using R = std::vector<uint8_t>;
    EXPECT_EQ(glyph_rows(raw_8x8, 'A'), (R{0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00}));
    EXPECT_EQ(glyph_rows(raw_8x12, 'A'),
              (R{0x78, 0xCC, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0xCC, 0xCC, 0x00, 0x00, 0x00}));
    EXPECT_EQ(glyph_rows(raw_8x13, 'A'),
              (R{0x00, 0x18, 0x18, 0x3C, 0x24, 0x66, 0x6E, 0x7A, 0xE3, 0xC3, 0xC3, 0x00, 0x00}));
    EXPECT_EQ(glyph_rows(raw_8x8, 1), (R{0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x81, 0x7E, 0x00}));
    EXPECT_EQ(glyph_rows(raw_8x12, 1), R(12, 0xFF));
    EXPECT_FALSE(blank(raw_8x13, 1));
}

TEST(RawFonts, Coverage) {
    for (int code = 0; code < 160; code++) {
        SCOPED_TRACE(code);
        bool empty_slot = code == 0 || code == 32;
        EXPECT_EQ(blank(raw_8x8, code), empty_slot);
        EXPECT_EQ(blank(raw_8x13, code), empty_slot);
        bool in_8x12 = code == 1 || (code >= 24 && code <= 27) || code == 30 || code == 31 ||
                       (code >= 33 && code <= 125 && code != 96);
        EXPECT_EQ(blank(raw_8x12, code), !in_8x12);
    }
}

TEST_F(Text, ExpandedSlots) {
    test_screen(200, 100, 1);
    const uint8_t* slot_a = text_grid.expanded_font + 'A' * text_grid.glyph_bytes;
    for (int j = 0; j < 8; j++)
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(slot_a[j * 8 + k], (font_8x8['A' * 8 + j] & (0x80 >> k)) ? 7 : 0);
    for (int i = 160 * text_grid.glyph_bytes; i < 256 * text_grid.glyph_bytes; i++)
        ASSERT_EQ(text_grid.expanded_font[i], 0) << i;
}

TEST_F(Text, ZoomTwoDrawsBlocks) {
    test_screen(200, 100, 4);
    pixwrite(0, 0, "A");
    expect_glyph_at(raw_8x8, 'A', 0, 0);
    // Raw row 1 of A is 3C: columns 2..5, so pixels 4..11 of rows 2 and 3.
    EXPECT_EQ(pixel_at(4, 2), 7);
    EXPECT_EQ(pixel_at(11, 3), 7);
    EXPECT_EQ(pixel_at(3, 2), 0);
    EXPECT_EQ(pixel_at(12, 3), 0);
}

TEST_F(Text, CodesAbove160DrawGlyphOne) {
    struct Case { int scale; RawFont font; };
    for (const Case& c : {Case{1, raw_8x8}, Case{2, raw_8x12}, Case{3, raw_8x13}, Case{5, raw_8x12}}) {
        SCOPED_TRACE(c.scale);
        test_screen(200, 100, c.scale);
        fill_screen(5);
        const char codes[] = {char(200), char(160), char(159), 0};
        pixwrite(0, 0, codes);
        expect_glyph_at(c.font, 1, 0, 0);
        // 160 is a blank slot; 159 is its own glyph.
        int blank_x = text_grid.text_width, own_x = 2 * text_grid.text_width;
        for (int j = 0; j < text_grid.glyph_height; j++)
            for (int k = 0; k < text_grid.glyph_width; k++)
                ASSERT_EQ(pixel_at(blank_x + k, j), 0);
        if (c.font.rows != font_8x12) expect_glyph_at(c.font, 159, own_x, 0);
    }
    test_screen(200, 100, 2);
    pixwrite(0, 0, "\xC8");
    EXPECT_EQ(extent().count, 8 * 12);  // the solid block
}

TEST_F(Text, GlyphOnlyWritesItsRectangle) {
    test_screen(200, 100, 3);  // 8x13 glyphs in 9x15 cells
    fill_screen(5);
    pixwrite(0, 3, "AA");
    expect_glyph_at(raw_8x13, 'A', 0, 3);
    expect_glyph_at(raw_8x13, 'A', 9, 3);
    for (int j = 3; j < 16; j++) EXPECT_EQ(pixel_at(8, j), 5) << "spacing column, row " << j;
    EXPECT_EQ(pixel_at(0, 2), 5);
    EXPECT_EQ(pixel_at(0, 16), 5);
}

TEST_F(Text, PixwriteLimits) {
    test_screen(100, 60, 1);  // 8x10 cells; glyphs 8 high
    struct Case { int x, y; const char* s; int glyphs; };
    const Case cases[] = {
        {0, 0, "", 0},
        {-1, 0, "A", 0},
        {0, -1, "A", 0},
        {0, 51, "A", 1},     // last row of the glyph is 58, one above the last shown row
        {0, 52, "A", 0},     // would touch row 59
        {93, 0, "A", 0},     // first cell ends past the right edge
        {92, 0, "AB", 1},    // the cell 92..99 ends at the edge
        {4, 0, "AAAAAAAAAAAAAAAA", 12},  // cells up to 92..99, then stop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixwrite(" << c.x << ", " << c.y << ", \"" << c.s << "\")");
        test_screen(100, 60, 1);
        pixwrite(c.x, c.y, c.s);
        // A of the 8x8 font has 28 set pixels.
        EXPECT_EQ(extent().count, 28 * c.glyphs);
    }
    test_screen(100, 60, 1);
    pixwrite(4, 0, "AAAAAAAAAAAAAAAA");
    expect_glyph_at(raw_8x8, 'A', 92, 0);
}

TEST_F(Text, WriteTextCutAndShiftAtLastColumn) {
    struct Case { int length; int glyphs; int y_shift; };
    // Font scale 1 on 800 pixels: the last column is 99.
    const Case cases[] = {
        {99, 99, 1},    // ends before the last column: one pixel down
        {100, 100, 0},  // reaches it: drawn whole at the top of the cell
        {101, 100, 0},  // past it: cut to 100 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        test_screen(800, 100, 1);
        ASSERT_EQ(text_grid.screen_last_column, 99);
        std::string s(size_t(c.length), 'A');
        write_text(0, 3, s.c_str());
        Extent e = extent();
        EXPECT_EQ(e.count, 28 * c.glyphs);
        EXPECT_EQ(e.top, 3 * 10 + c.y_shift);
        expect_glyph_at(raw_8x8, 'A', (c.glyphs - 1) * 8, 3 * 10 + c.y_shift);
    }
}

TEST_F(Text, WriteTextOutsideGrid) {
    test_screen(800, 100, 1);  // lines 0..8, columns 0..99
    ASSERT_EQ(text_grid.screen_last_line, 8);
    struct Case { int column, line; int top; };  // top -1: nothing drawn
    const Case cases[] = {
        {99, 2, 20},     // the last column: top of its cell
        {98, 2, 21},
        {100, 2, -1},
        {0, 9, -1},
        {0, 8, 81},
        {-1, 0, -1},
        {0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << "," << c.line);
        test_screen(800, 100, 1);
        write_text(c.column, c.line, "A");
        Extent e = extent();
        EXPECT_EQ(e.top, c.top);
        if (c.top >= 0) expect_glyph_at(raw_8x8, 'A', c.column * 8, c.top);
    }
    test_screen(800, 100, 1);
    write_text(0, 0, "");
    EXPECT_EQ(extent().count, 0);
}

TEST_F(Text, ClearTextLinesEitherOrder) {
    test_screen(120, 100, 2);  // 14-pixel lines
    fill_screen(5);
    clear_text_lines(5, 3);
    std::vector<uint8_t> a(screen.frame_buffer, screen.frame_buffer + screen.screen_total_pixels);
    for (int y = 0; y <= 100; y++) {
        bool cleared = y >= 3 * 14 && y < 6 * 14;
        for (int x = 0; x < 120; x++) ASSERT_EQ(pixel_at(x, y), cleared ? 0 : 5) << x << "," << y;
    }
    fill_screen(5);
    clear_text_lines(3, 5);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), screen.frame_buffer));
}

TEST_F(Text, TextLeavesRefreshToTheCaller) {
    test_screen(200, 100, 1);
    write_text(1, 1, "dulmo");
    pixwrite(0, 50, "x");
    RepaintRequest r[4];
    EXPECT_EQ(headless_take_repaints(r, 4), 0);
    EXPECT_LT(screen.dirty_first, screen.dirty_last);
}

} // namespace
