// The Win32 backend's keys: window messages with their wParam and lParam
// through its input translation and the window procedure, and the codes
// they queue.
#include "platform/keys/key_table.h"

#include "platform/win32/input_win32.h"

namespace {

using Win32KeysTest = KeyTableTest;

// The arguments of a window message without the window handle. It stays a plain aggregate so that
// rows can write messages with no helper, such as WM_SYSCHAR, in braces.
struct Message {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

// Key data: a repeat count of 1 and the flags given.
constexpr uint32_t EXT = 1u << 24;         // extended key
constexpr uint32_t ALT = 1u << 29;         // context code: Alt held
constexpr uint32_t REPEATED = 1u << 30;    // the key was down before
// The unsigned 1u is needed here: bit 31 lies past the range of a signed int.
constexpr uint32_t RELEASED = 1u << 31;    // transition state: going up

// The flags decide which key is meant, as Windows gives the keypad without NumLock the same
// virtual keys as the navigation block. down(VK_HOME, EXT) has the lParam 0x01000001 and is the
// Home key; down(VK_HOME) has 1 and is the keypad's 7.
Message down(WPARAM vk, uint32_t flags = 0) { return {WM_KEYDOWN, vk, static_cast<LPARAM>(1u | flags)}; }
// A genuine key-up has both bits set, hence the default. One row passes 0 instead and expects
// Shift to stay held, so F1 still gives 280: the message alone does not count as a release.
Message up(WPARAM vk, uint32_t flags = REPEATED | RELEASED) {
    return {WM_KEYUP, vk, static_cast<LPARAM>(1u | flags)};
}
// Windows sends F10 as a system key even without Alt, so the F10 row passes 0 to leave the context
// code out.
Message system_down(WPARAM vk, uint32_t flags = ALT) {
    return {WM_SYSKEYDOWN, vk, static_cast<LPARAM>(1u | flags)};
}
// Windows makes these from key-downs through TranslateMessage. Here rows send them by hand, so a
// key-down without one shows what the key gives by itself.
Message character(WPARAM c) { return {WM_CHAR, c, 1}; }

// One row, with the messages in the order they are sent and the codes they must leave in the ring,
// STOPS last if Escape was pressed.
struct Win32KeyCase {
    const char* what;
    std::vector<Message> messages;
    std::vector<int> codes;
};

TEST_F(Win32KeysTest, EveryKeyQueuesItsCode) {
    // Letters, digits and control characters count only as WM_CHAR, so a bare down('A') queues
    // nothing. Character 13 becomes 10 whether Enter or Ctrl+M made it, while 1 and 26 pass
    // unchanged. Rows that end with F2 test for a Shift wrongly taken: after a VK_SHIFT with the
    // context code, or sent as a system key, F2 must give 268 and not the shifted 281. VK_CLEAR is
    // the keypad's 5 only without the extended bit. The character 27 after Escape must add no
    // code.
    const Win32KeyCase cases[] = {
        {"navigation keys",
         {down(VK_PRIOR, EXT), down(VK_NEXT, EXT), down(VK_END, EXT), down(VK_HOME, EXT),
          down(VK_LEFT, EXT), down(VK_UP, EXT), down(VK_RIGHT, EXT), down(VK_DOWN, EXT),
          down(VK_INSERT, EXT), down(VK_DELETE, EXT)},
         {KEY_PAGE_UP, KEY_PAGE_DOWN, KEY_END, KEY_HOME, KEY_LEFT, KEY_UP, KEY_RIGHT, KEY_DOWN,
          KEY_INSERT, KEY_DELETE}},
        {"other extended keys give nothing",
         {down(VK_F1, EXT), down(VK_CLEAR, EXT), down(VK_RETURN, EXT), down(VK_LWIN, EXT),
          down(VK_DIVIDE, EXT)},
         {}},
        {"an extended key with the context code", {down(VK_UP, EXT | ALT)}, {KEY_UP}},
        {"auto-repeat", {down(VK_UP, EXT), down(VK_UP, EXT | REPEATED), down(VK_UP, EXT | REPEATED)},
         {KEY_UP, KEY_UP, KEY_UP}},

        {"keypad, NumLock off",
         {down(VK_INSERT), down(VK_END), down(VK_DOWN), down(VK_NEXT), down(VK_LEFT), down(VK_CLEAR),
          down(VK_RIGHT), down(VK_HOME), down(VK_UP), down(VK_PRIOR)},
         {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}},
        {"keypad 7: NumLock on, off, and the Home key",
         {down(VK_NUMPAD7), character('7'), down(VK_HOME), down(VK_HOME, EXT)}, {'7', '7', KEY_HOME}},
        {"keypad digits with NumLock on come only from the character",
         {down(VK_NUMPAD0), down(VK_NUMPAD5), down(VK_NUMPAD9)}, {}},
        {"keypad point, NumLock off", {down(VK_DELETE)}, {}},
        {"keypad point, NumLock on", {down(VK_DECIMAL), character('.')}, {'.'}},
        {"keypad operators and Enter come as characters",
         {down(VK_ADD), character('+'), down(VK_RETURN, EXT), character(13)}, {'+', 10}},

        {"function keys",
         {down(VK_F1), down(VK_F2), down(VK_F3), down(VK_F4), down(VK_F5), down(VK_F6), down(VK_F7),
          down(VK_F8), down(VK_F9), down(VK_F10), down(VK_F11), down(VK_F12)},
         {267, 268, 269, 270, 271, 272, 273, 274, 275, 278, 279}},
        {"shifted function keys",
         {down(VK_SHIFT), down(VK_F1), down(VK_F2), down(VK_F3), down(VK_F4), down(VK_F5), down(VK_F6),
          down(VK_F7), down(VK_F8), down(VK_F9), down(VK_F10), down(VK_F11), down(VK_F12)},
         {280, 281, 283, 284, 285, 286, 287, 288}},
        {"Shift released", {down(VK_SHIFT), up(VK_SHIFT), down(VK_F3)}, {269}},
        {"a Shift key-up needs the released bit", {down(VK_SHIFT), up(VK_SHIFT, 0), down(VK_F1)}, {280}},
        {"held Shift repeats", {down(VK_SHIFT), down(VK_SHIFT, REPEATED), down(VK_F1)}, {280}},
        {"Shift with an arrow", {down(VK_SHIFT), down(VK_LEFT, EXT)}, {KEY_LEFT}},
        {"Shift with a letter", {down(VK_SHIFT), down('A'), character('A'), up('A'), up(VK_SHIFT)}, {'A'}},

        {"the context code without the extended bit gives nothing",
         {down(VK_HOME, ALT), down(VK_F1, ALT), down(VK_SHIFT, ALT), down(VK_NUMPAD4, ALT), down(VK_F2)},
         {268}},
        {"system keys: Alt combinations and F10",
         {system_down(VK_MENU), system_down('X'), {WM_SYSCHAR, 'x', static_cast<LPARAM>(1u | ALT)},
          system_down(VK_LEFT, EXT | ALT), system_down(VK_SHIFT), system_down(VK_F1),
          {WM_SYSKEYUP, VK_MENU, static_cast<LPARAM>(1u | REPEATED | RELEASED)}, system_down(VK_F10, 0),
          down(VK_F2)},
         {268}},

        {"Enter and Ctrl+M", {down(VK_RETURN), character(13), down(VK_CONTROL), down('M'), character(13)},
         {10, 10}},
        {"Ctrl+letters", {down(VK_CONTROL), down('A'), character(1), down('Z'), character(26)}, {1, 26}},
        {"Tab and Backspace", {down(VK_TAB), character(9), down(VK_BACK), character(8)}, {9, 8}},
        {"Latin-1 characters", {character(0xe9), character(0xff), character(0xa0), character(' ')},
         {233, 255, 160, ' '}},
        {"a character 0 gives nothing", {character(0)}, {}},
        {"Escape runs the Escape path", {character('k'), down(VK_ESCAPE), character(27)}, {'k', STOPS}},
        {"keys without a code",
         {down(VK_CONTROL), down(VK_CAPITAL), down('A'), down('7'), down(VK_SPACE), down(VK_SNAPSHOT, EXT),
          down(VK_APPS, EXT), up('A'), up(VK_CONTROL), up(VK_UP, EXT | REPEATED | RELEASED)},
         {}},
    };
    for (const Win32KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // codes_of resets the process first, so a row may end with Shift or Ctrl still held, as
        // several do.
        std::vector<int> codes = codes_of([&] {
            for (const Message& m : c.messages) {
                WindowEvent event;
                // A message gives at most one event. event is uninitialised until the translation
                // returns true, so it may reach the procedure only then.
                if (win32_input_event(m.message, m.wparam, m.lparam, &event)) window_procedure(event);
            }
        });
        EXPECT_EQ(codes, c.codes);
    }
}

} // namespace
