// The eight settings of par_ui, its reader, writer and console dialog.
#pragma once
#include <cstdint>
#include <cstdio>

enum SetupIndex {
    SETUP_VGA_MODE, SETUP_FONT_SCALE, SETUP_SCREEN_WIDTH, SETUP_SCREEN_HEIGHT,
    SETUP_NETADDR_OFFSET, SETUP_BASE_PORT, SETUP_MAX_SCRFILES, SETUP_MAX_LINES,
    SETUP_COUNT
};

// Window thread, before the other threads start; read-only afterwards.
struct SetupParams {
    int32_t value[SETUP_COUNT] = {};
};

// One setting: its key in par_ui, the range it must lie in, the message
// when par_ui holds a value outside it (a format that may name the file),
// and the dialog's question (a format given low and high).
struct SetupField {
    const char* key;
    int32_t low, high;
    const char* message;
    const char* prompt;
};

extern SetupParams& setup;
extern const SetupField setup_fields[SETUP_COUNT];
// The values --defaults writes, in the order of SetupIndex.
extern const int32_t setup_defaults[SETUP_COUNT];

// Reads and validates par_ui in the working folder, or runs the dialog.
// true: setup holds the settings to run with. false: the process is to end
// with status 0 (everything to say has been printed on out).
bool read_setup(std::FILE* in, std::FILE* out);
// Asks every setting on the console; true when par_ui was written.
bool setup_dialog(std::FILE* in, std::FILE* out);
// Writes par_ui from setup, beside it first and then in its place.
// nullptr on success, else the error text (in process.message_buffer).
const char* write_setup();
// Writes par_ui with setup_defaults when the working folder has none, and
// says so on out; an existing par_ui stays as it is. false when it could
// not be written (the error printed on out). Leaves setup all zeros.
bool write_default_setup(std::FILE* out);
