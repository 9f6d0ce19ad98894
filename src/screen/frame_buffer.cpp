// The frame buffer: palette, drawing primitives, clearing and refresh.
#include "screen/frame_buffer.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/window.h"
#include "base/process.h"

// Levels 0..63; entries 58..255 stay black.
const Palette classic_palette = {{
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  // 0
    {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42}, // 4
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, // 8
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}, // 12
    {0, 23, 0},   {5, 5, 5},    {8, 8, 8},    {11, 11, 11}, // 16
    {14, 14, 14}, {17, 17, 17}, {20, 20, 20}, {24, 24, 24}, // 20
    {28, 28, 28}, {32, 32, 32}, {36, 36, 36}, {40, 40, 40}, // 24
    {45, 45, 45}, {50, 50, 50}, {56, 56, 56}, {26, 24, 8},  // 28
    {32, 63, 32}, {0, 0, 18},   {0, 0, 23},   {23, 0, 0},   // 32
    {0, 0, 8},    {0, 0, 16},   {0, 0, 24},   {0, 10, 26},  // 36: waterfall ramp
    {0, 15, 28},  {0, 22, 29},  {0, 28, 23},  {0, 33, 20},  // 40
    {0, 35, 5},   {10, 40, 0},  {30, 40, 0},  {37, 35, 0},  // 44
    {48, 33, 0},  {50, 28, 0},  {52, 22, 0},  {58, 15, 0},  // 48
    {63, 10, 10}, {63, 20, 20}, {63, 31, 31}, {63, 43, 43}, // 52: ramp ends at 55
    {34, 41, 14}, {0, 18, 18},                              // 56
}};

// Takes no lock itself: a caller that leaves out the palette reads screen.palette and must hold
// the screen lock, as set_palette does when it passes its own. Level 42 becomes 168 and the top
// level 63 becomes 252, so levels up to 63 fit a byte after the multiplication.
void build_colour_table(uint8_t table[256][4], const Palette* from) {
    const Palette& palette = from ? *from : screen.palette;
    for (size_t i = 0; i < 256; i++) {
        table[i][0] = static_cast<uint8_t>(palette[i][2] * 4);
        table[i][1] = static_cast<uint8_t>(palette[i][1] * 4);
        table[i][2] = static_cast<uint8_t>(palette[i][0] * 4);
        table[i][3] = 0;
    }
}

void set_palette(const Palette& p) {
    // The lock is held to the end of the function and is not recursive, so the caller's
    // refresh_screen has to come after the return.
    std::lock_guard<std::mutex> guard(screen.lock);
    if (screen.palette == p) return;
    screen.palette = p;
    uint8_t table[256][4];
    build_colour_table(table, &p);
    window_set_colour_table(table);
    // Pixels hold indices, so a new palette changes the look of pixels nobody has redrawn; the
    // range therefore covers the whole buffer, hidden row included.
    screen.dirty_first = 0;
    screen.dirty_last = screen.screen_total_pixels - 1;
}

// For code that writes into the frame buffer directly. The mutex is not recursive: between the two
// calls use mark_box_dirty, which expects the lock to be held, and none of the drawing functions,
// which take it themselves.
void screen_lock() { screen.lock.lock(); }
void screen_unlock() { screen.lock.unlock(); }

void screen_attach(uint8_t* buffer, int32_t width, int32_t height) {
    std::lock_guard<std::mutex> guard(screen.lock);
    screen.frame_buffer = buffer;
    screen.screen_width = width;
    screen.screen_height = height;
    // One row more than is shown: 640 x 480 gives 481 * 640 = 307840 bytes.
    screen.screen_total_pixels = (height + 1) * width;
    screen.wipes.fetch_add(1, std::memory_order_relaxed);
    // First above last is the empty range. With these extremes the first widen_dirty sets its
    // bounds by plain comparison, without a special case.
    screen.dirty_first = 2147483647;
    screen.dirty_last = 0;
}

// The size is fixed once attached, so indices are computed and tested before
// taking the lock; 64-bit so that no coordinate can overflow the test.
static inline int64_t index_of(int32_t x, int32_t y) {
    // At 640 x 480 the top left pixel (0, 0) has index 307200, the last shown row 479 starts at
    // 640, and row 480, the hidden one, starts at 0.
    return (int64_t(screen.screen_height) - y) * screen.screen_width + x;
}

static inline bool outside(int64_t i) {
    // Tests the index against the buffer alone; keeping x within its row is up to the caller.
    return i < 0 || i >= screen.screen_total_pixels;
}

