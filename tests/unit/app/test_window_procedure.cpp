// Window events through the window procedure: key codes, mouse, painting,
// and the Escape path.
#include "app/app_fixture.h"

#include <string>

namespace {

using WindowProcedureTest = ShellTest;

constexpr uint32_t EXT = KEY_DATA_EXTENDED;
constexpr uint32_t ALT = KEY_DATA_ALT;

struct KeyCase {
    const char* what;
    std::vector<WindowEvent> events;
    std::vector<int> codes;
};

TEST_F(WindowProcedureTest, KeyEventsGiveTheirCodes) {
    const KeyCase cases[] = {
        {"page up", {key_down(VK_PRIOR, EXT)}, {KEY_PAGE_UP}},
        {"page down", {key_down(VK_NEXT, EXT)}, {KEY_PAGE_DOWN}},
        {"end", {key_down(VK_END, EXT)}, {KEY_END}},
        {"home", {key_down(VK_HOME, EXT)}, {KEY_HOME}},
        {"left", {key_down(VK_LEFT, EXT)}, {KEY_LEFT}},
        {"up", {key_down(VK_UP, EXT)}, {KEY_UP}},
        {"right", {key_down(VK_RIGHT, EXT)}, {KEY_RIGHT}},
        {"down", {key_down(VK_DOWN, EXT)}, {KEY_DOWN}},
        {"insert", {key_down(VK_INSERT, EXT)}, {KEY_INSERT}},
        {"delete", {key_down(VK_DELETE, EXT)}, {KEY_DELETE}},
        {"other extended key", {key_down(VK_F1, EXT), key_down(VK_CLEAR, EXT)}, {}},
        {"extended key with Alt", {key_down(VK_UP, EXT | ALT)}, {KEY_UP}},

        {"keypad, NumLock off",
         {key_down(VK_INSERT), key_down(VK_END), key_down(VK_DOWN), key_down(VK_NEXT),
          key_down(VK_LEFT), key_down(VK_CLEAR), key_down(VK_RIGHT), key_down(VK_HOME),
          key_down(VK_UP), key_down(VK_PRIOR)},
         {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}},
        {"keypad 7: NumLock on, off, and the Home key",
         {key_down(VK_NUMPAD0 + 7), char_event('7'), key_down(VK_HOME), key_down(VK_HOME, EXT)},
         {'7', '7', KEY_HOME}},
        {"keypad digits with NumLock on come only from the character",
         {key_down(VK_NUMPAD0), key_down(VK_NUMPAD9)}, {}},
        {"keypad point, NumLock off", {key_down(VK_DELETE)}, {}},
        {"keypad point, NumLock on", {key_down(VK_DECIMAL), char_event('.')}, {'.'}},
        {"Alt with a key", {key_down(VK_HOME, ALT), key_down(VK_F1, ALT)}, {}},

        {"function keys",
         {key_down(VK_F1), key_down(VK_F1 + 1), key_down(VK_F1 + 2), key_down(VK_F1 + 3),
          key_down(VK_F1 + 4), key_down(VK_F1 + 5), key_down(VK_F1 + 6), key_down(VK_F1 + 7),
          key_down(VK_F9), key_down(VK_F10), key_down(VK_F11), key_down(VK_F12)},
         {267, 268, 269, 270, 271, 272, 273, 274, 275, 278, 279}},
        {"shifted function keys",
         {key_down(VK_SHIFT), key_down(VK_F1), key_down(VK_F1 + 1), key_down(VK_F1 + 2),
          key_down(VK_F1 + 3), key_down(VK_F1 + 4), key_down(VK_F1 + 5), key_down(VK_F1 + 6),
          key_down(VK_F1 + 7), key_down(VK_F9), key_down(VK_F10), key_down(VK_F11), key_down(VK_F12)},
         {280, 281, 283, 284, 285, 286, 287, 288}},
        {"Shift+F3 is 283", {key_down(VK_SHIFT), key_down(VK_F1 + 2)}, {KEY_SHIFT_F3}},
        {"Shift released", {key_down(VK_SHIFT), key_up(VK_SHIFT), key_down(VK_F1 + 2)}, {269}},
        {"a Shift key-up needs the released bit",
         {key_down(VK_SHIFT), key_up(VK_SHIFT, 0), key_down(VK_F1)}, {KEY_SHIFT_F1}},
        {"held Shift repeats", {key_down(VK_SHIFT), key_down(VK_SHIFT), key_down(VK_F1)}, {280}},
        {"Shift with an arrow", {key_down(VK_SHIFT), key_down(VK_LEFT, EXT)}, {KEY_LEFT}},
        {"Shift with a letter", {key_down(VK_SHIFT), key_down('A'), char_event('A')}, {'A'}},
        {"auto-repeat", {key_down(VK_UP, EXT), key_down(VK_UP, EXT), key_down(VK_UP, EXT)},
         {KEY_UP, KEY_UP, KEY_UP}},

        {"Enter and Ctrl+M", {key_down(13), char_event(13), char_event(13)}, {10, 10}},
        {"characters", {char_event('a'), char_event(' '), char_event(8), char_event(200)},
         {'a', ' ', 8, 200}},
        {"Ctrl+letters and Tab", {char_event(1), char_event(26), char_event(9)}, {1, 26, 9}},
        {"Latin-1 characters", {char_event(0xe9), char_event(0xff), char_event(0xa0)}, {233, 255, 160}},
    };
    // Each case straight into the procedure, and through the headless window.
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        reset_key_queue();
        for (const WindowEvent& e : c.events) window_procedure(e);
        EXPECT_EQ(queued_codes(), c.codes);

        reset_key_queue();
        for (const WindowEvent& e : c.events) headless_push_event(e);
        WindowEvent got;
        for (size_t i = 0; i < c.events.size() && window_next_event(&got); i++) window_procedure(got);
        EXPECT_EQ(queued_codes(), c.codes) << "through the headless window";
    }
}

