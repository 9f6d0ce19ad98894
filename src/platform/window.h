// The program's one window: events in, frame buffer out.
#pragma once
#include <cstdint>

// Windows virtual-key numbers, as the key translation expects them.
enum {
    VK_CLEAR = 12, VK_SHIFT = 16, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35,
    VK_HOME = 36, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40,
    VK_INSERT = 45, VK_DELETE = 46, VK_NUMPAD0 = 96, VK_NUMPAD9 = 105,
    VK_DECIMAL = 110, VK_F1 = 112, VK_F9 = 120, VK_F10 = 121, VK_F11 = 122,
    VK_F12 = 123
};

// Key data bits of a key event.
enum : uint32_t {
    KEY_DATA_EXTENDED = 1u << 24,
    KEY_DATA_ALT = 1u << 29,
    KEY_DATA_RELEASED = 1u << 31
};

enum WindowEventKind {
    EVENT_NONE, EVENT_CREATE, EVENT_DESTROY, EVENT_SIZE, EVENT_PAINT,
    EVENT_KEY_DOWN, EVENT_KEY_UP, EVENT_CHAR, EVENT_MOUSE_MOVE,
    EVENT_LEFT_DOWN, EVENT_LEFT_UP, EVENT_RIGHT_DOWN, EVENT_RIGHT_UP,
    EVENT_MOUSE_LEAVE   // the pointer left the window
};

struct WindowEvent {
    WindowEventKind kind = EVENT_NONE;
    int32_t virtual_key = 0; // key events
    uint32_t key_data = 0;   // key events: extended, Alt, released bits
    int32_t character = 0;   // EVENT_CHAR: 1..255
    int32_t x = 0, y = 0;    // EVENT_MOUSE_MOVE: window pixels
};

// Size of the primary display.
bool window_desktop_size(int* width, int* height);
// Creates and shows the window; the frame buffer is fb_width x fb_rows bytes,
// bottom-up, of which the top fb_shown_rows rows are shown through colour_table
// (blue, green, red, 0 per entry). The window thread must be the caller.
bool window_create(const char* title, int window_width, int window_height,
                   int fb_width, int fb_rows, int fb_shown_rows,
                   const uint8_t colour_table[256][4]);
uint8_t* window_frame_buffer();
// Waits for the next event; false once window_post_quit was called.
bool window_next_event(WindowEvent* event);
void window_post_quit();
// Copies the shown rows to the window. Window thread only.
void window_present();
// Asks for a repaint of rows top .. bottom - 1; any thread, never waits.
void window_request_repaint(int top, int bottom);
void window_destroy();
