// Keyboard and mouse messages as window events.
// window.h first: its virtual-key names are also macros of windows.h.
#include "platform/window.h"

#include "platform/win32/input_win32.h"

#include <cstdint>

bool win32_input_event(UINT message, WPARAM wparam, LPARAM lparam, WindowEvent* event) {
    *event = WindowEvent{};
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
        event->kind = message == WM_KEYDOWN ? EVENT_KEY_DOWN : EVENT_KEY_UP;
        event->virtual_key = static_cast<int32_t>(wparam);
        event->key_data = static_cast<uint32_t>(lparam);
        return true;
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
    case WM_LBUTTONDOWN: event->kind = EVENT_LEFT_DOWN; return true;
    case WM_LBUTTONUP: event->kind = EVENT_LEFT_UP; return true;
    case WM_RBUTTONDOWN: event->kind = EVENT_RIGHT_DOWN; return true;
    case WM_RBUTTONUP: event->kind = EVENT_RIGHT_UP; return true;
    default:
        return false;
    }
}
