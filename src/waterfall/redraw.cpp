// The drawing step of a change of the view.
#include "waterfall/redraw.h"

#include "screen/frame_buffer.h"
#include "waterfall/axis.h"
#include "waterfall/boxes.h"
#include "waterfall/lines.h"

// Turns the bits of a Redraw into drawing calls; a long view change comes here midway, for its
// WAIT box or the picture, and returns its remaining parts.
void draw_changes(const Redraw& r) {
    if (r.wait_box != NO_BOX) {
        show_box_wait(r.wait_box);
        if (r.parts & REDRAW_WAIT_REFRESH) refresh_screen();
    }
    if (r.parts & REDRAW_SCALE) draw_frequency_scale();
    for (int box = 0; box < BOX_COUNT; box++)
        if (r.parts & box_text(box)) show_box_value(box);
    // The whole picture includes any rows, so nearest and farthest are then ignored.
    if (r.parts & REDRAW_PICTURE)
        redraw_waterfall();
    else if (r.parts & REDRAW_ROWS)
        redraw_waterfall_rows(r.nearest, r.farthest);
    if (r.parts & REDRAW_BOXES) layout_boxes();
}
