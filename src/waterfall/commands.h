// Keys and clicks as commands. One table binds every input to its command
// and carries the line the help texts list it with; the key dispatch, the
// click hand-shake and dulmo --help all read it. A command changes the
// state and says what it leaves to be drawn (Redraw); draw_changes draws it.
#pragma once
#include <cstdint>
#include <span>

#include "waterfall/boxes.h"
#include "waterfall/redraw.h"

enum Command : uint8_t {
    CMD_NONE,
    CMD_PAN_UP, CMD_PAN_DOWN, CMD_EXPAND_FREQUENCY, CMD_CONTRACT_FREQUENCY,
    CMD_STEP_BACK, CMD_STEP_FORWARD, CMD_HALVE_AVERAGE, CMD_DOUBLE_AVERAGE,
    CMD_COLOUR_REF_DOWN, CMD_COLOUR_REF_UP, CMD_COLOUR_GAIN_UP, CMD_COLOUR_GAIN_DOWN,
    CMD_NEXT_POL_MODE, CMD_SHOW_HELP, CMD_SAVE_SNAPSHOT,
    CMD_TOGGLE_TIME_MARKS, CMD_TOGGLE_CURSOR, CMD_TOGGLE_ABSOLUTE_SCALE, CMD_SHOW_MORE_HELP,
    CMD_TOGGLE_DB_COLOUR, CMD_NEXT_COLOUR_MAP,
    CMD_TOGGLE_BASELINE,
    CMD_TOGGLE_SPECTRUM, CMD_RESET_HOLDS, CMD_NEXT_MEAN_LENGTH,
    CMD_COUNT
};

// Where a binding's line is listed.
enum : uint8_t {
    LISTED_ON_F1 = 1,      // the fixed lines of the F1 screen already tell of it
    LISTED_BY_USAGE = 2,   // dulmo --help prints it
};

// One input and its command. A line of help covers its own binding and the
// bindings after it that have no line of their own ("Q / W" and the clicks
// on the dX box).
struct CommandBinding {
    int32_t key;          // key code, letters in upper case; 0: not a key
    int32_t box;          // NO_BOX, or a press in this box ...
    uint8_t button;       // ... with this button (CLICK_LEFT, CLICK_RIGHT)
    Command command;      // CMD_NONE: an input the worker never sees
    const char* keys;     // the inputs as the help names them; nullptr: on the line above
    const char* text;     // what they do
    uint8_t listed;       // LISTED_ON_F1, LISTED_BY_USAGE
};

extern const std::span<const CommandBinding> command_table;

// CMD_NONE for an input the table does not bind.
Command command_for_key(int32_t code);
Command command_for_click(int32_t box, uint8_t button);

// Worker: the command, then the drawing it asks for.
void run_command(Command command);
// Worker, each pass: takes a press the mouse thread recorded, runs the
// command of its box and button, and waits for its release.
void handle_click();

// The commands by name, each run and drawn at once.
void pan_up();
void pan_down();
void expand_frequency();
void contract_frequency();
void step_back();
void step_forward();
void halve_average();
void double_average();
void colour_ref_down();
void colour_ref_up();
void colour_gain_up();
void colour_gain_down();
void next_pol_mode();
