// Frame buffer: palette, primitives with their bounds and dirty range, refresh.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/headless/headless.h"
#include "support/test_support.h"
#include "viewer/viewer.h"

namespace {

constexpr int W = 64, H = 40;
// One row more than is shown: 41 rows of 64 bytes, 2624 in all.
constexpr int TOTAL = (H + 1) * W;
// The start of an empty dirty range is the largest int32_t, above any index, while its end is 0.
// First greater than last therefore means that nothing is waiting.
constexpr int32_t CLEAN_FIRST = 2147483647;

using Points = std::set<std::pair<int, int>>;

// Rows are stored from the bottom up. The hidden row y = 40 starts at index 0 and the top row y =
// 0 at 2560, so a larger y means a smaller index.
int index_of(int x, int y) { return (H - y) * W + x; }

// Every non-zero byte of the buffer as screen coordinates; the hidden row
// shows as y = H.
Points drawn() {
    Points p;
    for (int i = 0; i < TOTAL; i++)
        if (screen.frame_buffer[i]) p.insert({i % W, H - i / W});
    return p;
}

bool buffer_blank() {
    for (int i = 0; i < TOTAL; i++)
        if (screen.frame_buffer[i]) return false;
    return true;
}

std::string fatal_message() {
    const char* m = process.closing_message.load();
    // The message is null until something reports a fatal error, and a std::string must not be
    // built from null.
    return m ? m : "";
}

std::vector<RepaintRequest> repaints() {
    // Taking the requests also removes them, so a test can call this just to discard what its
    // preparation caused.
    RepaintRequest r[64];
    int n = headless_take_repaints(r, 64);
    return std::vector<RepaintRequest>(r, r + n);
}

// SetUp also serves inside the tests: those that loop over cases or compare two drawings call it
// again for a blank buffer, a clean range and no message.
struct FrameBuffer : ::testing::Test {
    void SetUp() override {
        fresh_viewer();
        headless_reset();
        test_screen(W, H);
    }
    void expect_clean() {
        EXPECT_EQ(screen.dirty_first, CLEAN_FIRST);
        EXPECT_EQ(screen.dirty_last, 0);
    }
    void expect_dirty(int first, int last) {
        EXPECT_EQ(screen.dirty_first, first);
        EXPECT_EQ(screen.dirty_last, last);
    }
    // The primitive was refused: nothing written, range untouched, message given.
    void expect_refused(const char* primitive) {
        EXPECT_TRUE(buffer_blank());
        expect_clean();
        EXPECT_EQ(fatal_message(), std::string("FATAL ERROR:[") + primitive + " outside screen]");
    }
};

TEST(Palette, LevelsAndColourTable) {
    // Levels run from 0 to 63. Index 6 is red 42, green 21, blue 0, so its table entry must read
    // 0, 84, 168, 0.
    struct Case { int index; uint8_t r, g, b; };
    const Case cases[] = {
        {0, 0, 0, 0},     {1, 0, 0, 42},    {6, 42, 21, 0},   {7, 42, 42, 42},
        {10, 21, 63, 21}, {15, 63, 63, 63}, {16, 0, 23, 0},   {31, 26, 24, 8},
        {36, 0, 0, 8},    {44, 0, 35, 5},   {55, 63, 43, 43}, {56, 34, 41, 14},
        {57, 0, 18, 18},  {58, 0, 0, 0},    {255, 0, 0, 0},
    };
    uint8_t table[256][4];
    // Filled with a non-zero pattern first, so that an entry or a fourth byte left unwritten
    // cannot pass for a 0.
    std::memset(table, 0xAA, sizeof table);
    build_colour_table(table);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(classic_palette[c.index][0], c.r);
        EXPECT_EQ(classic_palette[c.index][1], c.g);
        EXPECT_EQ(classic_palette[c.index][2], c.b);
        // Blue, green, red, each level times 4, then 0.
        EXPECT_EQ(table[c.index][0], c.b * 4);
        EXPECT_EQ(table[c.index][1], c.g * 4);
        EXPECT_EQ(table[c.index][2], c.r * 4);
        EXPECT_EQ(table[c.index][3], 0);
    }
    for (int i = 58; i < 256; i++)
        EXPECT_TRUE(classic_palette[i][0] == 0 && classic_palette[i][1] == 0 && classic_palette[i][2] == 0) << i;
}

