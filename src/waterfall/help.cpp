// The help screens: shown until the next key, while transforms keep coming in.
#include "waterfall/help.h"

#include <atomic>
#include <cstdio>

#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "base/key_queue.h"
#include "base/process.h"
#include "base/version.h"
#include "waterfall/axis.h"
#include "waterfall/commands.h"
#include "waterfall/intake.h"
#include "waterfall/lines.h"
#include "waterfall/readout.h"
#include "waterfall/spectrum_plot.h"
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

// Until the next key; the picture comes back after it.
static void await_key_then_redraw() {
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

void show_help() {
    flush_keys();   // keys typed before F1 are dropped
    view.frozen = 1;
    clear_screen();
    forget_readout();   // the clearing took it
    forget_spectrum_plot();
    char title[80];
    std::snprintf(title, sizeof title, help_lines[0], DULMO_TITLE);
    write_text(0, 0, title);
    for (int line = 1; line < 8; line++) write_text(0, line, help_lines[line]);
    await_key_then_redraw();
}

// The command table's lines that the F1 screen does not tell of.
void show_more_help() {
    flush_keys();
    view.frozen = 1;
    clear_screen();
    forget_readout();   // the clearing took it
    forget_spectrum_plot();
    char text[160];
    std::snprintf(text, sizeof text, "%s more keys (F1 shows the others)", DULMO_TITLE);
    write_text(0, 0, text);
    int line = 1;
    for (const CommandBinding& b : command_table) {
        if (!b.keys || (b.listed & LISTED_ON_F1)) continue;
        std::snprintf(text, sizeof text, "%-7s %s", b.keys, b.text);
        write_text(0, line++, text);
    }
    write_text(0, line + 1, "Any key closes this screen.");
    await_key_then_redraw();
}
