// SDL input as Windows reports it: virtual keys with their key data, and the
// characters that TranslateMessage would make.
#include "platform/sdl/input_sdl.h"

#include <cstdint>

namespace {

struct Output {
    WindowEvent* events;
    int count = 0;
};

void add(Output& out, const WindowEvent& event) {
    if (out.count < sdl_input_max_events) out.events[out.count++] = event;
}

void add_key(Output& out, WindowEventKind kind, int virtual_key, uint32_t key_data) {
    WindowEvent event;
    event.kind = kind;
    event.virtual_key = virtual_key;
    event.key_data = key_data;
    add(out, event);
}

void add_char(Output& out, int character) {
    WindowEvent event;
    event.kind = EVENT_CHAR;
    event.character = character;
    add(out, event);
}

// Keypad keys: with NumLock on they are VK_NUMPAD0..9 (the digit comes as
// text); with NumLock off the navigation key of the same place, not extended.
int keypad_virtual_key(SDL_Scancode code, bool numlock) {
    static const int navigation[10] = {VK_INSERT, VK_END, VK_DOWN, VK_NEXT, VK_LEFT,
                                       VK_CLEAR, VK_RIGHT, VK_HOME, VK_UP, VK_PRIOR};
    int digit;
    if (code == SDL_SCANCODE_KP_0) digit = 0;
    else if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) digit = 1 + (code - SDL_SCANCODE_KP_1);
    else if (code == SDL_SCANCODE_KP_PERIOD) return numlock ? VK_DECIMAL : VK_DELETE;
    else return 0;
    return numlock ? VK_NUMPAD0 + digit : navigation[digit];
}

int navigation_virtual_key(SDL_Scancode code) {
    switch (code) {
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    default: return 0;
    }
}

// A key press as Windows reports it: the key-down, then the character that
// TranslateMessage makes of it for the keys that give no text event.
void translate_key_down(Output& out, SdlInput* input, const SDL_KeyboardEvent& key) {
    SDL_Scancode code = key.keysym.scancode;
    SDL_Keycode sym = key.keysym.sym;
    uint16_t mod = key.keysym.mod;
    bool keypad = keypad_virtual_key(code, true) != 0;
    bool numlock = (mod & KMOD_NUM) != 0;
    // Left Alt makes system keys, whose text is dropped too; right Alt may be
    // AltGr, whose characters stay. Without NumLock the keypad's digit comes
    // from the key-down translation alone.
    input->drop_text = (mod & KMOD_LALT) || (keypad && !numlock);

    // Alt combinations and F10 are system keys: nothing reaches the procedure.
    if ((mod & KMOD_ALT) || code == SDL_SCANCODE_F10) return;

    if (code == SDL_SCANCODE_LSHIFT || code == SDL_SCANCODE_RSHIFT) {
        add_key(out, EVENT_KEY_DOWN, VK_SHIFT, 0);
        return;
    }
    if (int vk = navigation_virtual_key(code)) {
        add_key(out, EVENT_KEY_DOWN, vk, KEY_DATA_EXTENDED);
        return;
    }
    if (keypad) {
        add_key(out, EVENT_KEY_DOWN, keypad_virtual_key(code, numlock), 0);
        return;
    }
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) {
        add_key(out, EVENT_KEY_DOWN, VK_F1 + (code - SDL_SCANCODE_F1), 0);
        return;
    }

    int character = 0, vk = 0;
    if (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) {
        vk = 13;
        character = 13;
    } else if (code == SDL_SCANCODE_ESCAPE) {
        vk = 27;
        character = 27;
    } else if (code == SDL_SCANCODE_BACKSPACE) {
        vk = 8;
        character = 8;
    } else if (code == SDL_SCANCODE_TAB) {
        vk = 9;
        character = 9;
    } else if (sym >= SDLK_a && sym <= SDLK_z) {
        vk = 'A' + (sym - SDLK_a);
        if (mod & KMOD_CTRL) character = 1 + (sym - SDLK_a);
    } else if (sym >= SDLK_0 && sym <= SDLK_9) {
        vk = '0' + (sym - SDLK_0);
    } else if (sym == SDLK_SPACE) {
        vk = 32;
    }
    if (vk) add_key(out, EVENT_KEY_DOWN, vk, 0);
    if (character) add_char(out, character);
}

// Text as single-byte characters: code points 32..255 but 127..159; the
// control characters come from the key-down side.
void translate_text(Output& out, SdlInput* input, const char* text) {
    if (input->drop_text) {
        input->drop_text = false;
        return;
    }
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        uint32_t point;
        int length;
        if (*s < 0x80) { point = *s; length = 1; }
        else if ((*s & 0xe0) == 0xc0) { point = *s & 0x1f; length = 2; }
        else if ((*s & 0xf0) == 0xe0) { point = *s & 0x0f; length = 3; }
        else if ((*s & 0xf8) == 0xf0) { point = *s & 0x07; length = 4; }
        else { s++; continue; }
        int i = 1;
        for (; i < length && (s[i] & 0xc0) == 0x80; i++) point = (point << 6) | (s[i] & 0x3f);
        s += i;
        if (i < length) continue;
        if ((point >= 32 && point < 127) || (point >= 160 && point <= 255))
            add_char(out, static_cast<int>(point));
    }
}

} // namespace

int sdl_input_events(const SDL_Event& e, SdlInput* input, WindowEvent* events) {
    Output out{events};
    switch (e.type) {
    case SDL_KEYDOWN:
        translate_key_down(out, input, e.key);
        break;
    case SDL_KEYUP:
        if (e.key.keysym.scancode == SDL_SCANCODE_LSHIFT || e.key.keysym.scancode == SDL_SCANCODE_RSHIFT)
            add_key(out, EVENT_KEY_UP, VK_SHIFT, KEY_DATA_RELEASED);
        break;
    case SDL_TEXTINPUT:
        translate_text(out, input, e.text.text);
        break;
    case SDL_MOUSEMOTION: {
        WindowEvent event;
        event.kind = EVENT_MOUSE_MOVE;
        event.x = e.motion.x < 0 ? 0 : e.motion.x;
        event.y = e.motion.y < 0 ? 0 : e.motion.y;
        add(out, event);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        WindowEvent event;
        if (e.button.button == SDL_BUTTON_LEFT) event.kind = down ? EVENT_LEFT_DOWN : EVENT_LEFT_UP;
        else if (e.button.button == SDL_BUTTON_RIGHT) event.kind = down ? EVENT_RIGHT_DOWN : EVENT_RIGHT_UP;
        else break;
        add(out, event);
        break;
    }
    default:
        break;
    }
    return out.count;
}