TEST_F(FrameBuffer, AttachStartsClean) {
    EXPECT_EQ(screen.screen_total_pixels, TOTAL);
    expect_clean();
}

TEST_F(FrameBuffer, SetpixelIndexAndBounds) {
    // Only the computed index is tested, against 0 to 2623. (64, 5) gives 35 * 64 + 64 = 2304,
    // which is (0, 4); (-1, 5) gives 2239, which is (63, 6). (0, -1) gives 2624 and (-1, 40) gives
    // -1, so both are refused.
    struct Case { int x, y; int index; };  // index -1: refused
    const Case cases[] = {
        {0, 0, index_of(0, 0)},
        {W - 1, H - 1, index_of(W - 1, H - 1)},
        {0, H, 0},                      // the hidden row is accepted
        {W - 1, H, W - 1},
        {W, 5, index_of(0, 4)},         // no column test: next row up
        {-1, 5, index_of(W - 1, 6)},
        {0, -1, -1},
        {0, H + 1, -1},
        {W - 1, -1, -1},
        {-1, H, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "setpixel(" << c.x << ", " << c.y << ")");
        SetUp();
        setpixel(c.x, c.y, 9);
        if (c.index < 0) {
            expect_refused("setpixel");
        } else {
            EXPECT_EQ(screen.frame_buffer[c.index], 9);
            EXPECT_EQ(drawn().size(), 1u);
            expect_dirty(c.index, c.index);
            EXPECT_EQ(process.closing_message.load(), nullptr);
        }
    }
}

TEST_F(FrameBuffer, DirtyRangeOnlyWidens) {
    setpixel(10, 10, 1);
    setpixel(3, 20, 1);   // lower index
    setpixel(5, 15, 1);   // inside: changes nothing
    setpixel(0, 2, 1);    // higher index
    // The four indices are 1930, 1283, 1605 and 2432, so the range must end as 1283 to 2432.
    expect_dirty(index_of(3, 20), index_of(0, 2));
}

TEST_F(FrameBuffer, HlineEitherOrder) {
    qur_hline(10, 7, 3, 4);
    Points a = drawn();
    expect_dirty(index_of(3, 7), index_of(10, 7));
    SetUp();
    qur_hline(3, 7, 10, 4);
    EXPECT_EQ(drawn(), a);
    EXPECT_EQ(a.size(), 8u);
    // The set is ordered by x first, so its first and last points are the leftmost and the
    // rightmost.
    EXPECT_EQ(a.begin()->first, 3);
    EXPECT_EQ(a.rbegin()->first, 10);
}

TEST_F(FrameBuffer, HlineBounds) {
    qur_hline(0, H, W - 1, 2);  // the whole hidden row
    EXPECT_EQ(drawn().size(), size_t(W));
    expect_dirty(0, W - 1);

    struct Case { int x1, y, x2; };
    // Each of these has an end outside 0 to 2623: the indices start at 2624, start at -64, end at
    // 2624 and start at -1. The whole line is refused, with no part drawn.
    const Case refused[] = {{0, -1, 0}, {0, H + 1, 5}, {0, 0, W}, {-1, H, 3}};
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y << "," << c.x2);
        SetUp();
        qur_hline(c.x1, c.y, c.x2, 2);
        expect_refused("qur_hline");
    }
}

