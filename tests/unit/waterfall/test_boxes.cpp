// Parameter boxes: layout, texts, the colour and mode keys, mouse clicks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/receiver.h"
#include "net/transform_stream.h"
#include "platform/thread.h"
#include "base/key_queue.h"
#include "base/process.h"
#include "store/history.h"
#include "store/power_rows.h"
#include "support/test_support.h"
#include "waterfall/axis.h"
#include "waterfall/boxes.h"
#include "waterfall/colours.h"
#include "waterfall/commands.h"
#include "waterfall/view.h"
#include "viewer/viewer.h"

namespace {

constexpr int32_t B = 592;   // waterfall_bottom

bool box_shows(int box, const char* s) {
    const ParamBox& p = boxes.param_boxes[box];
    return shows_text(p.x1 + 1, p.y1 + 2, s);
}

bool box_is_empty(int box) {
    const ParamBox& p = boxes.param_boxes[box];
    for (int y = p.y1 + 1; y < p.y2; y++)
        for (int x = p.x1 + 1; x < p.x2; x++)
            if (pixel_at(x, y) != 0) return false;
    return true;
}

// The window thread's side of a mouse message: the pointer moves to (x, y)
// and each button whose state differs is pressed or released there.
void set_mouse(int x, int y, int left, int right) {
    mouse_state.mouse_x.store(x);
    mouse_state.mouse_y.store(y);
    if ((mouse_state.left_down.load() != 0) != (left != 0))
        record_button(mouse_state.left_press, mouse_state.left_down, left != 0, x, y);
    if ((mouse_state.right_down.load() != 0) != (right != 0))
        record_button(mouse_state.right_press, mouse_state.right_down, right != 0, x, y);
}

// One mouse message as the mouse thread handles it.
void mouse_message(int x, int y, int left, int right) {
    set_mouse(x, y, left, right);
    take_mouse_snapshot();
    hit_test_boxes();
}

struct BoxesTest : ::testing::Test {
    void SetUp() override {
        fresh_viewer();

        test_screen(1200, 700, 1);
        view.waterfall_top = 16;
        view.waterfall_lines = 576;
        view.waterfall_bottom = B;
        view.waterfall_row = B - 1;
        ring.fft2_size = 8192;
        receiver.sample_rate = 8192;
        receiver.channels = 2;
        receiver.centre_frequency.store(14.0);
        axis.X0 = 14.0;
        init_zoom(1200, 8192);
        update_frequency_axis();
        history.history_slots = 64;
        history.slot_mask = 63;
        ring.seconds_per_transform = 0.5f;
    }
    void TearDown() override {
        fresh_viewer();
    }

