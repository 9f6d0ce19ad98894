// Key codes from the window thread to the worker, and the mouse state.
#pragma once
#include <atomic>
#include <cstdint>

enum {
    KEY_UP = 256, KEY_DOWN = 257, KEY_RIGHT = 258, KEY_LEFT = 259,
    KEY_HOME = 260, KEY_INSERT = 261, KEY_DELETE = 262, KEY_END = 263,
    KEY_PAGE_UP = 264, KEY_PAGE_DOWN = 265,
    // F10 has no code; Shift+F3 skips one.
    KEY_F1 = 267, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9,
    KEY_F11 = 278, KEY_F12 = 279,
    KEY_SHIFT_F1 = 280, KEY_SHIFT_F2 = 281,
    KEY_SHIFT_F3 = 283, KEY_SHIFT_F4, KEY_SHIFT_F5, KEY_SHIFT_F6, KEY_SHIFT_F7, KEY_SHIFT_F8
};

// Written by the window thread (push_key), read by the worker (poll_key).
struct KeyQueue {
    int32_t key_queue[64] = {};
    std::atomic<int> queue_write{0};  // advanced only by push_key
    std::atomic<int> queue_read{0};   // advanced only by poll_key
    int32_t current_key = 0;          // worker thread only
    int32_t shift_down = 0;           // window thread only
};

// Window thread only writes it; the mouse thread and the worker read.
// Each button also has a press word, written whole by the window thread on
// every press and release, so that a reader sees one consistent state: the
// number of presses so far (31 bits, wrapping), whether the button is down
// now, and the pointer position at the last press. A press and release that
// both happen before anyone looks still leave their count behind.
struct MouseState {
    std::atomic<int32_t> mouse_x{0};
    std::atomic<int32_t> mouse_y{0};
    std::atomic<uint8_t> left_down{0};
    std::atomic<uint8_t> right_down{0};
    // 0 once the backend reported that the pointer left the window, 1 again
    // at its next move.
    std::atomic<uint8_t> pointer_inside{1};
    std::atomic<uint64_t> left_press{0};
    std::atomic<uint64_t> right_press{0};
};

inline uint32_t press_number(uint64_t w) { return static_cast<uint32_t>(w & 0x7fffffff); }
inline bool press_held(uint64_t w) { return (w >> 31) & 1; }
inline int32_t press_x(uint64_t w) { return static_cast<int32_t>((w >> 32) & 0xffff); }
inline int32_t press_y(uint64_t w) { return static_cast<int32_t>((w >> 48) & 0xffff); }

// Window thread: a button went down (a new press at the pointer) or up.
inline void record_button(std::atomic<uint64_t>& press, std::atomic<uint8_t>& down_flag,
                          bool down, int32_t x, int32_t y) {
    uint64_t w = press.load(std::memory_order_relaxed);
    if (down)
        w = ((press_number(w) + 1) & 0x7fff'ffffu) | (uint64_t{1} << 31) |
            (static_cast<uint64_t>(x & 0xffff) << 32) | (static_cast<uint64_t>(y & 0xffff) << 48);
    else
        w &= ~(uint64_t{1} << 31);
    press.store(w, std::memory_order_release);
    down_flag.store(down ? 1 : 0, std::memory_order_release);
}

extern KeyQueue& keys;
extern MouseState& mouse_state;

void push_key(int32_t code);   // window thread; a full queue drops the new code
void poll_key();               // worker; never waits; sets keys.current_key
void flush_keys();
