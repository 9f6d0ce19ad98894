// Keyboard and mouse messages as window events: virtual keys by the
// program's names for them, characters as the ANSI window gets them.
#include "platform/win32/input_win32.h"

#include <cstdint>

namespace {

// The navigation keys are extended; the keypad's keys of the same names are
// not: with NumLock off they stand for its digits.
WindowKey extended_key(WPARAM vk) {
    switch (vk) {
    case VK_UP: return WINDOW_KEY_UP;
    case VK_DOWN: return WINDOW_KEY_DOWN;
    case VK_RIGHT: return WINDOW_KEY_RIGHT;
    case VK_LEFT: return WINDOW_KEY_LEFT;
    case VK_HOME: return WINDOW_KEY_HOME;
    case VK_INSERT: return WINDOW_KEY_INSERT;
    case VK_DELETE: return WINDOW_KEY_DELETE;
    case VK_END: return WINDOW_KEY_END;
    case VK_PRIOR: return WINDOW_KEY_PAGE_UP;
    case VK_NEXT: return WINDOW_KEY_PAGE_DOWN;
    default: return WINDOW_KEY_NONE;
    }
}

// Sets numlock for the keypad's keys with NumLock on.
WindowKey plain_key(WPARAM vk, bool* numlock) {
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        *numlock = true;
        return static_cast<WindowKey>(WINDOW_KEY_KEYPAD_0 + (vk - VK_NUMPAD0));
    }
    if (vk >= VK_F1 && vk <= VK_F12) return static_cast<WindowKey>(WINDOW_KEY_F1 + (vk - VK_F1));
    switch (vk) {
    case VK_SHIFT: return WINDOW_KEY_SHIFT;
    case VK_DECIMAL: *numlock = true; return WINDOW_KEY_KEYPAD_POINT;
    case VK_INSERT: return WINDOW_KEY_KEYPAD_0;
    case VK_END: return WINDOW_KEY_KEYPAD_1;
    case VK_DOWN: return WINDOW_KEY_KEYPAD_2;
    case VK_NEXT: return WINDOW_KEY_KEYPAD_3;
    case VK_LEFT: return WINDOW_KEY_KEYPAD_4;
    case VK_CLEAR: return WINDOW_KEY_KEYPAD_5;
    case VK_RIGHT: return WINDOW_KEY_KEYPAD_6;
    case VK_HOME: return WINDOW_KEY_KEYPAD_7;
    case VK_UP: return WINDOW_KEY_KEYPAD_8;
    case VK_PRIOR: return WINDOW_KEY_KEYPAD_9;
    case VK_DELETE: return WINDOW_KEY_KEYPAD_POINT;
    default: return WINDOW_KEY_NONE;
    }
}

// Key data: bit 24 the extended key, bit 29 the context code (Alt held),
// bit 31 the transition state (set on every key-up).
bool key_event(UINT message, WPARAM vk, LPARAM lparam, WindowEvent* event) {
    uint32_t data = static_cast<uint32_t>(lparam);
    bool extended = (data & (1u << 24)) != 0;
    if (message == WM_KEYUP && !(data & (1u << 31))) return false;
    event->key = extended ? extended_key(vk) : plain_key(vk, &event->numlock);
    if (event->key == WINDOW_KEY_NONE) return false;
    event->kind = message == WM_KEYUP ? EVENT_KEY_UP : EVENT_KEY_DOWN;
    // Alt combinations and F10 come as system keys. The context code of a
    // key-down counts only where the key is not extended.
    event->system_key = message == WM_SYSKEYDOWN || (message == WM_KEYDOWN && !extended && (data & (1u << 29)));
    return true;
}

} // namespace

bool win32_input_event(UINT message, WPARAM wparam, LPARAM lparam, WindowEvent* event) {
    *event = WindowEvent{};
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
        return key_event(message, wparam, lparam, event);
    case WM_CHAR:
        // An ANSI window: one byte of the code page per message.
        event->kind = EVENT_CHAR;
        event->character = static_cast<int32_t>(wparam & 0xff);
        return event->character != 0;
    case WM_MOUSEMOVE:
        event->kind = EVENT_MOUSE_MOVE;
        event->x = LOWORD(lparam);
        event->y = HIWORD(lparam);
        return true;
    case WM_MOUSELEAVE: event->kind = EVENT_MOUSE_LEAVE; return true;
    case WM_LBUTTONDOWN: event->kind = EVENT_LEFT_DOWN; return true;
    case WM_LBUTTONUP: event->kind = EVENT_LEFT_UP; return true;
    case WM_RBUTTONDOWN: event->kind = EVENT_RIGHT_DOWN; return true;
    case WM_RBUTTONUP: event->kind = EVENT_RIGHT_UP; return true;
    default:
        return false;
    }
}