// Caller holds the lock.
static inline void widen_dirty(int64_t first, int64_t last) {
    // The narrowing is lossless for indices that have passed the range test, since the pixel total
    // is itself an int32_t.
    if (first < screen.dirty_first) screen.dirty_first = int32_t(first);
    if (last > screen.dirty_last) screen.dirty_last = int32_t(last);
}

void setpixel(int32_t x, int32_t y, uint8_t colour) {
    int64_t i = index_of(x, y);
    if (outside(i)) {
        // Reported before the lock is taken, and the return keeps the bad index from being written
        // should fatal_error come back.
        fatal_error("setpixel outside screen");
        return;
    }
    screen.lock.lock();
    screen.frame_buffer[i] = colour;
    widen_dirty(i, i);
    screen.lock.unlock();
}

// Both ends are drawn and may come in either order: x1 = 5, x2 = 2 sets the four pixels 2 to 5.
void qur_hline(int32_t x1, int32_t y, int32_t x2, uint8_t colour) {
    int64_t base = (int64_t(screen.screen_height) - y) * screen.screen_width;
    int64_t start = base + (x1 < x2 ? x1 : x2);
    int64_t end = base + (x1 < x2 ? x2 : x1);
    if (start < 0 || end >= screen.screen_total_pixels) {
        fatal_error("qur_hline outside screen");
        return;
    }
    screen.lock.lock();
    std::memset(screen.frame_buffer + start, colour, size_t(end - start + 1));
    widen_dirty(start, end);
    screen.lock.unlock();
}

void qur_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t colour) {
    int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    // Horizontal lines and single points go to the functions that fill them directly and lock for
    // themselves. What remains has dy != 0, so the longer axis is at least 1 and the division
    // below is never by zero.
    if (dy == 0) {
        if (dx == 0)
            setpixel(x1, y1, colour);
        else
            qur_hline(x1, y1, x2, colour);
        return;
    }
    int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    // Step along the longer axis (x on ties). The other coordinate is an
    // accumulator rounded to the nearest pixel, halves going the way the line
    // travels, so both ends land on their own pixels whichever way it slopes.
    bool along_x = adx >= ady;
    int64_t from = along_x ? x1 : y1, to = along_x ? x2 : y2;
    int64_t step = (along_x ? dx : dy) < 0 ? -1 : 1;
    double minor_delta = double(along_x ? dy : dx);
    double v = along_x ? y1 : x1;
    // From (0, 0) to (4, 2) the increment is 0.5 and y runs 0, 1, 1, 2, 2. Drawn back from (4, 2)
    // it runs 2, 1, 1, 0, 0, so x = 1 and x = 3 get other rows: the direction of a line matters
    // for its halves.
    double increment = minor_delta / double(along_x ? adx : ady);
    bool rising = minor_delta >= 0;

    // Smallest and largest index drawn so far; high stays at -1 until a pixel is set.
    int64_t low = INT64_MAX, high = -1;
    screen.lock.lock();
    for (int64_t p = from;; p += step) {
        int64_t minor = int64_t(rising ? std::floor(v + 0.5) : std::ceil(v - 0.5));
        int64_t px = along_x ? p : minor, py = along_x ? minor : p;
        int64_t i = (int64_t(screen.screen_height) - py) * screen.screen_width + px;
        if (outside(i)) {
            // The pixels set before the line left the buffer are there to stay, so they are
            // marked. The lock is let go before fatal_error is called.
            if (high >= 0) widen_dirty(low, high);
            screen.lock.unlock();
            fatal_error("qur_line outside screen");
            return;
        }
        screen.frame_buffer[i] = colour;
        if (i < low) low = i;
        if (i > high) high = i;
        // Tested after drawing and before stepping, so the end pixel is included.
        if (p == to) break;
        v += increment;
    }
    widen_dirty(low, high);
    screen.lock.unlock();
}