TEST_F(FrameBuffer, LineShapes) {
    // The longer axis moves one pixel at a time and the other is rounded, with halves going
    // towards the end point. From (0,0) to (4,2) y is 0, 0.5, 1, 1.5, 2 and becomes 0, 1, 1, 2, 2;
    // from (0,2) to (4,0) the 1.5 becomes 1 and the 0.5 becomes 0.
    struct Case { int x1, y1, x2, y2; Points points; };
    const Case cases[] = {
        {6, 6, 6, 6, {{6, 6}}},
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {4, 0, 0, 2, {{4, 0}, {3, 1}, {2, 1}, {1, 2}, {0, 2}}},
        // Going up: the mirror image of (0,0)-(4,2), both ends on their pixels.
        {0, 2, 4, 0, {{0, 2}, {1, 1}, {2, 1}, {3, 0}, {4, 0}}},
        {0, 5, 4, 3, {{0, 5}, {1, 4}, {2, 4}, {3, 3}, {4, 3}}},
        {2, 2, 5, 5, {{2, 2}, {3, 3}, {4, 4}, {5, 5}}},  // a tie steps along x
        {0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
        {2, 0, 0, 4, {{2, 0}, {1, 1}, {1, 2}, {0, 3}, {0, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "qur_line(" << c.x1 << "," << c.y1 << ","
                                        << c.x2 << "," << c.y2 << ")");
        SetUp();
        qur_line(c.x1, c.y1, c.x2, c.y2, 3);
        EXPECT_EQ(drawn(), c.points);
        EXPECT_EQ(process.closing_message.load(), nullptr);
    }
}

TEST_F(FrameBuffer, VerticalLineEitherDirection) {
    qur_line(5, 10, 5, 20, 3);
    Points down = drawn();
    EXPECT_EQ(down.size(), 11u);
    for (auto [x, y] : down) EXPECT_EQ(x, 5);
    // Row 20 lies before row 10 in the buffer, so the lower end of the line opens the range: 1285
    // to 1925.
    expect_dirty(index_of(5, 20), index_of(5, 10));
    SetUp();
    qur_line(5, 20, 5, 10, 3);
    EXPECT_EQ(drawn(), down);
}

TEST_F(FrameBuffer, FlatLineIsHline) {
    qur_line(12, 9, 2, 9, 5);
    Points line = drawn();
    SetUp();
    qur_hline(12, 9, 2, 5);
    EXPECT_EQ(drawn(), line);
}

TEST_F(FrameBuffer, LineStopsAtFirstPointOutside) {
    qur_line(3, 2, 3, -2, 6);  // rows 2, 1, 0 drawn, then -1 refused
    // Unlike qur_hline, qur_line checks point by point. What it drew before the refusal stays, and
    // the dirty range has to cover it.
    EXPECT_EQ(drawn(), (Points{{3, 2}, {3, 1}, {3, 0}}));
    expect_dirty(index_of(3, 2), index_of(3, 0));
    EXPECT_EQ(fatal_message(), "FATAL ERROR:[qur_line outside screen]");
}

TEST_F(FrameBuffer, PutboxCopiesRowsTopFirst) {
    const uint8_t block[2 * 3] = {1, 2, 3, 4, 5, 6};
    putbox(10, 4, 3, 2, block);
    EXPECT_EQ(pixel_at(10, 4), 1);
    EXPECT_EQ(pixel_at(12, 4), 3);
    EXPECT_EQ(pixel_at(10, 5), 4);
    EXPECT_EQ(pixel_at(12, 5), 6);
    EXPECT_EQ(drawn().size(), 6u);
    // Left end of the bottom row .. right end of the top row.
    expect_dirty(index_of(10, 5), index_of(12, 4));
}

TEST_F(FrameBuffer, FillboxFillsWidthPlusOne) {
    // The width counts steps, not columns: 5 gives the six columns 4 to 9, and two rows make 12
    // pixels. The height is a plain count of rows.
    fillbox(4, 3, 5, 2, 8);  // columns 4..9, rows 3..4
    Points p = drawn();
    EXPECT_EQ(p.size(), 12u);
    EXPECT_EQ(p.begin()->first, 4);
    EXPECT_EQ(p.rbegin()->first, 9);
    expect_dirty(index_of(4, 4), index_of(9, 3));
}

TEST_F(FrameBuffer, BoxLimits) {
    // Big enough for the largest putbox below, 64 by 40, which reads its whole block.
    std::vector<uint8_t> block(size_t(W) * (H + 1), 1);
    struct Case { bool fill; int x, y, width, height; bool accepted; };
    // The same right edge is width 63 for fillbox and 64 for putbox. From x = 1 either would end
    // at index 2624, one past the buffer. With y = 1 and height 40 the last row would be y = 40,
    // inside the buffer but hidden, and that is refused too.
    const Case cases[] = {
        {true, 0, 0, W - 1, 1, true},        // the whole top row
        {true, 1, 0, W - 1, 1, false},       // one past its end
        {true, 0, 0, W - 1, H, true},        // every shown row
        {true, 0, 1, 3, H, false},           // would reach the hidden row
        {true, 0, -1, 3, 1, false},
        {false, 0, 0, W, 1, true},
        {false, 1, 0, W, 1, false},
        {false, 0, 0, W, H, true},
        {false, 0, 1, 3, H, false},
        {false, 0, -1, 3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.fill ? "fillbox(" : "putbox(") << c.x << ","
                                        << c.y << "," << c.width << "," << c.height << ")");
        SetUp();
        if (c.fill)
            fillbox(c.x, c.y, c.width, c.height, 1);
        else
            putbox(c.x, c.y, c.width, c.height, block.data());
        if (c.accepted) {
            EXPECT_EQ(process.closing_message.load(), nullptr);
            EXPECT_EQ(drawn().size(), size_t(c.fill ? c.width + 1 : c.width) * c.height);
            // The first 64 bytes are the hidden row, which no accepted box may touch.
            for (int x = 0; x < W; x++) EXPECT_EQ(screen.frame_buffer[x], 0) << "hidden row";
        } else {
            expect_refused(c.fill ? "fillbox" : "putbox");
        }
    }
}

TEST_F(FrameBuffer, RefreshBand) {
    // A one-row block: exactly that row.
    const uint8_t block[4] = {1, 1, 1, 1};
    putbox(8, 12, 4, 1, block);
    refresh_screen();
    expect_clean();
    auto r = repaints();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].top, 12);
    // The bottom of a band is exclusive, so the single row 12 reads as 12 to 13.
    EXPECT_EQ(r[0].bottom, 13);

    // Nothing changed since: no request.
    refresh_screen();
    EXPECT_TRUE(repaints().empty());

    // From the topmost to the bottommost row written.
    setpixel(W - 1, 30, 2);
    setpixel(0, 5, 2);
    refresh_screen();
    r = repaints();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].top, 5);
    // The range 703 to 2240 is turned into rows by dividing by 64: 40 - 10 = 30 and 40 - 35 = 5.
    // The pixels sit at the very end and the very start of their rows, where a wrong rounding
    // would show.
    EXPECT_EQ(r[0].bottom, 31);
}

