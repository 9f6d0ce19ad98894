// SDL input as window events: the keys by the program's names for them,
// and the characters the keyboard types, also those SDL sends no text for.
#include "platform/sdl/input_sdl.h"

#include <cstdint>

namespace {

// Turns one SDL event into window events, written in order to the caller's array. A key press
// becomes a key event if the program has a name for the key, else possibly a control character;
// printable characters come from SDL's text events, decoded from UTF-8. The only state kept
// between calls is the drop_text flag: a key press decides whether the text after it is swallowed,
// so events must be passed in SDL's order with the same SdlInput.
struct Output {
    WindowEvent* events;
    int count = 0;
};

// The caller's array must have room for sdl_input_max_events; events beyond that are dropped.
void add(Output& out, const WindowEvent& event) {
    if (out.count < sdl_input_max_events) out.events[out.count++] = event;
}

void add_char(Output& out, int character) {
    WindowEvent event;
    event.kind = EVENT_CHAR;
    event.character = character;
    add(out, event);
}

// SDL numbers the keypad 1 to 9 in a row with 0 after 9, so 0 is tested alone. KP_3 gives
// WINDOW_KEY_KEYPAD_1 + 2.
WindowKey keypad_key(SDL_Scancode code) {
    if (code == SDL_SCANCODE_KP_0) return WINDOW_KEY_KEYPAD_0;
    if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9)
        return static_cast<WindowKey>(WINDOW_KEY_KEYPAD_1 + (code - SDL_SCANCODE_KP_1));
    if (code == SDL_SCANCODE_KP_PERIOD) return WINDOW_KEY_KEYPAD_POINT;
    return WINDOW_KEY_NONE;
}

// Works on scancodes, which are key positions, so the keyboard layout does not matter. Letters and
// other unnamed keys give WINDOW_KEY_NONE.
WindowKey key_of(SDL_Scancode code) {
    switch (code) {
    case SDL_SCANCODE_UP: return WINDOW_KEY_UP;
    case SDL_SCANCODE_DOWN: return WINDOW_KEY_DOWN;
    case SDL_SCANCODE_RIGHT: return WINDOW_KEY_RIGHT;
    case SDL_SCANCODE_LEFT: return WINDOW_KEY_LEFT;
    case SDL_SCANCODE_HOME: return WINDOW_KEY_HOME;
    case SDL_SCANCODE_INSERT: return WINDOW_KEY_INSERT;
    case SDL_SCANCODE_DELETE: return WINDOW_KEY_DELETE;
    case SDL_SCANCODE_END: return WINDOW_KEY_END;
    case SDL_SCANCODE_PAGEUP: return WINDOW_KEY_PAGE_UP;
    case SDL_SCANCODE_PAGEDOWN: return WINDOW_KEY_PAGE_DOWN;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return WINDOW_KEY_SHIFT;
    default: break;
    }
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12)
        return static_cast<WindowKey>(WINDOW_KEY_F1 + (code - SDL_SCANCODE_F1));
    return keypad_key(code);
}

// The control characters, which come with no text event: 0 for other keys.
int control_character(SDL_Scancode code, SDL_Keycode sym, uint16_t mod) {
    switch (code) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    default: break;
    }
    // Letters go by keycode, so they follow the layout: Ctrl+C gives 1 + 2 = 3.
    if ((mod & KMOD_CTRL) && sym >= SDLK_a && sym <= SDLK_z) return 1 + (sym - SDLK_a);
    return 0;
}

// Each press sets drop_text afresh, so a flag left by a key that sent no text does not outlast the
// next press.
void translate_key_down(Output& out, SdlInput* input, const SDL_KeyboardEvent& key) {
    SDL_Scancode code = key.keysym.scancode;
    uint16_t mod = key.keysym.mod;
    WindowKey id = key_of(code);
    bool keypad = keypad_key(code) != WINDOW_KEY_NONE;
    bool numlock = (mod & KMOD_NUM) != 0;
    bool alt = (mod & KMOD_ALT) != 0;
    // Left Alt makes system keys, whose text is dropped too; right Alt may be
    // AltGr, whose characters stay. Without NumLock the keypad's key stands
    // for its digit alone.
    input->drop_text = (mod & KMOD_LALT) || (keypad && !numlock);
    // A keypad digit with NumLock on gives this key event, and its character still comes through
    // the text event.
    if (id != WINDOW_KEY_NONE) {
        WindowEvent event;
        event.kind = EVENT_KEY_DOWN;
        event.key = id;
        event.numlock = keypad && numlock;
        event.system_key = alt;
        add(out, event);
        return;
    }
    // Either Alt suppresses control characters; what AltGr types arrives as text instead.
    if (alt) return;
    if (int character = control_character(code, key.keysym.sym, mod)) add_char(out, character);
}

// Text as single-byte characters: code points 32..255 but 127..159; the
// control characters come from the key-down side.
void translate_text(Output& out, SdlInput* input, const char* text) {
    if (input->drop_text) {
        // Cleared on use, so one key press swallows one text event at most.
        input->drop_text = false;
        return;
    }
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        uint32_t point;
        int length;
        // The lead byte gives the sequence length and the top bits of the code point; a byte that
        // cannot lead is skipped.
        if (*s < 0x80) { point = *s; length = 1; }
        else if ((*s & 0xe0) == 0xc0) { point = *s & 0x1f; length = 2; }
        else if ((*s & 0xf0) == 0xe0) { point = *s & 0x0f; length = 3; }
        else if ((*s & 0xf8) == 0xf0) { point = *s & 0x07; length = 4; }
        else { s++; continue; }
        int i = 1;
        // Bytes C3 A9 give (3 << 6) | 0x29 = 233. The terminating zero is no continuation byte, so
        // a cut sequence stops before the end of the text.
        for (; i < length && (s[i] & 0xc0) == 0x80; i++) point = (point << 6) | (s[i] & 0x3f);
        s += i;
        // After a broken sequence, s stands on the byte that broke it, which is then read as a new
        // start.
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
        // Only named keys report a release; drop_text stays as the press left it.
        if (key_of(e.key.keysym.scancode) != WINDOW_KEY_NONE) {
            WindowEvent event;
            event.kind = EVENT_KEY_UP;
            event.key = key_of(e.key.keysym.scancode);
            add(out, event);
        }
        break;
    case SDL_TEXTINPUT:
        translate_text(out, input, e.text.text);
        break;
    case SDL_MOUSEMOTION: {
        WindowEvent event;
        event.kind = EVENT_MOUSE_MOVE;
        // Motion can be reported left of or above the window, for instance during a drag; such
        // positions are held at the edge.
        event.x = e.motion.x < 0 ? 0 : e.motion.x;
        event.y = e.motion.y < 0 ? 0 : e.motion.y;
        add(out, event);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        WindowEvent event;
        // Other buttons leave the switch without an event. No position is set on button events
        // here.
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
