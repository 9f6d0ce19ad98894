// The F1 help screen, and F2 of the keys it does not show.
#include <algorithm>
#include <cstdio>
#include <string>
#include <chrono>
#include <string_view>
#include <thread>

#include "viewer_fixture.h"
#include "waterfall/commands.h"
#include "waterfall/help.h"
#include "waterfall/worker.h"

static const char* const help_text[8] = {
    "dulmo-01.01 A program to wiev and zoom waterfall graphs",
    "Move focus with the arrow keys. Set scales by use of the mouse",
    "or with the alpha-numeric keys as follows:",
    "    Scale   Increase  Decrease   Expand  Contract",
    "X=Frequency   '<-'      '->'       'Q'     'W'",
    "Y=Time        'up'     'dwn'       'E'     'R'",
    "Z=Colour      'A'       'S'        'D'     'F'",
    "Toggle polarization mode with the 'Z' key",
};

struct Help : ViewerFixture {
    // The screen as the help should show it.
    static std::vector<uint8_t> help_image() {
        clear_screen();
        for (int line = 0; line < 8; line++) write_text(0, line, help_text[line]);
        std::vector<uint8_t> image = frame();
        redraw_waterfall();
        draw_frequency_scale();
        return image;
    }

    // Plays the user: waits until the help is on the screen, then types keys.
    static std::thread user(std::vector<uint8_t> image, std::atomic<bool>* shown,
                            std::vector<int32_t> typed) {
        return std::thread([image, shown, typed] {
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!*shown && std::chrono::steady_clock::now() < give_up) {
                screen_lock();
                bool same = std::equal(image.begin(), image.end(), screen.frame_buffer);
                screen_unlock();
                if (same) *shown = true;
                else std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            for (int32_t key : typed) push_key(key);
        });
    }
};

TEST(HelpText, LinesHaveTheirLengthsAndColumns) {
    const size_t lengths[8] = {55, 62, 42, 49, 46, 46, 46, 41};
    for (int i = 0; i < 8; i++) EXPECT_EQ(std::strlen(help_text[i]), lengths[i]) << i;
    std::string_view l3 = help_text[3], l4 = help_text[4], l5 = help_text[5], l6 = help_text[6];
    EXPECT_EQ(std::string_view(help_text[0]).find(" A "), 11u);
    EXPECT_EQ(l3.find("Scale"), 4u);
    EXPECT_EQ(l3.find("Increase"), 12u);
    EXPECT_EQ(l3.find("Decrease"), 22u);
    EXPECT_EQ(l3.find("Expand"), 33u);
    EXPECT_EQ(l3.find("Contract"), 41u);
    for (auto l : {l4, l5, l6}) {
        EXPECT_EQ(l.find('\''), 14u);
        EXPECT_EQ(l.rfind('\''), 45u);
        EXPECT_EQ(l.find('\'', 30), 35u);
    }
    EXPECT_EQ(l4.find("'->'"), 24u);
    EXPECT_EQ(l5.find("'dwn'"), 23u);
    EXPECT_EQ(l6.find("'S'"), 24u);
}

TEST_F(Help, ShowsTheEightLinesUntilANewKey) {
    set_up_viewer();
    feed(10);
    std::vector<uint8_t> image = help_image();
    float ref = colours.colour_ref;
    push_key('D');   // waiting before F1 was handled: dropped
    push_key('F');
    std::atomic<bool> shown{false};
    std::thread t = user(image, &shown, {'A', 'Z'});
    show_help();
    t.join();
    EXPECT_TRUE(shown);
    // The closing key is left in current_key, not acted on; the next pass
    // takes the key after it.
    EXPECT_EQ(keys.current_key, 'A');
    EXPECT_EQ(colours.colour_ref, ref);
    EXPECT_EQ(view.frozen, 0);
    poll_key();
    EXPECT_EQ(keys.current_key, 'Z');
    // The waterfall is back: its frame is drawn again.
    EXPECT_EQ(pixel_at(axis.last_pixel_column, view.waterfall_bottom), 15);
}

TEST_F(Help, F1ShowsHelpThenTheBoxesAgain) {
    set_up_viewer();
    std::vector<uint8_t> image = help_image();
    std::atomic<bool> shown{false};
    std::thread t = user(image, &shown, {'W'});
    dispatch_key(KEY_F1);
    t.join();
    EXPECT_TRUE(shown);
    EXPECT_EQ(view.frozen, 0);
    EXPECT_EQ(keys.current_key, 'W');
    const ParamBox& box = boxes.param_boxes[0];
    EXPECT_EQ(pixel_at(box.x1, box.y1), 10);   // frames drawn again
}

TEST_F(Help, LinesAreCutOnANarrowGrid) {
    ViewerOptions o;
    o.width = 800;
    o.font_scale = 4;   // 16-pixel cells: 50 columns
    o.boxes = false;
    set_up_viewer(o);
    ASSERT_EQ(text_grid.screen_last_column, 49);
    std::vector<uint8_t> image = help_image();
    // Line 0 reaches the last column (the 'g' of "graphs").
    bool ink = false;
    for (int y = 0; y < text_grid.text_height; y++)
        for (int x = 49 * text_grid.text_width; x < 50 * text_grid.text_width; x++) ink |= image[(screen.screen_height - y) * screen.screen_width + x] != 0;
    EXPECT_TRUE(ink);
    std::atomic<bool> shown{false};
    std::thread t = user(image, &shown, {'Q'});
    show_help();
    t.join();
    EXPECT_TRUE(shown);
    EXPECT_EQ(process.closing_message.load(), nullptr);   // nothing drawn off the screen
}

TEST_F(Help, StopEndsTheWaitWithoutRedrawing) {
    set_up_viewer();
    process.stop_flag.store(1);
    show_help();
    EXPECT_EQ(view.frozen, 1);
    EXPECT_EQ(pixel_at(axis.last_pixel_column, view.waterfall_bottom), 0);
}

// F2: the command table's keys that the F1 screen does not tell of, each
// with its line, until a key; the waterfall and the boxes come back.
TEST_F(Help, F2ShowsTheKeysF1DoesNotUntilANewKey) {
    set_up_viewer(ViewerOptions{.width = 800, .height = 400});
    clear_screen();
    write_text(0, 0, "dulmo-01.01 more keys (F1 shows the others)");
    int line = 1;
    std::vector<std::string> listed;
    for (const CommandBinding& b : command_table) {
        if (!b.keys || (b.listed & LISTED_ON_F1)) continue;
        char text[160];
        std::snprintf(text, sizeof text, "%-7s %s", b.keys, b.text);
        write_text(0, line++, text);
        listed.push_back(b.keys);
    }
    write_text(0, line + 1, "Any key closes this screen.");
    std::vector<uint8_t> image = frame();
    for (const char* key : {"F1", "F2", "P", "T", "C", "L", "Escape"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), key), listed.end()) << key;
    EXPECT_EQ(std::find(listed.begin(), listed.end(), std::string("Q / W")), listed.end());
    redraw_waterfall();
    std::atomic<bool> shown{false};
    std::thread t = user(image, &shown, {'S'});
    dispatch_key(KEY_F2);
    t.join();
    EXPECT_TRUE(shown);
    EXPECT_EQ(view.frozen, 0);
    EXPECT_EQ(keys.current_key, 'S');   // closed the screen, not acted on
    const ParamBox& box = boxes.param_boxes[0];
    EXPECT_EQ(pixel_at(box.x1, box.y1), 10);
    EXPECT_EQ(pixel_at(axis.last_pixel_column, view.waterfall_bottom), 15);
}
