// The program's one window: events in, frame buffer out.
#pragma once
#include <cstdint>

// The keys the program tells apart, as every backend names them. Keys that
// type a character send it as an EVENT_CHAR of its own (the keypad's digits
// with NumLock on too); the window procedure makes the key codes of both.
enum WindowKey : int32_t {
    WINDOW_KEY_NONE,
    WINDOW_KEY_UP, WINDOW_KEY_DOWN, WINDOW_KEY_RIGHT, WINDOW_KEY_LEFT,
    WINDOW_KEY_HOME, WINDOW_KEY_INSERT, WINDOW_KEY_DELETE, WINDOW_KEY_END,
    WINDOW_KEY_PAGE_UP, WINDOW_KEY_PAGE_DOWN,
    // Consecutive: F1 + n - 1 is Fn.
    WINDOW_KEY_F1, WINDOW_KEY_F2, WINDOW_KEY_F3, WINDOW_KEY_F4, WINDOW_KEY_F5, WINDOW_KEY_F6,
    WINDOW_KEY_F7, WINDOW_KEY_F8, WINDOW_KEY_F9, WINDOW_KEY_F10, WINDOW_KEY_F11, WINDOW_KEY_F12,
    // The keypad's keys wherever NumLock stands; consecutive: KEYPAD_0 + d is digit d.
    WINDOW_KEY_KEYPAD_0, WINDOW_KEY_KEYPAD_1, WINDOW_KEY_KEYPAD_2, WINDOW_KEY_KEYPAD_3,
    WINDOW_KEY_KEYPAD_4, WINDOW_KEY_KEYPAD_5, WINDOW_KEY_KEYPAD_6, WINDOW_KEY_KEYPAD_7,
    WINDOW_KEY_KEYPAD_8, WINDOW_KEY_KEYPAD_9, WINDOW_KEY_KEYPAD_POINT,
    WINDOW_KEY_SHIFT   // either Shift key
};

enum WindowEventKind {
    EVENT_NONE, EVENT_CREATE, EVENT_DESTROY, EVENT_SIZE, EVENT_PAINT,
    EVENT_KEY_DOWN, EVENT_KEY_UP, EVENT_CHAR, EVENT_MOUSE_MOVE,
    EVENT_LEFT_DOWN, EVENT_LEFT_UP, EVENT_RIGHT_DOWN, EVENT_RIGHT_UP,
    EVENT_MOUSE_LEAVE   // the pointer left the window
};

struct WindowEvent {
    WindowEventKind kind = EVENT_NONE;
    WindowKey key = WINDOW_KEY_NONE;  // EVENT_KEY_DOWN, EVENT_KEY_UP
    bool numlock = false;      // a keypad key with NumLock on: its digit comes as a character
    bool system_key = false;   // EVENT_KEY_DOWN: with Alt held (F10 too on Windows), the system's
    int32_t character = 0;     // EVENT_CHAR: 1..255, one byte of the code page (Latin-1)
    int32_t x = 0, y = 0;      // EVENT_MOUSE_MOVE: window pixels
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
// A new colour table for the whole picture. The caller holds the screen
// lock; the window thread takes it at its next present (which runs under
// the same lock), so no band is shown half in the old colours. The caller
// asks for the repaint of everything.
void window_set_colour_table(const uint8_t colour_table[256][4]);
// Waits for the next event; false once window_post_quit was called.
bool window_next_event(WindowEvent* event);
void window_post_quit();
// Rows of the window, top .. bottom - 1; empty when bottom <= top.
struct WindowRows {
    int top = 0, bottom = 0;
};
// Copies the rows to repaint from the frame buffer to the window, and
// returns them; they are on the screen once the present that follows is
// done (on some backends this same call). Window thread only, under the
// screen lock.
WindowRows window_present();
// Window thread: hook is called after each present, once what was painted
// before it is on the screen; nullptr for none.
void window_on_present(void (*hook)());
// Asks for a repaint of rows top .. bottom - 1; any thread, never waits.
void window_request_repaint(int top, int bottom);
void window_destroy();
