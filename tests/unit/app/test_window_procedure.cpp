// Window events through the window procedure: key codes, mouse, painting,
// and the Escape path.
#include "app/app_fixture.h"
#include "viewer/viewer.h"

#include <string>

namespace {

using WindowProcedureTest = ShellTest;

// One row of the key table. The events are fed in order and the codes must come out in the same
// order with nothing extra, so an empty list states that the events queue nothing.
struct KeyCase {
    const char* what;
    // Order matters within a row, since a Shift press changes what the function keys after it
    // give.
    std::vector<WindowEvent> events;
    std::vector<int> codes;
};

// Relies on the ten keypad digits having consecutive values, so that keypad(7) is
// WINDOW_KEY_KEYPAD_7. Without NUMLOCK in flags it stands for a press with NumLock off.
WindowEvent keypad(int digit, int flags = 0) {
    return key_down(static_cast<WindowKey>(WINDOW_KEY_KEYPAD_0 + digit), flags);
}

// n counts from 1, hence the - 1: function_key(10) is WINDOW_KEY_F1 + 9. The twelve keys must have
// consecutive values.
WindowEvent function_key(int n) { return key_down(static_cast<WindowKey>(WINDOW_KEY_F1 + n - 1)); }

// What the backends send for a key, and the codes it queues. How each
// backend's own key events come to these is in tests/unit/platform/keys.
TEST_F(WindowProcedureTest, KeyEventsGiveTheirCodes) {
    // A digit key queues its digit on key-down only with NumLock off; with NumLock on the
    // character event brings it, and queueing both would double the digit. F10 queues nothing, so
    // twelve plain function keys give eleven codes: 267 to 275 for F1 to F9, then 278 and 279.
    // With Shift down the twelve give eight codes, and 282 is skipped because Shift+F3 is 283.
    // Keys marked SYSTEM queue nothing, and a SYSTEM Shift does not count as held: the F2 after it
    // still gives KEY_F2.
    const KeyCase cases[] = {
        {"page up", {key_down(WINDOW_KEY_PAGE_UP)}, {KEY_PAGE_UP}},
        {"page down", {key_down(WINDOW_KEY_PAGE_DOWN)}, {KEY_PAGE_DOWN}},
        {"end", {key_down(WINDOW_KEY_END)}, {KEY_END}},
        {"home", {key_down(WINDOW_KEY_HOME)}, {KEY_HOME}},
        {"left", {key_down(WINDOW_KEY_LEFT)}, {KEY_LEFT}},
        {"up", {key_down(WINDOW_KEY_UP)}, {KEY_UP}},
        {"right", {key_down(WINDOW_KEY_RIGHT)}, {KEY_RIGHT}},
        {"down", {key_down(WINDOW_KEY_DOWN)}, {KEY_DOWN}},
        {"insert", {key_down(WINDOW_KEY_INSERT)}, {KEY_INSERT}},
        {"delete", {key_down(WINDOW_KEY_DELETE)}, {KEY_DELETE}},
        {"a key without a code", {key_down(WINDOW_KEY_NONE), key_up(WINDOW_KEY_NONE)}, {}},

        {"keypad, NumLock off",
         {keypad(0), keypad(1), keypad(2), keypad(3), keypad(4), keypad(5), keypad(6), keypad(7),
          keypad(8), keypad(9)},
         {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}},
        {"keypad 7: NumLock on, off, and the Home key",
         {keypad(7, NUMLOCK), char_event('7'), keypad(7), key_down(WINDOW_KEY_HOME)},
         {'7', '7', KEY_HOME}},
        {"keypad digits with NumLock on come only from the character",
         {keypad(0, NUMLOCK), keypad(9, NUMLOCK)}, {}},
        {"keypad point, NumLock off", {key_down(WINDOW_KEY_KEYPAD_POINT)}, {}},
        {"keypad point, NumLock on", {key_down(WINDOW_KEY_KEYPAD_POINT, NUMLOCK), char_event('.')}, {'.'}},
        {"Alt with a key",
         {key_down(WINDOW_KEY_KEYPAD_7, SYSTEM), key_down(WINDOW_KEY_F1, SYSTEM), key_down(WINDOW_KEY_UP, SYSTEM),
          key_down(WINDOW_KEY_SHIFT, SYSTEM), function_key(2)},
         {KEY_F2}},

        {"function keys",
         {function_key(1), function_key(2), function_key(3), function_key(4), function_key(5),
          function_key(6), function_key(7), function_key(8), function_key(9), function_key(10),
          function_key(11), function_key(12)},
         {267, 268, 269, 270, 271, 272, 273, 274, 275, 278, 279}},
        {"shifted function keys",
         {key_down(WINDOW_KEY_SHIFT), function_key(1), function_key(2), function_key(3), function_key(4),
          function_key(5), function_key(6), function_key(7), function_key(8), function_key(9),
          function_key(10), function_key(11), function_key(12)},
         {280, 281, 283, 284, 285, 286, 287, 288}},
        {"Shift+F3 is 283", {key_down(WINDOW_KEY_SHIFT), function_key(3)}, {KEY_SHIFT_F3}},
        {"Shift released", {key_down(WINDOW_KEY_SHIFT), key_up(WINDOW_KEY_SHIFT), function_key(3)}, {269}},
        {"only the Shift key-up lets go of Shift",
         {key_down(WINDOW_KEY_SHIFT), key_up(WINDOW_KEY_F1), key_up(WINDOW_KEY_NONE), function_key(1)},
         {KEY_SHIFT_F1}},
        {"held Shift repeats", {key_down(WINDOW_KEY_SHIFT), key_down(WINDOW_KEY_SHIFT), function_key(1)}, {280}},
        {"Shift with an arrow", {key_down(WINDOW_KEY_SHIFT), key_down(WINDOW_KEY_LEFT)}, {KEY_LEFT}},
        {"Shift with a letter", {key_down(WINDOW_KEY_SHIFT), char_event('A')}, {'A'}},
        {"auto-repeat", {key_down(WINDOW_KEY_UP), key_down(WINDOW_KEY_UP), key_down(WINDOW_KEY_UP)},
         {KEY_UP, KEY_UP, KEY_UP}},

        {"Enter and Ctrl+M", {char_event(13), char_event(13)}, {10, 10}},
        {"characters", {char_event('a'), char_event(' '), char_event(8), char_event(200)},
         {'a', ' ', 8, 200}},
        {"Ctrl+letters and Tab", {char_event(1), char_event(26), char_event(9)}, {1, 26, 9}},
        {"Latin-1 characters", {char_event(0xe9), char_event(0xff), char_event(0xa0)}, {233, 255, 160}},
    };
    // Each case straight into the procedure, and through the headless window.
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // All rows share one test body, so the fixture is set up again by hand. Rows such as
        // "Shift with an arrow" end with Shift still down, which would shift the function keys of
        // a later pass.
        SetUp();
        for (const WindowEvent& e : c.events) window_procedure(e);
        EXPECT_EQ(queued_codes(), c.codes);

        SetUp();
        for (const WindowEvent& e : c.events) headless_push_event(e);
        WindowEvent got;
        // The count is tested before window_next_event, so the loop never asks for an event beyond
        // those pushed, and it also stops early if the window hands out fewer.
        for (size_t i = 0; i < c.events.size() && window_next_event(&got); i++) window_procedure(got);
        EXPECT_EQ(queued_codes(), c.codes) << "through the headless window";
    }
}

