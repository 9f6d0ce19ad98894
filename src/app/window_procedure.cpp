// Window events: keys into the key queue, the mouse into mouse_state,
// painting, and the Escape path. Every backend names keys alike; here alone
// they become codes.
#include "app/window_procedure.h"

#include "platform/thread.h"
#include "screen/frame_buffer.h"
#include "app/closing.h"
#include "base/key_queue.h"
#include "base/latency_probe.h"
#include "base/process.h"

// The codes of the keys that have one whatever Shift and NumLock do.
static int navigation_code(WindowKey key) {
    switch (key) {
    case WINDOW_KEY_UP: return KEY_UP;
    case WINDOW_KEY_DOWN: return KEY_DOWN;
    case WINDOW_KEY_RIGHT: return KEY_RIGHT;
    case WINDOW_KEY_LEFT: return KEY_LEFT;
    case WINDOW_KEY_HOME: return KEY_HOME;
    case WINDOW_KEY_INSERT: return KEY_INSERT;
    case WINDOW_KEY_DELETE: return KEY_DELETE;
    case WINDOW_KEY_END: return KEY_END;
    case WINDOW_KEY_PAGE_UP: return KEY_PAGE_UP;
    case WINDOW_KEY_PAGE_DOWN: return KEY_PAGE_DOWN;
    default: return 0;
    }
}

// 0 for a function key without a code (F10, Shift+F9 and up).
static int function_key_code(int n, bool shift) {
    static const int plain[12] = {KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6,
                                  KEY_F7, KEY_F8, KEY_F9, 0, KEY_F11, KEY_F12};
    static const int shifted[12] = {KEY_SHIFT_F1, KEY_SHIFT_F2, KEY_SHIFT_F3, KEY_SHIFT_F4,
                                    KEY_SHIFT_F5, KEY_SHIFT_F6, KEY_SHIFT_F7, KEY_SHIFT_F8,
                                    0, 0, 0, 0};
    return shift ? shifted[n - 1] : plain[n - 1];
}

static int key_down(const WindowEvent& event) {
    // Keys pressed with Alt belong to the system: no code, Shift untouched.
    if (event.system_key) return 1;
    WindowKey key = event.key;
    if (key == WINDOW_KEY_SHIFT) {
        keys.shift_down = 1;
        return 0;
    }
    int code = navigation_code(key);
    if (key >= WINDOW_KEY_F1 && key <= WINDOW_KEY_F12)
        code = function_key_code(key - WINDOW_KEY_F1 + 1, keys.shift_down != 0);
    // The keypad always gives digits: with NumLock on as characters of
    // their own, with it off from here. Its point gives none here.
    if (key >= WINDOW_KEY_KEYPAD_0 && key <= WINDOW_KEY_KEYPAD_9) {
        if (event.numlock) return 0;
        code = '0' + (key - WINDOW_KEY_KEYPAD_0);
    }
    if (code != 0) push_key(code);
    return 1;
}

// The pointer and the buttons: the mouse thread hit-tests them, the worker
// takes its snapshot and waits for releases.
static void wake_mouse_thread() {
    if (process.mouse_semaphore) semaphore_release(process.mouse_semaphore);
    wake_worker();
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
    case EVENT_PAINT: {
        screen_lock();
        WindowRows painted = window_present();
        if (latency.on) latency_rows_painted(painted.top, painted.bottom);
        screen_unlock();
        return 0;
    }
    case EVENT_KEY_DOWN:
        return key_down(event);
    case EVENT_KEY_UP:
        if (event.key == WINDOW_KEY_SHIFT) keys.shift_down = 0;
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
