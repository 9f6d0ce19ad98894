// The seven parameter boxes and mouse clicks on them.
#pragma once
#include <atomic>
#include <cstdint>

// The seven boxes in layout order; NO_BOX when a click hit none.
enum BoxId {
    NO_BOX = -1,
    BOX_X0, BOX_DX, BOX_AVG, BOX_COLOUR_REF, BOX_COLOUR_GAIN, BOX_DELAY, BOX_POL_MODE,
    BOX_COUNT
};

// The button of a recorded click.
enum : uint8_t { CLICK_LEFT = 0, CLICK_RIGHT = 128 };

struct ParamBox { int32_t x1, x2, y1, y2; };

// Layout and latches: worker. Snapshot, click and presses resolved: mouse thread.
struct Boxes {
    ParamBox param_boxes[BOX_COUNT] = {};
    std::atomic<int32_t> box_count{0};
    std::atomic<int32_t> snapshot_x{0}, snapshot_y{0};   // mouse_snapshot
    std::atomic<int32_t> clicked_box{NO_BOX};            // release after click_button
    std::atomic<uint8_t> click_button{CLICK_LEFT};       // CLICK_LEFT or CLICK_RIGHT
    std::atomic<uint32_t> click_press{0};                // that press's number
    // Worker: 1 from taking a press until that press is over.
    std::atomic<uint8_t> left_latched{0}, right_latched{0};
    // Mouse thread: the number of the last press of each button it has dealt
    // with; a press is pending while the button's press number differs.
    std::atomic<uint32_t> left_resolved{0}, right_resolved{0};
};

extern Boxes& boxes;

void layout_boxes();
void draw_box_frame(int box);
void show_box_text(int box, const char* text);
void show_box_wait(int box);
// The box's own text from the value it shows.
void show_box_value(int box);
void show_x0();
void show_dx();
void show_avg();
void show_colour_ref();
void show_colour_gain();
void show_delay();
void show_pol_mode();
// Formats a delay in seconds as the Del box shows it.
void format_delay(int32_t seconds, char* out, int size);
void take_mouse_snapshot();
void hit_test_boxes();

// A press the worker has taken from the mouse thread.
struct TakenClick {
    int32_t box;
    uint8_t button;    // CLICK_LEFT or CLICK_RIGHT
    uint32_t press;    // that button's press number
};
// The worker's side of a click, around acting on it: takes a recorded
// press and latches its button (false when none is recorded), then waits
// until that press is over while the transforms keep coming in.
bool take_click(TakenClick& click);
void await_release(const TakenClick& click);
