// The 8-bit palette-indexed frame buffer, its palette and drawing primitives.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

// 6-bit red, green, blue levels of the 256 entries.
using Palette = std::array<std::array<uint8_t, 3>, 256>;
// The palette as it always was: entries 58..255 black.
extern const Palette classic_palette;

// Attached by the window thread; every thread draws under the screen lock.
struct Screen {
    int32_t screen_width = 0;        // a multiple of 4
    int32_t screen_height = 0;       // shown rows; the buffer has one more
    int32_t screen_total_pixels = 0; // (screen_height + 1) * screen_width
    uint8_t* frame_buffer = nullptr; // bottom-up: pixel (x, y) at (screen_height - y) * width + x
    int32_t dirty_first = 2147483647;
    int32_t dirty_last = 0;
    // Counts attaching and clearing: drawings are gone. Changed under the
    // lock, read by the worker without it.
    std::atomic<uint32_t> wipes{0};
    std::mutex lock;                 // the screen lock
    // The palette shown: written by the worker under the lock (set_palette),
    // read under it by whoever copies the picture.
    Palette palette = classic_palette;
};

extern Screen& screen;

// Colour table for the window from a palette (the shown one when none is
// given): blue, green, red (each level x 4), 0.
void build_colour_table(uint8_t table[256][4], const Palette* from = nullptr);
// A new palette: the window is told and the whole screen is marked to be
// painted; the caller refreshes. Nothing when it is the palette shown.
void set_palette(const Palette& p);

// Takes over a buffer of (height + 1) * width bytes; marks the range clean.
void screen_attach(uint8_t* buffer, int32_t width, int32_t height);

// Drawing by the worker and the closing thread and the window thread's
// painting are serialised by one short lock per call.
void screen_lock();
void screen_unlock();

void setpixel(int32_t x, int32_t y, uint8_t colour);
void qur_hline(int32_t x1, int32_t y, int32_t x2, uint8_t colour);
void qur_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t colour);
void putbox(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* pixels);
void fillbox(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t colour);
// Rows first .. last (first <= last, top-down) take the columns x .. x +
// width - 1 of the rows distance above them, as one move under one lock.
void move_rows_down(int32_t x, int32_t width, int32_t first, int32_t last, int32_t distance);
// The box's pixels were written straight into the frame buffer: they go to
// the window with the next refresh. Caller holds the screen lock.
void mark_box_dirty(int32_t x, int32_t y, int32_t width, int32_t height);
void clear_screen();
void refresh_screen();
// The window changed size: the next refresh repaints everything.
void mark_screen_dirty();
