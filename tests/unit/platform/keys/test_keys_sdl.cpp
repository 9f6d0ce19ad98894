// The SDL backend's keys: synthetic SDL events through its input translation
// and the window procedure, and the codes they queue.
#include "platform/keys/key_table.h"

#include <cstring>
#include <string>

#include "platform/sdl/input_sdl.h"

namespace {

using SdlKeysTest = KeyTableTest;

// Builds the event a real keyboard would have sent. The key state follows from the type, so any
// type but SDL_KEYDOWN counts as released. The modifiers are whatever the caller passes: nothing
// is remembered from an earlier Shift, Ctrl or Alt event, so a row must give mod again on each key
// pressed under one.
SDL_Event key_event(uint32_t type, SDL_Scancode code, SDL_Keycode sym, uint16_t mod, bool repeat) {
    SDL_Event e;
    // SDL_Event is a union and starts uninitialised: clearing it keeps the fields not set below,
    // such as the window id, from holding stray values.
    SDL_zero(e);
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

// Rows that leave sym out, such as the navigation keys, expect their codes all the same, so the
// scancode alone must be enough for those keys.
SDL_Event down(SDL_Scancode code, SDL_Keycode sym = SDLK_UNKNOWN, uint16_t mod = KMOD_NONE) {
    return key_event(SDL_KEYDOWN, code, sym, mod, false);
}

// Still a key-down, told from the first press only by the repeat flag. The auto-repeat row expects
// one KEY_UP from the press and one from each repeat.
SDL_Event repeat(SDL_Scancode code, SDL_Keycode sym = SDLK_UNKNOWN, uint16_t mod = KMOD_NONE) {
    return key_event(SDL_KEYDOWN, code, sym, mod, true);
}

// mod defaults to none, which suits the release of a modifier held alone: its own bit is gone by
// then.
SDL_Event up(SDL_Scancode code, SDL_Keycode sym = SDLK_UNKNOWN, uint16_t mod = KMOD_NONE) {
    return key_event(SDL_KEYUP, code, sym, mod, false);
}

// A letter key, lower case as SDL names it.
SDL_Event letter(char c, uint16_t mod = KMOD_NONE) {
    // Both SDL ranges run in alphabetical order, so one offset serves for both: 'q' - 'a' is 16,
    // giving SDL_SCANCODE_Q and SDLK_q. c must be 'a' to 'z'; a capital would give a negative
    // offset. Capitals are made with a Shift modifier and a text event instead.
    return down(static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'a')), SDLK_a + (c - 'a'), mod);
}

SDL_Event function_key(int n, uint16_t mod = KMOD_NONE) {
    // n must be 1 to 12. The scancode after F12 is Print Screen, not F13, which is why the row
    // that needs F13 names it outright.
    return down(static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + n - 1), SDLK_F1 + n - 1, mod);
}

// Keypad digit d, SDL_SCANCODE_KP_1 .. KP_9 then KP_0.
SDL_Event keypad(int d, uint16_t mod = KMOD_NONE) {
    // SDL puts the keypad's 0 after its 9, so it needs a branch of its own: KP_1 + 0 - 1 would be
    // the keypad's Enter.
    SDL_Scancode code = d == 0 ? SDL_SCANCODE_KP_0 : static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + d - 1);
    return down(code, SDL_SCANCODE_TO_KEYCODE(code), mod);
}

SDL_Event text(const char* utf8) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_TEXTINPUT;
    e.text.type = SDL_TEXTINPUT;
    // The field holds 32 bytes. At most 31 are copied, and the last stays 0 from SDL_zero, so the
    // text is ended even when a longer one is cut.
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

// The press already carries its own modifier bit, as SDL updates the modifiers before it sends the
// event.
const SDL_Event shift = down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
const SDL_Event ctrl = down(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL);
// Left and right Alt are not alike: text typed under KMOD_LALT is dropped, while under KMOD_RALT,
// as with AltGr+Q giving '@', it is kept.
const SDL_Event left_alt = down(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT);

// One row: the events are fed in order, and codes must match in order and number. An empty list
// demands that nothing is queued.
struct SdlKeyCase {
    const char* what;
    std::vector<SDL_Event> events;
    std::vector<int> codes;
};