TEST_F(WindowProcedureTest, ShiftAndNumpadKeysAreConsumedOtherKeysGoOn) {
    EXPECT_EQ(window_procedure(key_down(VK_SHIFT)), 0);
    EXPECT_EQ(window_procedure(key_down(VK_NUMPAD0 + 4)), 0);
    EXPECT_EQ(window_procedure(key_down(VK_LEFT, EXT)), 1);
    EXPECT_EQ(window_procedure(key_down(VK_F10)), 1);
    EXPECT_EQ(window_procedure(key_up(VK_SHIFT)), 1);
    EXPECT_EQ(window_procedure(char_event('x')), 1);
}

TEST_F(WindowProcedureTest, SixtyFourthWaitingKeyIsDropped) {
    for (int i = 0; i < 70; i++) window_procedure(char_event('a' + i % 26));
    std::vector<int> codes = queued_codes();
    ASSERT_EQ(codes.size(), 63u);
    for (int i = 0; i < 63; i++) EXPECT_EQ(codes[i], 'a' + i % 26) << i;
}

TEST_F(WindowProcedureTest, MouseMovesAreClampedAndButtonsKeepThePosition) {
    window_procedure(mouse_event(EVENT_LEFT_DOWN));
    EXPECT_EQ(mouse_state.left_down.load(), 1);
    EXPECT_EQ(mouse_state.mouse_x.load(), 0);  // no move before: (0, 0)
    EXPECT_EQ(mouse_state.mouse_y.load(), 0);
    window_procedure(mouse_event(EVENT_LEFT_UP));
    EXPECT_EQ(mouse_state.left_down.load(), 0);

    window_procedure(mouse_event(EVENT_MOUSE_MOVE, 17, 33));
    EXPECT_EQ(mouse_state.mouse_x.load(), 17);
    EXPECT_EQ(mouse_state.mouse_y.load(), 33);
    window_procedure(mouse_event(EVENT_MOUSE_MOVE, width + 12, height + 9));
    EXPECT_EQ(mouse_state.mouse_x.load(), width - 1);
    EXPECT_EQ(mouse_state.mouse_y.load(), height - 1);

    window_procedure(mouse_event(EVENT_MOUSE_MOVE, 5, 6));
    window_procedure(mouse_event(EVENT_RIGHT_DOWN, 100, 100));
    EXPECT_EQ(mouse_state.right_down.load(), 1);
    EXPECT_EQ(mouse_state.mouse_x.load(), 5);
    EXPECT_EQ(mouse_state.mouse_y.load(), 6);
    window_procedure(mouse_event(EVENT_RIGHT_UP));
    EXPECT_EQ(mouse_state.right_down.load(), 0);
    EXPECT_EQ(counts(process.mouse_semaphore), 7);  // one wake-up per message
    EXPECT_EQ(counts(process.key_semaphore), 0);
}

