// The seven parameter boxes under the waterfall and mouse clicks on them.
#include "waterfall/boxes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "net/receiver.h"
#include "net/transform_stream.h"
#include "platform/thread.h"
#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "base/key_queue.h"
#include "base/process.h"
#include "store/history.h"
#include "store/power_rows.h"
#include "waterfall/axis.h"
#include "waterfall/colours.h"
#include "waterfall/intake.h"
#include "waterfall/pace.h"
#include "waterfall/view.h"


void show_box_value(int box) {
    switch (box) {
    case BOX_X0: show_x0(); break;
    case BOX_DX: show_dx(); break;
    case BOX_AVG: show_avg(); break;
    case BOX_COLOUR_REF: show_colour_ref(); break;
    case BOX_COLOUR_GAIN: show_colour_gain(); break;
    case BOX_DELAY: show_delay(); break;
    default: show_pol_mode(); break;
    }
}

void layout_boxes() {
    int32_t tw = text_grid.text_width, th = text_grid.text_height, b = view.waterfall_bottom;
    const ParamBox layout[BOX_COUNT] = {
        {0, 22 * tw + 2, b + 2, b + th + 2},
        {24 * tw + 2, 40 * tw + 4, b + 2, b + th + 2},
        {42 * tw + 4, 53 * tw + 6, b + 2, b + th + 2},
        {0, 22 * tw + 2, b + th + 4, b + 2 * th + 4},
        {23 * tw + 4, 45 * tw + 6, b + th + 4, b + 2 * th + 4},
        {46 * tw + 8, 68 * tw + 10, b + th + 4, b + 2 * th + 4},
        {0, 15 * tw + 2, b + 2 * th + 4, b + 3 * th + 4},
    };
    // The mouse thread reads the coordinates once box_count is set; the
    // layout after the help screen finds them unchanged and leaves them.
    bool first = boxes.box_count.load(std::memory_order_relaxed) == 0;
    for (int i = 0; i < BOX_COUNT; i++) {
        ParamBox& p = boxes.param_boxes[i];
        if (first || p.x1 != layout[i].x1 || p.x2 != layout[i].x2 ||
            p.y1 != layout[i].y1 || p.y2 != layout[i].y2)
            p = layout[i];
        draw_box_frame(i);
        show_box_value(i);
    }
    boxes.box_count.store(BOX_COUNT, std::memory_order_release);
}

void draw_box_frame(int box) {
    const ParamBox& p = boxes.param_boxes[box];
    qur_hline(p.x1, p.y1, p.x2, 10);
    qur_hline(p.x1, p.y2, p.x2, 10);
    qur_line(p.x1, p.y1, p.x1, p.y2, 10);
    qur_line(p.x2, p.y1, p.x2, p.y2, 10);
}

// Only the box is erased: a longer text (a hostile centre frequency, a
// gain after many presses) is cut to the box with an overflow mark as its
// last character, so that it never runs over the next box.
void show_box_text(int box, const char* s) {
    const ParamBox& p = boxes.param_boxes[box];
    fillbox(p.x1 + 1, p.y1 + 1, p.x2 - p.x1 - 2, p.y2 - p.y1 - 2, 0);
    const size_t room = text_grid.text_width > 0 ? size_t((p.x2 - p.x1 - 1) / text_grid.text_width) : 0;
    char cut[64];
    if (room > 0 && room < sizeof cut && std::strlen(s) > room) {
        std::memcpy(cut, s, room - 1);
        cut[room - 1] = '>';
        cut[room] = '\0';
        s = cut;
    }
    pixwrite(p.x1 + 1, p.y1 + 2, s);
}

void show_box_wait(int box) { show_box_text(box, "WAIT"); }

void show_x0() {
    char s[64];
    snprintf(s, sizeof s, "X0=%.6fMHz", axis.X0);
    show_box_text(BOX_X0, s);
}

void show_dx() {
    char s[64];
    snprintf(s, sizeof s, "dX=%3.4fHz", axis.dX);
    show_box_text(BOX_DX, s);
}

void show_avg() {
    char s[64];
    snprintf(s, sizeof s, "Avg %d", view.average_length);
    show_box_text(BOX_AVG, s);
}

// The reference in decibels; log10 has no real value at zero and below,
// so those read as minus infinity and "<0".
void show_colour_ref() {
    char s[64];
    float ref = colours.colour_ref;
    if (colours.db_colour)
        snprintf(s, sizeof s, "dB ref %.1f", double(colours.db_ref));
    else if (ref == 0.0f)
        snprintf(s, sizeof s, "Color ref -inf");
    else if (ref < 0.0f)
        snprintf(s, sizeof s, "Color ref <0");
    else
        snprintf(s, sizeof s, "Color ref %.2f", 10.0 * std::log10(ref));
    show_box_text(BOX_COLOUR_REF, s);
}

void show_colour_gain() {
    char s[64];
    if (colours.db_colour)
        snprintf(s, sizeof s, "dB span %.1f", double(colours.db_span));
    else
        snprintf(s, sizeof s, "Color gain %.2f", colours.colour_gain);
    show_box_text(BOX_COLOUR_GAIN, s);
}