// A result of 0 means the event is consumed, 1 that it goes on to further handling. The result is
// independent of queueing: F10 queues no code and still goes on, and the release of Shift goes on
// although its press is consumed.
TEST_F(WindowProcedureTest, ShiftAndNumpadKeysAreConsumedOtherKeysGoOn) {
    EXPECT_EQ(window_procedure(key_down(WINDOW_KEY_SHIFT)), 0);
    EXPECT_EQ(window_procedure(keypad(4, NUMLOCK)), 0);
    EXPECT_EQ(window_procedure(key_down(WINDOW_KEY_LEFT)), 1);
    EXPECT_EQ(window_procedure(function_key(10)), 1);
    EXPECT_EQ(window_procedure(key_up(WINDOW_KEY_SHIFT)), 1);
    EXPECT_EQ(window_procedure(char_event('x')), 1);
}

TEST_F(WindowProcedureTest, SixtyFourthWaitingKeyIsDropped) {
    // Characters i = 0 to 62 fill the queue and the last seven, 63 to 69, are lost. A full queue
    // therefore drops the newest key and leaves the waiting ones in place.
    for (int i = 0; i < 70; i++) window_procedure(char_event('a' + i % 26));
    std::vector<int> codes = queued_codes();
    // Must be an ASSERT, because the loop below indexes 63 elements.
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
    // A move past the right or bottom edge is pulled back to the last pixel, so readers of the
    // position can use it as a pixel coordinate without a check of their own.
    window_procedure(mouse_event(EVENT_MOUSE_MOVE, width + 12, height + 9));
    EXPECT_EQ(mouse_state.mouse_x.load(), width - 1);
    EXPECT_EQ(mouse_state.mouse_y.load(), height - 1);

    window_procedure(mouse_event(EVENT_MOUSE_MOVE, 5, 6));
    // The position carried by a button event is ignored: after the move to (5, 6) a press at (100,
    // 100) leaves the mouse at (5, 6).
    window_procedure(mouse_event(EVENT_RIGHT_DOWN, 100, 100));
    EXPECT_EQ(mouse_state.right_down.load(), 1);
    EXPECT_EQ(mouse_state.mouse_x.load(), 5);
    EXPECT_EQ(mouse_state.mouse_y.load(), 6);
    window_procedure(mouse_event(EVENT_RIGHT_UP));
    EXPECT_EQ(mouse_state.right_down.load(), 0);
    // The seven are two left button events, three moves and two right button events. Mouse events
    // must not wake whoever waits for keys.
    EXPECT_EQ(counts(process.mouse_semaphore), 7);  // one wake-up per message
    EXPECT_EQ(counts(process.key_semaphore), 0);
}

