// Key codes from the window thread to the worker, and the mouse state.
#pragma once
#include <atomic>
#include <cstdint>

enum {
    KEY_UP = 256, KEY_DOWN = 257, KEY_RIGHT = 258, KEY_LEFT = 259,
    KEY_HOME = 260, KEY_INSERT = 261, KEY_DELETE = 262, KEY_END = 263,
    KEY_PAGE_UP = 264, KEY_PAGE_DOWN = 265,
    KEY_F1 = 267, KEY_F9 = 275, KEY_F11 = 278, KEY_F12 = 279,
    KEY_SHIFT_F1 = 280, KEY_SHIFT_F2 = 281, KEY_SHIFT_F3 = 283, KEY_SHIFT_F8 = 288
};

struct KeyQueue {
    int32_t key_queue[64] = {};
    std::atomic<int> queue_write{0};  // advanced only by push_key
    std::atomic<int> queue_read{0};   // advanced only by poll_key
    int32_t current_key = 0;          // worker thread only
    int32_t shift_down = 0;           // window thread only
};

struct MouseState {
    std::atomic<int32_t> mouse_x{0};
    std::atomic<int32_t> mouse_y{0};
    std::atomic<uint8_t> left_down{0};
    std::atomic<uint8_t> right_down{0};
};

extern KeyQueue keys;
extern MouseState mouse_state;

void push_key(int32_t code);   // window thread; a full queue drops the new code
void poll_key();               // worker; never waits; sets keys.current_key
void flush_keys();
void reset_key_queue();        // start-up step 3, and tests