void format_delay(int32_t seconds, char* out, int size) {
    snprintf(out, size, "Del %d.%d.%d", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

// Age of the top line: from its first history slot to the newest.
void show_delay() {
    int32_t top_slot = view.live ? history.average_start_slot : history.view_slot;
    int32_t h = history.history_slots;
    int32_t slots = h > 0 ? (history.next_slot - top_slot + h) & (h - 1) : 0;
    // Bounded before the conversion: a long history of slow transforms passes 2^31 s.
    double seconds = slots * static_cast<double>(ring.seconds_per_transform);
    if (!(seconds >= 0.0)) seconds = 0.0;
    if (seconds > 2147483647.0) seconds = 2147483647.0;
    char s[64];
    format_delay(static_cast<int32_t>(seconds), s, sizeof s);
    show_box_text(BOX_DELAY, s);
}

void show_pol_mode() {
    if (receiver.channels < 2) return;
    int32_t m = power_rows.pol_mode;
    show_box_text(BOX_POL_MODE, m >= 0 && m < 9 ? pol_mode_names[m] : "");
}

void take_mouse_snapshot() {
    boxes.snapshot_x.store(mouse_state.mouse_x.load(std::memory_order_relaxed),
                           std::memory_order_relaxed);
    boxes.snapshot_y.store(mouse_state.mouse_y.load(std::memory_order_relaxed),
                           std::memory_order_relaxed);
}

// The last box (the highest number) whose frame or inside holds (x, y);
// NO_BOX when none does.
static int32_t box_at(int32_t x, int32_t y) {
    int32_t count = boxes.box_count.load(std::memory_order_acquire);
    int32_t found = NO_BOX;
    for (int32_t i = 0; i < count; i++) {
        const ParamBox& p = boxes.param_boxes[i];
        if (p.x1 <= x && x <= p.x2 && p.y1 <= y && y <= p.y2) found = i;
    }
    return found;
}

// Mouse thread: records a press not yet dealt with that lies in a box, while
// no press is recorded; the right button first. A press is tested where it
// was made and, while its button is still held, at the snapshot, so a press
// dragged into a box counts when it gets there. A press released outside
// every box is over.
void hit_test_boxes() {
    if (stopping()) return;
    if (boxes.clicked_box.load(std::memory_order_acquire) != NO_BOX) return;
    struct Button {
        std::atomic<uint64_t>& press;
        std::atomic<uint32_t>& resolved;
        uint8_t code;
    } buttons[2] = {{mouse_state.right_press, boxes.right_resolved, CLICK_RIGHT},
                    {mouse_state.left_press, boxes.left_resolved, CLICK_LEFT}};
    for (Button& b : buttons) {
        uint64_t w = b.press.load(std::memory_order_acquire);
        uint32_t number = press_number(w);
        if (number == b.resolved.load(std::memory_order_relaxed)) continue;
        int32_t box = box_at(press_x(w), press_y(w));
        if (box == NO_BOX && press_held(w))
            box = box_at(boxes.snapshot_x.load(std::memory_order_relaxed),
                         boxes.snapshot_y.load(std::memory_order_relaxed));
        if (box != NO_BOX) {
            b.resolved.store(number, std::memory_order_relaxed);
            boxes.click_button.store(b.code, std::memory_order_relaxed);
            boxes.click_press.store(number, std::memory_order_relaxed);
            boxes.clicked_box.store(box, std::memory_order_release);
            return;
        }
        if (!press_held(w)) b.resolved.store(number, std::memory_order_relaxed);
    }
}

// Worker: the press is taken at once, so that the mouse thread may record
// the next one while this one acts. Presses made while this one was
// recorded have not been tested yet: the mouse thread is woken for them.
bool take_click(TakenClick& click) {
    int32_t box = boxes.clicked_box.load(std::memory_order_acquire);
    if (box == NO_BOX) return false;
    click.box = box;
    click.button = boxes.click_button.load(std::memory_order_relaxed);
    click.press = boxes.click_press.load(std::memory_order_relaxed);
    (click.button == CLICK_RIGHT ? boxes.right_latched : boxes.left_latched).store(1, std::memory_order_relaxed);
    boxes.clicked_box.store(NO_BOX, std::memory_order_release);
    if (process.mouse_semaphore) semaphore_release(process.mouse_semaphore);
    return true;
}

// Worker: the press is over when its button is up or pressed anew.
void await_release(const TakenClick& click) {
    bool right = click.button == CLICK_RIGHT;
    std::atomic<uint8_t>& latch = right ? boxes.right_latched : boxes.left_latched;
    std::atomic<uint64_t>& press = right ? mouse_state.right_press : mouse_state.left_press;
    while (latch.load(std::memory_order_relaxed) == 1) {
        if (stopping()) return;
        uint64_t w = press.load(std::memory_order_acquire);
        if (!press_held(w) || press_number(w) != click.press) latch.store(0, std::memory_order_relaxed);
        pause_until_due(10000);
        intake_transforms();
    }
}