// The pointer is outside from the backend's leave until its next move; the
// position stays as it was.
TEST_F(WindowProcedureTest, ThePointerLeavesUntilItMovesAgain) {
    // The pointer counts as inside from the start, before any move has arrived.
    EXPECT_EQ(mouse_state.pointer_inside.load(), 1);
    window_procedure(mouse_event(EVENT_MOUSE_MOVE, 17, 33));
    EXPECT_EQ(window_procedure(mouse_event(EVENT_MOUSE_LEAVE)), 1);
    EXPECT_EQ(mouse_state.pointer_inside.load(), 0);
    EXPECT_EQ(mouse_state.mouse_x.load(), 17);
    EXPECT_EQ(mouse_state.mouse_y.load(), 33);
    window_procedure(mouse_event(EVENT_MOUSE_MOVE, 18, 33));
    EXPECT_EQ(mouse_state.pointer_inside.load(), 1);
}

// Every press leaves its number and position behind, whether or not anyone
// looked before the release; a release keeps both and only lets go.
TEST_F(WindowProcedureTest, ButtonPressesAreCountedWithTheirPosition) {
    struct Press { uint32_t number; bool held; int32_t x, y; };
    auto left = [] {
        // The word is loaded once and then taken apart, so that number, held bit and position
        // belong to the same press. A load for each field could mix two presses.
        uint64_t w = mouse_state.left_press.load();
        return Press{press_number(w), press_held(w), press_x(w), press_y(w)};
    };
    auto right = [] {
        uint64_t w = mouse_state.right_press.load();
        return Press{press_number(w), press_held(w), press_x(w), press_y(w)};
    };
    window_procedure(mouse_event(EVENT_MOUSE_MOVE, 40, 50));
    // The press records (40, 50), where the last move left the pointer, and not its own (1, 1).
    window_procedure(mouse_event(EVENT_LEFT_DOWN, 1, 1));
    window_procedure(mouse_event(EVENT_LEFT_UP));
    // This move comes after the release and must not alter the recorded press. It only sets the
    // place for the next one, with x clamped to width - 1.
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
    // A move while the button is held does not drag the recorded position along, so x is still
    // width - 1 after the release.
    window_procedure(mouse_event(EVENT_MOUSE_MOVE, 3, 4));
    window_procedure(mouse_event(EVENT_RIGHT_UP));
    window_procedure(mouse_event(EVENT_RIGHT_UP));   // a stray release counts nothing
    EXPECT_EQ(right().number, 1u);
    EXPECT_FALSE(right().held);
    EXPECT_EQ(right().x, width - 1);
    // The left button was never released after its second press; the right button's events leave
    // its word and its flag alone.
    EXPECT_TRUE(left().held);
    EXPECT_EQ(mouse_state.right_down.load(), 0);
    EXPECT_EQ(mouse_state.left_down.load(), 1);
}

