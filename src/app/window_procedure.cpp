// Window events: keys into the key queue, the mouse into mouse_state,
// painting, and the Escape path.
#include "app/window_procedure.h"

#include "platform/thread.h"
#include "screen/frame_buffer.h"
#include "app/closing.h"
#include "base/key_queue.h"
#include "base/process.h"

static int extended_key_code(int32_t vk) {
    switch (vk) {
    case VK_PRIOR: return KEY_PAGE_UP;
    case VK_NEXT: return KEY_PAGE_DOWN;
    case VK_END: return KEY_END;
    case VK_HOME: return KEY_HOME;
    case VK_LEFT: return KEY_LEFT;
    case VK_UP: return KEY_UP;
    case VK_RIGHT: return KEY_RIGHT;
    case VK_DOWN: return KEY_DOWN;
    case VK_INSERT: return KEY_INSERT;
    case VK_DELETE: return KEY_DELETE;
    default: return 0;
    }
}

// The keypad with NumLock off gives the navigation keys without the
// extended bit: they stand for its digits.
static int keypad_digit(int32_t vk) {
    switch (vk) {
    case VK_CLEAR: return '5';
    case VK_PRIOR: return '9';
    case VK_NEXT: return '3';
    case VK_END: return '1';
    case VK_HOME: return '7';
    case VK_LEFT: return '4';
    case VK_UP: return '8';
    case VK_RIGHT: return '6';
    case VK_DOWN: return '2';
    case VK_INSERT: return '0';
    default: return 0;
    }
}

// 0 for a function key without a code (F10, Shift+F9 and up).
static int function_key_code(int32_t vk, bool shift) {
    static const int plain[12] = {KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6,
                                  KEY_F7, KEY_F8, KEY_F9, 0, KEY_F11, KEY_F12};
    static const int shifted[12] = {KEY_SHIFT_F1, KEY_SHIFT_F2, KEY_SHIFT_F3, KEY_SHIFT_F4,
                                    KEY_SHIFT_F5, KEY_SHIFT_F6, KEY_SHIFT_F7, KEY_SHIFT_F8,
                                    0, 0, 0, 0};
    return shift ? shifted[vk - VK_F1] : plain[vk - VK_F1];
}

static int key_down(int32_t vk, uint32_t key_data) {
    int code = 0;
    if (key_data & KEY_DATA_EXTENDED) {
        code = extended_key_code(vk);
    } else if (!(key_data & KEY_DATA_ALT)) {
        if (vk == VK_SHIFT) {
            keys.shift_down = 1;
            return 0;
        }
        if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return 0;
        code = keypad_digit(vk);
        if (vk >= VK_F1 && vk <= VK_F12) {
            int f = function_key_code(vk, keys.shift_down != 0);
            if (f) code = f;
        }
    }
    if (code != 0) push_key(code);
    return 1;
}

static void wake_mouse_thread() {
    if (process.mouse_semaphore) semaphore_release(process.mouse_semaphore);
}

int window_procedure(const WindowEvent& event) {
    switch (event.kind) {
    case EVENT_CREATE:
        return 0;
    case EVENT_DESTROY:
        window_post_quit();
        return 0;
    case EVENT_SIZE:
        mark_screen_dirty();
        return 1;
    case EVENT_PAINT:
        screen_lock();
        window_present();
        screen_unlock();
        return 0;
    case EVENT_KEY_DOWN:
        return key_down(event.virtual_key, event.key_data);
    case EVENT_KEY_UP:
        if (event.virtual_key == VK_SHIFT && (event.key_data & KEY_DATA_RELEASED)) keys.shift_down = 0;
        return 1;
    case EVENT_CHAR:
        if (event.character != 27 && !stopping()) {
            push_key(event.character);
            return 1;
        }
        stop_path();
        return 0;
    case EVENT_MOUSE_MOVE: {
        int32_t x = event.x & 0xffff, y = event.y & 0xffff;
        if (x >= screen.screen_width) x = screen.screen_width - 1;
        if (y >= screen.screen_height) y = screen.screen_height - 1;
        mouse_state.mouse_x.store(x, std::memory_order_release);
        mouse_state.mouse_y.store(y, std::memory_order_release);
        mouse_state.pointer_inside.store(1, std::memory_order_relaxed);
        wake_mouse_thread();
        return 1;
    }
    case EVENT_MOUSE_LEAVE:
        mouse_state.pointer_inside.store(0, std::memory_order_relaxed);
        return 1;
    case EVENT_LEFT_DOWN:
    case EVENT_LEFT_UP:
        record_button(mouse_state.left_press, mouse_state.left_down, event.kind == EVENT_LEFT_DOWN,
                      mouse_state.mouse_x.load(std::memory_order_relaxed),
                      mouse_state.mouse_y.load(std::memory_order_relaxed));
        wake_mouse_thread();
        return 1;
    case EVENT_RIGHT_DOWN:
    case EVENT_RIGHT_UP:
        record_button(mouse_state.right_press, mouse_state.right_down,
                      event.kind == EVENT_RIGHT_DOWN,
                      mouse_state.mouse_x.load(std::memory_order_relaxed),
                      mouse_state.mouse_y.load(std::memory_order_relaxed));
        wake_mouse_thread();
        return 1;
    default:
        return 1;
    }
}