// Every press leaves its number and position behind, whether or not anyone
// looked before the release; a release keeps both and only lets go.
TEST_F(WindowProcedureTest, ButtonPressesAreCountedWithTheirPosition) {
    struct Press { uint32_t number; bool held; int32_t x, y; };
    auto left = [] {
        uint64_t w = mouse_state.left_press.load();
        return Press{press_number(w), press_held(w), press_x(w), press_y(w)};
    };
    auto right = [] {
        uint64_t w = mouse_state.right_press.load();
        return Press{press_number(w), press_held(w), press_x(w), press_y(w)};
    };
    window_procedure(mouse_event(EVENT_MOUSE_MOVE, 40, 50));
    window_procedure(mouse_event(EVENT_LEFT_DOWN, 1, 1));
    window_procedure(mouse_event(EVENT_LEFT_UP));
    window_procedure(mouse_event(EVENT_MOUSE_MOVE, width + 5, 7));
    EXPECT_EQ(left().number, 1u);
    EXPECT_FALSE(left().held);
    EXPECT_EQ(left().x, 40);
    EXPECT_EQ(left().y, 50);

    window_procedure(mouse_event(EVENT_LEFT_DOWN));
    EXPECT_EQ(left().number, 2u);
    EXPECT_TRUE(left().held);
    EXPECT_EQ(left().x, width - 1);
    EXPECT_EQ(left().y, 7);
    EXPECT_EQ(right().number, 0u);

    window_procedure(mouse_event(EVENT_RIGHT_DOWN));
    window_procedure(mouse_event(EVENT_MOUSE_MOVE, 3, 4));
    window_procedure(mouse_event(EVENT_RIGHT_UP));
    window_procedure(mouse_event(EVENT_RIGHT_UP));   // a stray release counts nothing
    EXPECT_EQ(right().number, 1u);
    EXPECT_FALSE(right().held);
    EXPECT_EQ(right().x, width - 1);
    EXPECT_TRUE(left().held);
    EXPECT_EQ(mouse_state.right_down.load(), 0);
    EXPECT_EQ(mouse_state.left_down.load(), 1);
}

// The number wraps at 31 bits without touching the held bit or the position.
TEST(PressWord, NumberWrapsAlone) {
    std::atomic<uint64_t> press{0x7fffffffu};
    std::atomic<uint8_t> down{0};
    record_button(press, down, true, 65535, 1234);
    EXPECT_EQ(press_number(press.load()), 0u);
    EXPECT_TRUE(press_held(press.load()));
    EXPECT_EQ(press_x(press.load()), 65535);
    EXPECT_EQ(press_y(press.load()), 1234);
    record_button(press, down, true, 0, 0);
    EXPECT_EQ(press_number(press.load()), 1u);
}

TEST_F(WindowProcedureTest, SizeMarksAllDirtyAndPaintPresents) {
    window_procedure(WindowEvent{EVENT_SIZE});
    EXPECT_EQ(screen.dirty_first, 0);
    EXPECT_EQ(screen.dirty_last, screen.screen_total_pixels - 1);
    EXPECT_EQ(screen.screen_width, width);  // the frame buffer keeps its size
    EXPECT_EQ(headless_present_count(), 0);
    EXPECT_EQ(window_procedure(WindowEvent{EVENT_PAINT}), 0);
    EXPECT_EQ(headless_present_count(), 1);
}

TEST_F(WindowProcedureTest, DestroyEndsTheMessageLoop) {
    EXPECT_TRUE(window_still_open());
    EXPECT_EQ(window_procedure(WindowEvent{EVENT_DESTROY}), 0);
    WindowEvent e;
    EXPECT_FALSE(window_next_event(&e));
    EXPECT_EQ(process.stop_flag.load(), 0);  // the closing thread never ran
}

TEST_F(WindowProcedureTest, EscapeClearsTheScreenWithoutTextAndEndsTheLoop) {
    start_closing_thread();
    fillbox(0, 0, width - 1, height, 12);
    refresh_screen();
    RepaintRequest repaints[8];
    headless_take_repaints(repaints, 8);
    window_procedure(char_event('k'));

    EXPECT_EQ(window_procedure(char_event(27)), 0);
    EXPECT_EQ(process.stop_flag.load(), 1);
    EXPECT_EQ(process.closing_thread, nullptr);  // joined by the Escape path
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) ASSERT_EQ(pixel_at(x, y), 0) << x << "," << y;
    ASSERT_EQ(headless_take_repaints(repaints, 8), 1);
    EXPECT_LE(repaints[0].top, 0);
    EXPECT_GE(repaints[0].bottom, height);
    WindowEvent e;
    EXPECT_FALSE(window_next_event(&e));
    EXPECT_EQ(process.closing_message.load(), nullptr);
    poll_key();
    EXPECT_EQ(keys.current_key, 0);  // nothing is taken once stop_flag is set
}

} // namespace