// The number wraps at 31 bits without touching the held bit or the position.
TEST(PressWord, NumberWrapsAlone) {
    // The number fills the low 31 bits, here all ones with the held bit clear. One more press must
    // give 0; a plain addition would carry into bit 31.
    std::atomic<uint64_t> press{0x7fffffffu};
    std::atomic<uint8_t> down{0};
    record_button(press, down, true, 65535, 1234);
    EXPECT_EQ(press_number(press.load()), 0u);
    EXPECT_TRUE(press_held(press.load()));
    EXPECT_EQ(press_x(press.load()), 65535);
    EXPECT_EQ(press_y(press.load()), 1234);
    // A second press with no release between them is counted as well, taking the number from 0 to
    // 1.
    record_button(press, down, true, 0, 0);
    EXPECT_EQ(press_number(press.load()), 1u);
}

TEST_F(WindowProcedureTest, SizeMarksAllDirtyAndPaintPresents) {
    window_procedure(WindowEvent{EVENT_SIZE});
    EXPECT_EQ(screen.dirty_first, 0);
    // The dirty range is given in pixel indices with both ends included, hence the - 1.
    EXPECT_EQ(screen.dirty_last, screen.screen_total_pixels - 1);
    EXPECT_EQ(screen.screen_width, width);  // the frame buffer keeps its size
    EXPECT_EQ(headless_present_count(), 0);
    // A size event only marks pixels as dirty; the frame reaches the window when the paint event
    // comes.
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
    // The Escape path hands over to this thread and joins it, so it has to be running before the
    // key arrives.
    start_closing_thread();
    fillbox(0, 0, width - 1, height, 12);
    refresh_screen();
    RepaintRequest repaints[8];
    // Takes away the repaint requests made so far, so that the single one counted later is due to
    // Escape.
    headless_take_repaints(repaints, 8);
    // Leaves a key waiting in the queue, which gives poll_key at the end something it must refuse
    // to take.
    window_procedure(char_event('k'));

    EXPECT_EQ(window_procedure(char_event(27)), 0);
    EXPECT_EQ(process.stop_flag.load(), 1);
    EXPECT_EQ(process.closing_thread, nullptr);  // joined by the Escape path
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) ASSERT_EQ(pixel_at(x, y), 0) << x << "," << y;
    ASSERT_EQ(headless_take_repaints(repaints, 8), 1);
    // The request may reach past the screen, but it has to cover every row.
    EXPECT_LE(repaints[0].top, 0);
    EXPECT_GE(repaints[0].bottom, height);
    WindowEvent e;
    EXPECT_FALSE(window_next_event(&e));
    EXPECT_EQ(process.closing_message.load(), nullptr);
    poll_key();
    EXPECT_EQ(keys.current_key, 0);  // nothing is taken once stop_flag is set
}

} // namespace
