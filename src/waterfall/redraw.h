// What a change of the view leaves to be drawn, and the one step that draws it.
#pragma once
#include <cstdint>

#include "waterfall/boxes.h"

// The parts are drawn in this order, whatever asked for them: the WAIT
// marker, the frequency scale, the box texts in box order, the picture,
// and last the boxes laid out anew.
enum : uint32_t {
    // Bit b (b < BOX_COUNT): the text of box b, see box_text.
    REDRAW_WAIT_REFRESH = 1u << 8,   // the WAIT marker reaches the window at once
    REDRAW_SCALE = 1u << 9,
    REDRAW_PICTURE = 1u << 10,       // the whole waterfall
    REDRAW_ROWS = 1u << 11,          // the lines of rows nearest .. farthest back, if that is all that changed
    REDRAW_BOXES = 1u << 12,         // every box, frame and text
};

constexpr uint32_t box_text(int box) { return 1u << box; }

struct Redraw {
    uint32_t parts = 0;
    int32_t wait_box = NO_BOX;   // "WAIT" in this box before anything else
    int32_t nearest = 0, farthest = 0;
};

// Worker: draws what r asks for. A long change calls it for what must be on
// the screen before it goes on, and returns the rest.
void draw_changes(const Redraw& r);
