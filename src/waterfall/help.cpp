// The F1 help screen: shown until the next key, while transforms keep coming in.
#include "waterfall/help.h"

#include <atomic>
#include <cstdio>

#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "base/key_queue.h"
#include "base/process.h"
#include "base/version.h"
#include "waterfall/axis.h"
#include "waterfall/intake.h"
#include "waterfall/lines.h"
#include "waterfall/pace.h"
#include "waterfall/view.h"

static const char* const help_lines[8] = {
    "%s A program to wiev and zoom waterfall graphs",
    "Move focus with the arrow keys. Set scales by use of the mouse",
    "or with the alpha-numeric keys as follows:",
    "    Scale   Increase  Decrease   Expand  Contract",
    "X=Frequency   '<-'      '->'       'Q'     'W'",
    "Y=Time        'up'     'dwn'       'E'     'R'",
    "Z=Colour      'A'       'S'        'D'     'F'",
    "Toggle polarization mode with the 'Z' key",
};

void show_help() {
    flush_keys();   // keys typed before F1 are dropped
    view.frozen = 1;
    clear_screen();
    char title[80];
    std::snprintf(title, sizeof title, help_lines[0], DULMO_TITLE);
    write_text(0, 0, title);
    for (int line = 1; line < 8; line++) write_text(0, line, help_lines[line]);
    refresh_screen();

    // The key that ends the help is left in current_key and not acted on.
    while (keys.current_key == 0) {
        pause_until_due(5000);
        intake_transforms();
        if (stopping()) return;
        poll_key();
    }
    view.frozen = 0;
    draw_frequency_scale();
    redraw_waterfall();
}