// pixels holds the rows top first, width bytes each with no padding. Row j of the box goes j * w
// bytes below top, because the buffer runs bottom-up.
void putbox(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* pixels) {
    int64_t w = screen.screen_width;
    int64_t top = index_of(x, y);
    // Subtracting height rows, not height - 1, keeps the box off the hidden row: with 480 shown
    // rows, y = 470 and height 10 leave x, which passes, while height 11 leaves x - w, which is
    // negative. The test comes before the one for empty boxes, so an empty box at a bad position
    // is reported too.
    if (top - height * w < 0 || top + width > screen.screen_total_pixels) {
        fatal_error("putbox outside screen");
        return;
    }
    if (width <= 0 || height <= 0) return;
    screen.lock.lock();
    for (int32_t j = 0; j < height; j++)
        std::memcpy(screen.frame_buffer + top - j * w, pixels + int64_t(j) * width, size_t(width));
    // One range spans from the first pixel of the lowest row to the last pixel of the top row,
    // including what lies beside the box.
    widen_dirty(top - (height - 1) * w, top + width - 1);
    screen.lock.unlock();
}

// Unlike putbox, width counts one less than the columns filled: 639 fills 640 columns and 0 fills
// one. height is the plain number of rows.
void fillbox(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour) {
    int64_t w = screen.screen_width;
    int64_t top = index_of(x, y);
    if (top - height * w < 0 || top + width >= screen.screen_total_pixels) {
        fatal_error("fillbox outside screen");
        return;
    }
    if (width < 0 || height <= 0) return;
    screen.lock.lock();
    for (int32_t j = 0; j < height; j++)
        std::memset(screen.frame_buffer + top - j * w, colour, size_t(width) + 1);
    widen_dirty(top - (height - 1) * w, top + width);
    screen.lock.unlock();
}

// Does no range test, so the box must lie inside the buffer, as the direct writes it reports had
// to.
void mark_box_dirty(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    const int64_t top = index_of(x, y);
    widen_dirty(top - int64_t(height - 1) * screen.screen_width, top + width - 1);
}

void move_rows_down(int32_t x, int32_t width, int32_t first, int32_t last, int32_t distance) {
    if (width <= 0 || last < first || distance <= 0) return;
    int64_t w = screen.screen_width;
    // Bottom-up buffer: the lowest row on the screen has the smallest index.
    int64_t low = index_of(x, last), high = index_of(x, first - distance) + width - 1;
    // low is the start of the lowest row written and high the end of the highest row read, so
    // these two bound the whole move. The tests on x keep the columns from running into a
    // neighbouring row.
    if (low < 0 || high >= screen.screen_total_pixels || x < 0 || x + int64_t(width) > w) {
        fatal_error("move_rows_down outside screen");
        return;
    }
    screen.lock.lock();
    // Lowest row first: its source is above it and not yet overwritten.
    for (int32_t y = last; y >= first; y--) {
        uint8_t* to = screen.frame_buffer + index_of(x, y);
        // The row distance higher on the screen lies distance * w bytes further on. With first 10,
        // last 12 and distance 1, row 11 goes to 12, then 10 to 11, then 9 to 10.
        std::memmove(to, to + distance * w, size_t(width));
    }
    // Only the rows written are marked; source rows above first have not changed.
    widen_dirty(low, index_of(x, first) + width - 1);
    screen.lock.unlock();
}

void clear_screen() {
    screen.lock.lock();
    // The shown rows follow the hidden bottom row in the buffer.
    if (screen.frame_buffer)
        std::memset(screen.frame_buffer + screen.screen_width, 0,
                    size_t(screen.screen_total_pixels - screen.screen_width));
    screen.dirty_first = 0;
    screen.dirty_last = screen.screen_total_pixels;
    screen.wipes.fetch_add(1, std::memory_order_relaxed);
    // refresh_screen takes the same lock, so it must be free by then.
    screen.lock.unlock();
    refresh_screen();
}

void refresh_screen() {
    screen.lock.lock();
    if (screen.dirty_last < screen.dirty_first || screen.screen_width <= 0) {
        screen.lock.unlock();
        return;
    }
    // Higher indices are higher on the screen, so the last dirty index gives the top row; bottom
    // is one past the lowest row. At 640 x 480 a single pixel at (3, 10) has index 300803 and
    // gives top 10, bottom 11.
    int top = screen.screen_height - screen.dirty_last / screen.screen_width;
    int bottom = screen.screen_height - screen.dirty_first / screen.screen_width + 1;
    // The range is emptied under the same lock that read it, so whatever is drawn after the unlock
    // starts a new range and waits for the next refresh.
    screen.dirty_first = 2147483647;
    screen.dirty_last = 0;
    screen.lock.unlock();
    window_request_repaint(top, bottom);
}

void mark_screen_dirty() {
    std::lock_guard<std::mutex> guard(screen.lock);
    screen.dirty_first = 0;
    screen.dirty_last = screen.screen_total_pixels - 1;
}
