// Keys and clicks as commands: the table, and what each command changes.
#include "waterfall/commands.h"

#include "net/receiver.h"
#include "base/key_queue.h"
#include "base/process.h"
#include "store/power_rows.h"
#include "waterfall/axis.h"
#include "waterfall/baseline.h"
#include "waterfall/choices.h"
#include "waterfall/colour_maps.h"
#include "waterfall/colours.h"
#include "waterfall/help.h"
#include "waterfall/readout.h"
#include "waterfall/replay.h"
#include "waterfall/snapshot.h"
#include "waterfall/spectrum_plot.h"
#include "waterfall/time_marks.h"

namespace {

constexpr uint8_t BOTH = LISTED_ON_F1 | LISTED_BY_USAGE;

// A key with the line that lists it, and the keys and clicks that share a line.
constexpr CommandBinding line(int32_t key, Command c, const char* keys, const char* text, uint8_t listed) {
    return {key, NO_BOX, 0, c, keys, text, listed};
}
constexpr CommandBinding key(int32_t key, Command c) { return {key, NO_BOX, 0, c, nullptr, nullptr, 0}; }
constexpr CommandBinding click(int32_t box, uint8_t button, Command c) {
    return {0, box, button, c, nullptr, nullptr, 0};
}

constexpr CommandBinding bindings[] = {
    line(KEY_LEFT, CMD_PAN_UP, "left / right",
         "move the centre frequency up / down by a quarter of the span", BOTH),
    key(KEY_RIGHT, CMD_PAN_DOWN),
    line('Q', CMD_EXPAND_FREQUENCY, "Q / W",
         "expand / contract the frequency scale (or click the dX box)", BOTH),
    key('W', CMD_CONTRACT_FREQUENCY),
    click(BOX_DX, CLICK_RIGHT, CMD_EXPAND_FREQUENCY),
    click(BOX_DX, CLICK_LEFT, CMD_CONTRACT_FREQUENCY),
    line(KEY_UP, CMD_STEP_BACK, "up / down",
         "back in time through the history / forward to live data", BOTH),
    key(KEY_DOWN, CMD_STEP_FORWARD),
    line('E', CMD_HALVE_AVERAGE, "E / R",
         "halve / double the number of transforms in each line", BOTH),
    key('R', CMD_DOUBLE_AVERAGE),
    line('A', CMD_COLOUR_REF_DOWN, "A / S", "lower / raise the colour reference", BOTH),
    key('S', CMD_COLOUR_REF_UP),
    line('D', CMD_COLOUR_GAIN_UP, "D / F", "raise / lower the colour gain", BOTH),
    key('F', CMD_COLOUR_GAIN_DOWN),
    line('Z', CMD_NEXT_POL_MODE, "Z", "next polarization mode (two-channel data)", BOTH),
    line(KEY_F1, CMD_SHOW_HELP, "F1", "the help screen; any key closes it", LISTED_BY_USAGE),
    line(KEY_F2, CMD_SHOW_MORE_HELP, "F2", "the keys F1 does not show; any key closes it",
         LISTED_BY_USAGE),
    line('P', CMD_SAVE_SNAPSHOT, "P", "save the picture as dulmo-YYYYMMDD-HHMMSSZ.png (UTC)",
         LISTED_BY_USAGE),
    line('T', CMD_TOGGLE_TIME_MARKS, "T", "UTC time marks on the waterfall on / off", LISTED_BY_USAGE),
    line('C', CMD_TOGGLE_CURSOR, "C",
         "readout of frequency, time and power under the pointer on / off", LISTED_BY_USAGE),
    line('L', CMD_TOGGLE_ABSOLUTE_SCALE, "L",
         "scale labels in absolute MHz / in hertz within 100 kHz", LISTED_BY_USAGE),
    line('N', CMD_TOGGLE_DB_COLOUR, "N",
         "colours by dB per transform and a colour bar on / off (A S D F: dB)", LISTED_BY_USAGE),
    line('M', CMD_NEXT_COLOUR_MAP, "M", "next colour map: classic, viridis, inferno, turbo, grey",
         LISTED_BY_USAGE),
    line('B', CMD_TOGGLE_BASELINE, "B",
         "flat baseline: divide the mean of the lines shown out / off", LISTED_BY_USAGE),
    line('G', CMD_TOGGLE_SPECTRUM, "G",
         "spectrum plot (dB per transform) on / off", LISTED_BY_USAGE),
    line('H', CMD_RESET_HOLDS, "H", "the plot's peak and minimum holds start again", LISTED_BY_USAGE),
    line('K', CMD_NEXT_MEAN_LENGTH, "K", "the plot's mean over the last 1, 4, 16 or 64 lines",
         LISTED_BY_USAGE),
    // The window thread ends the program on Escape; it never reaches the worker.
    line(0, CMD_NONE, "Escape", "end (Ctrl+C in the terminal does the same)", LISTED_BY_USAGE),
};

// X0 moves: the scale, the X0 box and the picture follow.
Redraw pan(int32_t direction) {
    pan_axis(direction);
    return {.parts = REDRAW_SCALE | box_text(BOX_X0) | REDRAW_PICTURE, .wait_box = BOX_X0};
}

// The WAIT in the dX box is shown before the picture at the new zoom is drawn.
Redraw zoomed(bool changed) {
    if (!changed) return {};
    return {.parts = REDRAW_WAIT_REFRESH | REDRAW_SCALE | box_text(BOX_DX) | REDRAW_PICTURE,
            .wait_box = BOX_DX};
}

Redraw colours_changed(int box) { return {.parts = box_text(box) | REDRAW_PICTURE}; }

// dB steps of A and S: a doubling of power; D and F narrow and widen the span.
constexpr float DB_REF_STEP = 3.0f;
constexpr float DB_SPAN_NARROWER = 0.8f, DB_SPAN_WIDER = 1.25f;
constexpr float DB_SPAN_LEAST = 0.5f, DB_SPAN_MOST = 400.0f;

// A key moved the dB reference or span: kept for this run and in the file.
Redraw db_scale_changed(int box) {
    if (colours.db_span < DB_SPAN_LEAST) colours.db_span = DB_SPAN_LEAST;
    if (colours.db_span > DB_SPAN_MOST) colours.db_span = DB_SPAN_MOST;
    choices.now.db_ref = choices.saved.db_ref = colours.db_ref;
    choices.now.db_span = choices.saved.db_span = colours.db_span;
    save_choices();
    return colours_changed(box);
}

// The shown lines keep their indices from one perceptual map to the next:
// only the palette changes. To or from the classic ramp the picture is
// drawn anew, the palette that holds both sets of colours standing while
// it is drawn (a map's palette keeps the classic entries).
Redraw next_colour_map() {
    const int before = colours.colour_map, next = (before + 1) % COLOUR_MAP_COUNT;
    colours.colour_map = next;
    choices.now.colour_map = choices.saved.colour_map = next;
    save_choices();
    if (next != COLOUR_MAP_CLASSIC) show_colour_map_palette(next);
    if (before == COLOUR_MAP_CLASSIC || next == COLOUR_MAP_CLASSIC) draw_changes({.parts = REDRAW_PICTURE});
    if (next == COLOUR_MAP_CLASSIC) show_colour_map_palette(next);
    refresh_screen();
    return {};
}

// A view choice flips for this run and in the file.
bool flip(bool ChoiceValues::*choice) {
    bool on = !(choices.now.*choice);
    choices.now.*choice = on;
    choices.saved.*choice = on;
    save_choices();
    return on;
}

Redraw apply(Command command) {
    switch (command) {
    case CMD_PAN_UP: return pan(1);
    case CMD_PAN_DOWN: return pan(-1);
    case CMD_EXPAND_FREQUENCY: return zoomed(expand_axis());
    case CMD_CONTRACT_FREQUENCY: return zoomed(contract_axis());
    case CMD_STEP_BACK: return go_back_in_time();
    case CMD_STEP_FORWARD: return go_forward_in_time();
    case CMD_HALVE_AVERAGE: return halve_average_length();
    case CMD_DOUBLE_AVERAGE: return double_average_length();
    case CMD_COLOUR_REF_DOWN:
        if (colours.db_colour) {
            colours.db_ref -= DB_REF_STEP;
            return db_scale_changed(BOX_COLOUR_REF);
        }
        colours.colour_ref -= 5.75f / colours.colour_gain;
        return colours_changed(BOX_COLOUR_REF);
    case CMD_COLOUR_REF_UP:
        if (colours.db_colour) {
            colours.db_ref += DB_REF_STEP;
            return db_scale_changed(BOX_COLOUR_REF);
        }
        colours.colour_ref += 5.75f / colours.colour_gain;
        return colours_changed(BOX_COLOUR_REF);
    case CMD_COLOUR_GAIN_UP:
        if (colours.db_colour) {
            colours.db_span *= DB_SPAN_NARROWER;
            return db_scale_changed(BOX_COLOUR_GAIN);
        }
        colours.colour_gain *= 1.25f;
        return colours_changed(BOX_COLOUR_GAIN);
    case CMD_COLOUR_GAIN_DOWN:
        if (colours.db_colour) {
            colours.db_span *= DB_SPAN_WIDER;
            return db_scale_changed(BOX_COLOUR_GAIN);
        }
        colours.colour_gain *= 0.75f;
        return colours_changed(BOX_COLOUR_GAIN);
    case CMD_TOGGLE_DB_COLOUR:
        colours.db_colour = flip(&ChoiceValues::db_colour);
        return {.parts = box_text(BOX_COLOUR_REF) | box_text(BOX_COLOUR_GAIN) | REDRAW_PICTURE};
    case CMD_NEXT_COLOUR_MAP: return next_colour_map();
    case CMD_NEXT_POL_MODE: {
        if (receiver.channels < 2) return {};
        int32_t& m = power_rows.pol_mode;
        m = m >= 8 || m < 0 ? 0 : m + 1;
        return colours_changed(BOX_POL_MODE);
    }
    case CMD_SHOW_HELP:
    case CMD_SHOW_MORE_HELP:
        // The help screen draws itself and the picture after it; the boxes
        // come back here, the readout line with the next pass.
        if (command == CMD_SHOW_HELP)
            show_help();
        else
            show_more_help();
        if (stopping()) return {};
        return {.parts = REDRAW_BOXES};
    case CMD_TOGGLE_TIME_MARKS:
        flip(&ChoiceValues::time_marks);
        marks.dated_slot = -1;
        return {.parts = REDRAW_PICTURE};
    case CMD_TOGGLE_CURSOR:
        flip(&ChoiceValues::cursor);
        readout_line.next_check = readout_line.latest = 0;   // shown or taken down at once
        return {};
    case CMD_TOGGLE_ABSOLUTE_SCALE:
        flip(&ChoiceValues::absolute_scale);
        return {.parts = REDRAW_SCALE};
    case CMD_TOGGLE_BASELINE:
        // The mode shown has one: B clears it; else B takes one from its lines.
        if (baseline_divisors(power_rows.channels, power_rows.pol_mode, power_rows.bins))
            clear_baseline();
        else if (!take_baseline())
            return {};
        readout_line.next_check = readout_line.latest = 0;
        return {.parts = REDRAW_PICTURE};
    case CMD_TOGGLE_SPECTRUM:
        flip(&ChoiceValues::spectrum);
        return toggle_spectrum_plot() ? Redraw{.parts = REDRAW_PICTURE} : Redraw{};
    case CMD_RESET_HOLDS:
        reset_spectrum_holds();
        return {};
    case CMD_NEXT_MEAN_LENGTH: {
        const int32_t k = next_mean_length(choices.now.spectrum_mean);
        choices.now.spectrum_mean = k;
        choices.saved.spectrum_mean = k;
        save_choices();
        next_spectrum_mean();
        return {};
    }
    case CMD_SAVE_SNAPSHOT:
        save_snapshot();
        return {};
    case CMD_NONE:
    case CMD_COUNT: break;
    }
    return {};
}

} // namespace