TEST_F(FrameBuffer, ClearScreenKeepsHiddenRow) {
    fillbox(0, 0, W - 1, H, 5);
    qur_hline(0, H, W - 1, 9);
    refresh_screen();
    // Drops the request made by the preparation, so that only the one from clear_screen is counted
    // below.
    repaints();

    clear_screen();
    for (int x = 0; x < W; x++) EXPECT_EQ(screen.frame_buffer[x], 9) << x;
    EXPECT_EQ(drawn().size(), size_t(W));
    // clear_screen asks for the repaint itself and leaves the range clean, so no refresh_screen is
    // needed after it.
    expect_clean();
    auto r = repaints();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].top, -1);
    EXPECT_EQ(r[0].bottom, H + 1);
}

TEST_F(FrameBuffer, MarkDirtyRepaintsEveryRow) {
    mark_screen_dirty();
    expect_dirty(0, TOTAL - 1);
    refresh_screen();
    auto r = repaints();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].top, 0);
    // Index 0 lies in the hidden row, y = 40, so the band reaches one row below the shown ones.
    EXPECT_EQ(r[0].bottom, H + 1);
}

// Drawing from several threads while another refreshes and one "paints"
// under the lock: a data-race check for the sanitizer builds.
TEST_F(FrameBuffer, ConcurrentDrawingAndPainting) {
    // The drawing threads overlap on purpose: all three fill the same box, and their lines cross
    // rows in which the first thread sets pixels. Every coordinate is inside the screen, so a
    // fatal message at the end would be a real failure.
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++)
        threads.emplace_back([t] {
            for (int n = 0; n < 2000; n++) {
                setpixel(n % W, t * 10 + n % 10, uint8_t(t + 1));
                fillbox(0, 35, 7, 2, uint8_t(t));
                qur_line(t, 0, t, 5, 1);
            }
        });
    threads.emplace_back([] {
        for (int n = 0; n < 2000; n++) refresh_screen();
    });
    threads.emplace_back([] {
        // Volatile keeps the compiler from dropping the reads, which are the point of this thread.
        volatile unsigned sum = 0;
        for (int n = 0; n < 200; n++) {
            // The lock is held for one whole pass, as the buffer is read directly and not through
            // a primitive.
            screen_lock();
            for (int i = 0; i < TOTAL; i++) sum = sum + screen.frame_buffer[i];
            screen_unlock();
        }
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(process.closing_message.load(), nullptr);
    repaints();
}

} // namespace