    std::vector<unsigned char> frame() {
        return {screen.frame_buffer, screen.frame_buffer + screen.screen_total_pixels};
    }
};

TEST_F(BoxesTest, LayoutForFontScale1) {
    ASSERT_EQ(text_grid.text_width, 8);
    ASSERT_EQ(text_grid.text_height, 10);
    EXPECT_EQ(boxes.box_count.load(), 0);
    layout_boxes();
    EXPECT_EQ(boxes.box_count.load(), 7);
    const ParamBox expected[7] = {
        {0, 178, B + 2, B + 12},   {194, 324, B + 2, B + 12}, {340, 430, B + 2, B + 12},
        {0, 178, B + 14, B + 24},  {188, 366, B + 14, B + 24}, {376, 554, B + 14, B + 24},
        {0, 122, B + 24, B + 34},
    };
    for (int i = 0; i < 7; i++) {
        const ParamBox& p = boxes.param_boxes[i];
        EXPECT_EQ(p.x1, expected[i].x1) << i;
        EXPECT_EQ(p.x2, expected[i].x2) << i;
        EXPECT_EQ(p.y1, expected[i].y1) << i;
        EXPECT_EQ(p.y2, expected[i].y2) << i;
        // Frame lines in colour 10 on the coordinates.
        EXPECT_EQ(pixel_at(p.x1, p.y1), 10) << i;
        EXPECT_EQ(pixel_at(p.x2, p.y2), 10) << i;
        EXPECT_EQ(pixel_at((p.x1 + p.x2) / 2, p.y2), 10) << i;
        EXPECT_EQ(pixel_at(p.x2, (p.y1 + p.y2) / 2), 10) << i;
        EXPECT_EQ(pixel_at(p.x2 - 1, p.y1 + 1), 0) << i;
    }
    EXPECT_TRUE(box_shows(0, "X0=14.000000MHz"));
    EXPECT_TRUE(box_shows(1, "dX=6.0000Hz"));
    EXPECT_TRUE(box_shows(2, "Avg 2"));
    EXPECT_TRUE(box_shows(3, "Color ref 1.14"));
    EXPECT_TRUE(box_shows(4, "Color gain 20.00"));
    EXPECT_TRUE(box_shows(5, "Del 0.0.0"));
    EXPECT_TRUE(box_shows(6, "C LEFT"));
    // Text in glyph colour 7.
    int lit = 0;
    for (int x = 195; x < 324; x++)
        for (int y = B + 3; y < B + 12; y++) lit += pixel_at(x, y) == 7;
    EXPECT_GT(lit, 20);
}

TEST_F(BoxesTest, TextsAndWait) {
    layout_boxes();
    show_box_wait(2);
    EXPECT_TRUE(box_shows(2, "WAIT"));
    view.average_length = 16;
    show_avg();
    EXPECT_TRUE(box_shows(2, "Avg 16"));
    // A shorter text leaves nothing of the longer one.
    show_box_text(4, "x");
    const ParamBox& p = boxes.param_boxes[4];
    for (int x = p.x1 + 9; x < p.x2; x++)
        for (int y = p.y1 + 1; y < p.y2 - 1; y++) ASSERT_EQ(pixel_at(x, y), 0) << x << "," << y;
}

// A text longer than its box is cut to the box with an overflow mark; one
// that fits is drawn as it stands. Either way nothing outside the box changes.
TEST_F(BoxesTest, LongTextsStayInTheirBox) {
    layout_boxes();
    struct Case {
        int box;
        void (*set)();
        const char* shown;
    } cases[] = {
        {BOX_X0, [] { axis.X0 = 1e15; show_x0(); }, "X0=1000000000000000.0>"},
        {BOX_X0, [] { axis.X0 = -1e19; show_x0(); }, "X0=-10000000000000000>"},
        {BOX_X0, [] { axis.X0 = 1234.5; show_x0(); }, "X0=1234.500000MHz"},
        {BOX_DX, [] { axis.dX = 1e12; show_dx(); }, "dX=100000000000>"},
        {BOX_AVG, [] { view.average_length = 2147483647; show_avg(); }, "Avg 214748>"},
        {BOX_COLOUR_GAIN, [] { colours.colour_gain = 1e30f; show_colour_gain(); }, "Color gain 1000000015>"},
        {BOX_COLOUR_GAIN, [] { colours.colour_gain = 20.0f; show_colour_gain(); }, "Color gain 20.00"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> before = frame();
        c.set();
        EXPECT_TRUE(box_shows(c.box, c.shown)) << c.shown;
        const ParamBox& p = boxes.param_boxes[c.box];
        int changed_outside = 0;
        for (int y = 0; y < screen.screen_height; y++)
            for (int x = 0; x < screen.screen_width; x++) {
                bool inside = x > p.x1 && x < p.x2 && y > p.y1 && y < p.y2;
                size_t i = size_t(screen.screen_height - y) * size_t(screen.screen_width) + size_t(x);
                if (!inside && before[i] != screen.frame_buffer[i]) changed_outside++;
            }
        EXPECT_EQ(changed_outside, 0) << c.shown;
    }
}

TEST_F(BoxesTest, FormatDelay) {
    struct { int32_t seconds; const char* text; } cases[] = {
        {3725, "Del 1.2.5"}, {0, "Del 0.0.0"}, {59, "Del 0.0.59"}, {60, "Del 0.1.0"},
        {86399, "Del 23.59.59"}, {90061, "Del 25.1.1"},
    };
    for (auto& c : cases) {
        char out[32];
        format_delay(c.seconds, out, sizeof out);
        EXPECT_STREQ(out, c.text);
    }
}

TEST_F(BoxesTest, DelayOfTheTopLine) {
    layout_boxes();
    // Live: from the row being accumulated, modulo the history.
    history.next_slot = 3;
    history.average_start_slot = 60;   // 7 slots of 0.5 s
    view.live = 1;
    show_delay();
    EXPECT_TRUE(box_shows(5, "Del 0.0.3"));
    // Moved back in time: from view_slot.
    ring.seconds_per_transform = 100.0f;
    history.view_slot = 30;            // 37 slots: 3700 s
    view.live = 0;
    show_delay();
    EXPECT_TRUE(box_shows(5, "Del 1.1.40"));
    // Ages past 2^31 s (1 Hz, N = 2^14, a long history: 8.6e9 s) stop there.
    history.history_slots = 1 << 20;
    ring.seconds_per_transform = 16384.0f;
    history.next_slot = (1 << 19) + 30;   // 2^19 slots
    show_delay();
    EXPECT_TRUE(box_shows(5, "Del 596523.14.7"));
}

TEST_F(BoxesTest, ColourKeys) {
    layout_boxes();
    struct { void (*key)(); float ref, gain; const char* text; int box; } steps[] = {
        {colour_ref_down, 1.30103f - 0.2875f, 20.0f, "Color ref 0.06", 3},
        {colour_ref_up, 1.30103f, 20.0f, "Color ref 1.14", 3},
        {colour_gain_up, 1.30103f, 25.0f, "Color gain 25.00", 4},
        {colour_gain_down, 1.30103f, 18.75f, "Color gain 18.75", 4},   // x 0.75, not 0.8
        {colour_ref_up, 1.30103f + 5.75f / 18.75f, 18.75f, "Color ref 2.06", 3},
    };
    for (auto& s : steps) {
        s.key();
        EXPECT_NEAR(colours.colour_ref, s.ref, 1e-6) << s.text;
        EXPECT_FLOAT_EQ(colours.colour_gain, s.gain) << s.text;
        EXPECT_TRUE(box_shows(s.box, s.text)) << s.text;
    }
}

TEST_F(BoxesTest, ColourRefAtZeroAndBelow) {
    layout_boxes();
    struct { float ref; const char* text; } cases[] = {
        {1.0f, "Color ref 0.00"}, {10.0f, "Color ref 10.00"}, {0.0f, "Color ref -inf"},
        {-0.2875f, "Color ref <0"}, {-100.0f, "Color ref <0"},
    };
    for (auto& c : cases) {
        colours.colour_ref = c.ref;
        show_colour_ref();
        EXPECT_TRUE(box_shows(3, c.text)) << c.text;
    }
    // Reached with the keys: 0.2875 below zero after five presses of A.
    colours.colour_ref = 1.15f;
    for (int i = 0; i < 5; i++) colour_ref_down();
    EXPECT_LT(colours.colour_ref, 0.0f);
    EXPECT_TRUE(box_shows(3, "Color ref <0"));
}

TEST_F(BoxesTest, ZCyclesModesWithTwoChannels) {
    layout_boxes();
    const char* expected[9] = {"C RIGHT", "TOTAL", "LIN 0", "LIN 30", "LIN 60",
                               "LIN 90", "LIN 120", "LIN 150", "C LEFT"};
    for (int i = 0; i < 9; i++) {
        next_pol_mode();
        EXPECT_EQ(power_rows.pol_mode, (7 + i) % 9);
        EXPECT_TRUE(box_shows(6, expected[i])) << expected[i];
    }
}

TEST_F(BoxesTest, OneChannelHasNoModeAndZDoesNothing) {
    receiver.channels = 1;
    layout_boxes();
    EXPECT_TRUE(box_is_empty(6));
    EXPECT_EQ(pixel_at(122, B + 30), 10);   // the frame stands
    auto before = frame();
    next_pol_mode();
    EXPECT_EQ(power_rows.pol_mode, 6);
    EXPECT_EQ(frame(), before);
}

// Mouse messages, mouse thread passes and worker passes in a given order.
// Places: I inside box 1, C its top left frame corner, O between boxes 0
// and 1, U below all boxes, E the edge shared by boxes 3 and 6, T inside
// box 3. L/l and R/r: left and right button down/up; '.': a pass of the
// mouse thread; 'w': a pass of the worker, which writes down the press it
// takes as box and button ("1L"); at each 'w' that press is already over.
std::string run_mouse_script(const char* script) {
    std::string taken;
    int x = 0, y = 0;
    for (const char* c = script; *c; c++) {
        int left = mouse_state.left_down.load(), right = mouse_state.right_down.load();
        switch (*c) {
        case 'I': x = 259; y = B + 7; break;
        case 'C': x = 194; y = B + 2; break;
        case 'O': x = 186; y = B + 7; break;
        case 'U': x = 259; y = B + 40; break;
        case 'E': x = 100; y = B + 24; break;
        case 'T': x = 100; y = B + 20; break;
        case 'L': left = 1; break;
        case 'l': left = 0; break;
        case 'R': right = 1; break;
        case 'r': right = 0; break;
        case '.':
            take_mouse_snapshot();
            hit_test_boxes();
            continue;
        case 'w': {
            int32_t box = boxes.clicked_box.load();
            if (box != -1) {
                taken += static_cast<char>('0' + box);
                taken += boxes.click_button.load() & 128 ? 'R' : 'L';
            }
            handle_click();
            continue;
        }
        default: continue;
        }
        set_mouse(x, y, left, right);
    }
    return taken;
}

TEST_F(BoxesTest, PressesAndTheirActions) {
    layout_boxes();
    struct {
        const char* what;
        const char* script;
        const char* taken;
    } cases[] = {
        {"click", "I L . l . w", "1L"},
        {"right click", "I R . r . w", "1R"},
        {"down and up before the mouse thread looks", "I L l . w", "1L"},
        {"down and up, then moved away before it looks", "I R r O . w", "1R"},
        {"two clicks", "I L l . w L l . w", "1L1L"},
        {"released and pressed again before the worker looks", "I L . l L w . l w", "1L1L"},
        {"held and moved: one press", "I L . O . I . C . l . w . w", "1L"},
        {"frame corner counts as inside", "C L l . w", "1L"},
        {"edge of boxes 3 and 6: the last", "E L l . w", "6L"},
        {"inside box 3", "T L l . w", "3L"},
        {"between boxes", "O L l . w", ""},
        {"below the boxes", "U R r . w", ""},
        {"pressed outside, dragged in", "O L . I . l . w", "1L"},
        {"pressed outside, dragged in before a look", "O L I . l w", "1L"},
        {"pressed and released outside, then moved in", "O L . l . I . w", ""},
        {"the same with no look in between", "O L l I . w", ""},
        {"both down: right first, then left", "I L R . r w . l w", "1R1L"},
        {"both clicked before a look", "I L R l r . w . w", "1R1L"},
        {"pressed while one is recorded: acts after", "I L l . R r . w . w", "1L1R"},
    };
    for (auto& c : cases) {
        SetUp();
        layout_boxes();
        boxes.left_resolved.store(0);
        boxes.right_resolved.store(0);
        boxes.clicked_box.store(-1);
        EXPECT_EQ(run_mouse_script(c.script), c.taken) << c.what;
        EXPECT_EQ(boxes.clicked_box.load(), -1) << c.what;
    }
}

TEST_F(BoxesTest, NoHitBeforeLayoutOrAfterStop) {
    mouse_message(259, B + 7, 1, 0);
    EXPECT_EQ(boxes.clicked_box.load(), -1);
    layout_boxes();
    process.stop_flag.store(1);
    mouse_message(259, B + 7, 1, 0);
    EXPECT_EQ(boxes.clicked_box.load(), -1);
    process.stop_flag.store(0);
}

// The worker side, with a mouse thread that holds the button, moves over the
// box for a while and then lets go.
struct Hold {
    std::thread t;
    Hold(int left, int right, int release_left, int release_right, int moves = 20) {
        t = std::thread([=] {
            auto& latch = right ? boxes.right_latched : boxes.left_latched;
            // Until the worker has taken the press (a few seconds at most, so
            // that a worker that never takes it fails rather than hangs).
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while ((latch.load() == 0 || boxes.clicked_box.load() != -1) &&
                   std::chrono::steady_clock::now() < give_up)
                std::this_thread::yield();
            for (int i = 0; i < moves; i++) mouse_message(200 + i, B + 7, left, right);
            mouse_message(200, B + 7, left && !release_left, right && !release_right);
        });
    }
    ~Hold() { t.join(); }
};

TEST_F(BoxesTest, ClickActsOnceHoweverLongHeld) {
    layout_boxes();
    ASSERT_EQ(axis.bins_per_pixel, 6);
    handle_click();   // nothing pending
    EXPECT_EQ(axis.bins_per_pixel, 6);

    // Right: expand once.
    mouse_message(259, B + 7, 0, 1);
    {
        Hold hold(0, 1, 0, 1);
        handle_click();
    }
    EXPECT_EQ(axis.bins_per_pixel, 3);
    EXPECT_EQ(boxes.right_latched.load(), 0);
    EXPECT_EQ(boxes.clicked_box.load(), -1);
    EXPECT_TRUE(box_shows(1, "dX=3.0000Hz"));
    handle_click();
    EXPECT_EQ(axis.bins_per_pixel, 3);

    // Left: contract once; then a second click acts once again.
    for (int expected : {6, 12}) {
        mouse_message(259, B + 7, 1, 0);
        {
            Hold hold(1, 0, 1, 0);
            handle_click();
        }
        EXPECT_EQ(axis.bins_per_pixel, expected);
        EXPECT_EQ(boxes.left_latched.load(), 0);
    }
}

TEST_F(BoxesTest, BothButtonsRightFirstThenLeft) {
    layout_boxes();
    mouse_message(259, B + 7, 1, 1);
    ASSERT_EQ(boxes.click_button.load(), 128);
    {
        // While the right is held the left press is recorded; then the right
        // is released with the left still down.
        Hold hold(1, 1, 0, 1);
        handle_click();
    }
    EXPECT_EQ(axis.bins_per_pixel, 3);
    EXPECT_EQ(boxes.clicked_box.load(), 1);
    EXPECT_EQ(boxes.click_button.load(), 0);
    {
        Hold hold(1, 0, 1, 0);
        handle_click();
    }
    EXPECT_EQ(axis.bins_per_pixel, 6);
    EXPECT_EQ(boxes.clicked_box.load(), -1);
}

TEST_F(BoxesTest, ClickInAnotherBoxChangesNothing) {
    layout_boxes();
    auto before = frame();
    for (int box : {0, 2, 3, 4, 5, 6}) {
        const ParamBox& p = boxes.param_boxes[box];
        mouse_message(p.x1 + 3, p.y1 + 3, 1, 0);
        ASSERT_EQ(boxes.clicked_box.load(), box);
        set_mouse(p.x1 + 3, p.y1 + 3, 0, 0);
        handle_click();
        EXPECT_EQ(boxes.clicked_box.load(), -1);
        EXPECT_EQ(boxes.left_latched.load(), 0);
    }
    EXPECT_EQ(axis.bins_per_pixel, 6);
    EXPECT_EQ(frame(), before);
}

TEST_F(BoxesTest, WaitForReleaseEndsOnStop) {
    layout_boxes();
    mouse_message(259, B + 7, 1, 0);
    std::thread closing([] {
        while (boxes.clicked_box.load() != -1) std::this_thread::yield();
        process.stop_flag.store(1);
    });
    handle_click();
    closing.join();
    EXPECT_EQ(mouse_state.left_down.load(), 1);
    EXPECT_EQ(axis.bins_per_pixel, 12);
    process.stop_flag.store(0);
}

// The three threads at once: clicks whose press and release come together,
// each sent as soon as the worker has taken the one before (so a release and
// the next press often fall inside one wait for a release, and a press often
// arrives while the last is still recorded).
TEST_F(BoxesTest, QuickClicksWithMouseThreadAndWorkerEachActOnce) {
    layout_boxes();
    process.mouse_semaphore = semaphore_create(0, 1024);
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::string buttons;   // worker's record, read after the join
    std::thread mouse([&] {
        while (!done.load()) {
            if (!semaphore_wait_for(process.mouse_semaphore, 5)) continue;
            take_mouse_snapshot();
            hit_test_boxes();
        }
    });
    std::thread worker([&] {
        while (!done.load()) {
            sleep_us(1000);
            if (boxes.clicked_box.load(std::memory_order_acquire) != -1) {
                buttons += boxes.click_button.load() & 128 ? 'R' : 'L';
                taken.fetch_add(1);
            }
            handle_click();
        }
    });

    const std::string clicks = "LLLRRRRLRL";
    mouse_state.mouse_x.store(259);
    mouse_state.mouse_y.store(B + 7);
    for (size_t i = 0; i < clicks.size(); i++) {
        bool right = clicks[i] == 'R';
        auto& press = right ? mouse_state.right_press : mouse_state.left_press;
        auto& down = right ? mouse_state.right_down : mouse_state.left_down;
        record_button(press, down, true, 259, B + 7);
        semaphore_release(process.mouse_semaphore);
        record_button(press, down, false, 259, B + 7);
        semaphore_release(process.mouse_semaphore);
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (taken.load() <= static_cast<int>(i) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::yield();
    }
    done.store(true);
    mouse.join();
    worker.join();
    EXPECT_EQ(buttons, clicks);
    EXPECT_EQ(axis.bins_per_pixel, 6);
}

// Clearing a taken press wakes the mouse thread for presses that came
// while it was recorded.
TEST_F(BoxesTest, TakingAPressWakesTheMouseThread) {
    layout_boxes();
    process.mouse_semaphore = semaphore_create(0, 1024);
    mouse_message(259, B + 7, 1, 0);
    set_mouse(259, B + 7, 0, 0);
    handle_click();
    EXPECT_TRUE(semaphore_wait_for(process.mouse_semaphore, 0));
    EXPECT_FALSE(semaphore_wait_for(process.mouse_semaphore, 0));
}

} // namespace
