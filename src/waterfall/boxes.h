// The seven parameter boxes, the colour and mode keys, and mouse clicks.
#pragma once
#include <atomic>
#include <cstdint>

struct ParamBox { int32_t x1, x2, y1, y2; };

struct Boxes {
    ParamBox param_boxes[7] = {};
    std::atomic<int32_t> box_count{0};
    std::atomic<int32_t> snapshot_x{0}, snapshot_y{0};   // mouse_snapshot
    std::atomic<int32_t> clicked_box{-1};                // release after click_button
    std::atomic<uint8_t> click_button{0};                // 0 left, 128 right
    std::atomic<uint32_t> click_press{0};                // that press's number
    // Worker: 1 from taking a press until that press is over.
    std::atomic<uint8_t> left_latched{0}, right_latched{0};
    // Mouse thread: the number of the last press of each button it has dealt
    // with; a press is pending while the button's press number differs.
    std::atomic<uint32_t> left_resolved{0}, right_resolved{0};
};

extern Boxes boxes;

void layout_boxes();
void draw_box_frame(int box);
void show_box_text(int box, const char* text);
void show_box_wait(int box);
void show_x0();
void show_dx();
void show_avg();
void show_colour_ref();
void show_colour_gain();
void show_delay();
void show_pol_mode();
// Formats a delay in seconds as the Del box shows it.
void format_delay(int32_t seconds, char* out, int size);
void colour_ref_down();
void colour_ref_up();
void colour_gain_up();
void colour_gain_down();
void next_pol_mode();
void take_mouse_snapshot();
void hit_test_boxes();
// The worker's side: takes a recorded press, acts on it, waits for its release.
void handle_click();
void reset_boxes();