const std::span<const CommandBinding> command_table(bindings);

Command command_for_key(int32_t code) {
    if (code == 0) return CMD_NONE;
    for (const CommandBinding& b : bindings)
        if (b.key == code) return b.command;
    return CMD_NONE;
}

Command command_for_click(int32_t box, uint8_t button) {
    for (const CommandBinding& b : bindings)
        if (b.key == 0 && b.box == box && b.box != NO_BOX && b.button == button) return b.command;
    return CMD_NONE;
}

void run_command(Command command) { draw_changes(apply(command)); }

void handle_click() {
    TakenClick click;
    if (!take_click(click)) return;
    run_command(command_for_click(click.box, click.button));
    await_release(click);
}

void pan_up() { run_command(CMD_PAN_UP); }
void pan_down() { run_command(CMD_PAN_DOWN); }
void expand_frequency() { run_command(CMD_EXPAND_FREQUENCY); }
void contract_frequency() { run_command(CMD_CONTRACT_FREQUENCY); }
void step_back() { run_command(CMD_STEP_BACK); }
void step_forward() { run_command(CMD_STEP_FORWARD); }
void halve_average() { run_command(CMD_HALVE_AVERAGE); }
void double_average() { run_command(CMD_DOUBLE_AVERAGE); }
void colour_ref_down() { run_command(CMD_COLOUR_REF_DOWN); }
void colour_ref_up() { run_command(CMD_COLOUR_REF_UP); }
void colour_gain_up() { run_command(CMD_COLOUR_GAIN_UP); }
void colour_gain_down() { run_command(CMD_COLOUR_GAIN_DOWN); }
void next_pol_mode() { run_command(CMD_NEXT_POL_MODE); }