TEST_F(SdlKeysTest, EveryKeyQueuesItsCode) {
    // Some codes do not follow from their neighbours. Ctrl+A is 1 and Ctrl+Z 26, but Ctrl+M, which
    // would be 13, is 10 like Enter. F1 to F9 are 267 to 275, F10 has none, and F11 and F12 are
    // 278 and 279. With Shift, F1 and F2 are 280 and 281, F3 to F8 are 283 to 288, and 282 is left
    // out. In the broken UTF-8 row the stray byte before "z" is skipped without losing the "z".
    const SdlKeyCase cases[] = {
        {"letters, digits and space come from the text",
         {letter('a'), text("a"), letter('z'), text("z"), down(SDL_SCANCODE_1, SDLK_1), text("1"),
          down(SDL_SCANCODE_SPACE, SDLK_SPACE), text(" ")},
         {'a', 'z', '1', ' '}},
        {"Shift with a letter", {shift, letter('q', KMOD_LSHIFT), text("Q"), up(SDL_SCANCODE_LSHIFT)}, {'Q'}},
        {"Ctrl+letters are control characters",
         {ctrl, letter('a', KMOD_LCTRL), letter('m', KMOD_LCTRL), letter('z', KMOD_RCTRL)},
         {1, 10, 26}},
        {"Ctrl with a digit gives nothing", {ctrl, down(SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL)}, {}},
        {"Enter and the keypad's Enter are 10",
         {down(SDL_SCANCODE_RETURN, SDLK_RETURN), down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)}, {10, 10}},
        {"Tab and Backspace",
         {down(SDL_SCANCODE_TAB, SDLK_TAB), down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)}, {9, 8}},
        {"Escape runs the Escape path", {letter('k'), text("k"), down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)},
         {'k', STOPS}},

        {"Latin-1 text", {text("\u00e9"), text("\u00ff"), text("\u00a0"), text("\u00a7")}, {233, 255, 160, 167}},
        {"several characters in one text", {text("a\u00e9 b~")}, {'a', 233, ' ', 'b', '~'}},
        {"text outside Latin-1 and control points give nothing",
         {text("\u20ac"), text("\u0085"), text("\x7f"), text("\U0001F600"), text("\t")}, {}},
        {"broken UTF-8 is passed over", {text("\xc3"), text("\xa9z"), text("\xe2\x82"), text("\xff")}, {'z'}},

        {"function keys",
         {function_key(1), function_key(2), function_key(3), function_key(4), function_key(5),
          function_key(6), function_key(7), function_key(8), function_key(9), function_key(10),
          function_key(11), function_key(12)},
         {267, 268, 269, 270, 271, 272, 273, 274, 275, 278, 279}},
        {"shifted function keys",
         {shift, function_key(1, KMOD_LSHIFT), function_key(2, KMOD_LSHIFT), function_key(3, KMOD_LSHIFT),
          function_key(4, KMOD_LSHIFT), function_key(5, KMOD_LSHIFT), function_key(6, KMOD_LSHIFT),
          function_key(7, KMOD_LSHIFT), function_key(8, KMOD_LSHIFT), function_key(9, KMOD_LSHIFT),
          function_key(10, KMOD_LSHIFT), function_key(11, KMOD_LSHIFT), function_key(12, KMOD_LSHIFT)},
         {280, 281, 283, 284, 285, 286, 287, 288}},
        {"right Shift, and its release",
         {down(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT), function_key(1, KMOD_RSHIFT),
          up(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT), function_key(1)},
         {280, 267}},
        {"held Shift repeats", {shift, repeat(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT),
                                function_key(3, KMOD_LSHIFT)}, {283}},
        {"Shift with an arrow", {shift, down(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LSHIFT)}, {KEY_LEFT}},

        {"navigation keys",
         {down(SDL_SCANCODE_PAGEUP), down(SDL_SCANCODE_PAGEDOWN), down(SDL_SCANCODE_END),
          down(SDL_SCANCODE_HOME), down(SDL_SCANCODE_LEFT), down(SDL_SCANCODE_UP),
          down(SDL_SCANCODE_RIGHT), down(SDL_SCANCODE_DOWN), down(SDL_SCANCODE_INSERT),
          down(SDL_SCANCODE_DELETE)},
         {KEY_PAGE_UP, KEY_PAGE_DOWN, KEY_END, KEY_HOME, KEY_LEFT, KEY_UP, KEY_RIGHT, KEY_DOWN,
          KEY_INSERT, KEY_DELETE}},
        {"auto-repeat", {down(SDL_SCANCODE_UP), repeat(SDL_SCANCODE_UP), repeat(SDL_SCANCODE_UP)},
         {KEY_UP, KEY_UP, KEY_UP}},

        {"keypad, NumLock off",
         {keypad(0), keypad(1), keypad(2), keypad(3), keypad(4), keypad(5), keypad(6), keypad(7),
          keypad(8), keypad(9)},
         {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}},
        {"keypad, NumLock off: its text is dropped, the next is not",
         {keypad(7), text("7"), text("8")}, {'7', '8'}},
        {"keypad, NumLock on: the digit comes from the text",
         {keypad(7, KMOD_NUM), text("7"), keypad(0, KMOD_NUM), text("0"), keypad(5, KMOD_NUM)}, {'7', '0'}},
        {"keypad point, NumLock off", {down(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD), text(".")}, {}},
        {"keypad point, NumLock on", {down(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM), text(".")}, {'.'}},
        {"keypad operators keep their text",
         {down(SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS), text("+"), down(SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, KMOD_NUM),
          text("/")},
         {'+', '/'}},

        {"Alt with a key gives nothing, its text neither",
         {left_alt, letter('x', KMOD_LALT), text("x"), down(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LALT),
          function_key(1, KMOD_LALT), keypad(7, KMOD_LALT), down(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT),
          up(SDL_SCANCODE_LALT, SDLK_LALT), letter('y'), text("y")},
         {'y'}},
        {"AltGr keeps its characters",
         {down(SDL_SCANCODE_RALT, SDLK_RALT, KMOD_RALT), letter('q', KMOD_RALT), text("@")}, {'@'}},
        {"F10, and Shift+F9 and up, give nothing",
         {function_key(10), shift, function_key(9, KMOD_LSHIFT), function_key(10, KMOD_LSHIFT),
          function_key(11, KMOD_LSHIFT), function_key(12, KMOD_LSHIFT)},
         {}},
        {"keys without a code",
         {ctrl, down(SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK), down(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN),
          down(SDL_SCANCODE_APPLICATION, SDLK_APPLICATION), down(SDL_SCANCODE_F13, SDLK_F13),
          down(SDL_SCANCODE_LGUI, SDLK_LGUI), up(SDL_SCANCODE_A, SDLK_a), up(SDL_SCANCODE_UP, SDLK_UP)},
         {}},
    };
    for (const SdlKeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The fresh state matters between rows: the shifted function keys row never releases
        // Shift, and the next would start with it held.
        std::vector<int> codes = codes_of([&] {
            // One input serves the whole row, because an event's result can depend on the one
            // before: after keypad(7) without NumLock the text "7" is dropped, but the "8" after
            // it is not.
            SdlInput input;
            for (const SDL_Event& e : c.events) {
                WindowEvent events[sdl_input_max_events];
                int count = sdl_input_events(e, &input, events);
                for (int i = 0; i < count; i++) window_procedure(events[i]);
            }
        });
        EXPECT_EQ(codes, c.codes);
    }
}

// A text event holds up to 31 bytes: every character of it is queued.
TEST_F(SdlKeysTest, LongTextQueuesEveryCharacter) {
    // 26 letters and 5 digits make 31 bytes, the most that text() passes on. The 31 codes also fit
    // the 64-slot ring that codes_of reads.
    std::string typed = "abcdefghijklmnopqrstuvwxyz01234";
    std::vector<int> codes = codes_of([&] {
        SdlInput input;
        WindowEvent events[sdl_input_max_events];
        int count = sdl_input_events(text(typed.c_str()), &input, events);
        for (int i = 0; i < count; i++) window_procedure(events[i]);
    });
    // Each byte is ASCII, so it is a character by itself and its value is the code expected.
    EXPECT_EQ(codes, std::vector<int>(typed.begin(), typed.end()));
}

} // namespace
