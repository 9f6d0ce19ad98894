// --help and --version. They write nothing but their text: no window, no
// question, no file, so that a packager or a menu can ask them anything.
// --defaults runs the viewer after a par_ui of default settings is written.
#include "app/command_line.h"

#include <cstring>

#include "base/setup.h"
#include "base/version.h"
#include "waterfall/commands.h"

static const char* const setting_notes[SETUP_COUNT] = {
    "not used",
    "8x8, 8x12, 8x13, 8x8 or 8x12 doubled",
    "percent of the desktop width",
    "percent of the desktop height",
    "listens on the group 239.255.0.<offset>",
    "listens on port <base> + 5; a multiple of 10",
    "the history on disk is 2^<value> bytes",
    "the most lines the waterfall has",
};

static void print_help(std::FILE* out) {
    std::fprintf(out,
                 "Usage: dulmo [--defaults | --help | --version]\n"
                 "\n"
                 "%s: a waterfall viewer for the FFT2 transforms that the Qurlan\n"
                 "receiver multicasts. Start it in the folder where it is to keep its\n"
                 "settings and its history; it opens one window, and its messages come\n"
                 "on this console.\n"
                 "\n"
                 "Settings: the file par_ui in the working folder. When it is missing or\n"
                 "invalid, dulmo asks for every setting on the console and writes it anew:\n",
                 DULMO_TITLE);
    for (int k = 0; k < SETUP_COUNT; k++) {
        const SetupField& f = setup_fields[k];
        char range[32] = "";
        if (k != SETUP_VGA_MODE && f.high == INT32_MAX)
            std::snprintf(range, sizeof range, "%d and above", static_cast<int>(f.low));
        else if (k != SETUP_VGA_MODE)
            std::snprintf(range, sizeof range, "%d..%d", static_cast<int>(f.low), static_cast<int>(f.high));
        std::fprintf(out, "  %-18s %-13s %s\n", f.key, range, setting_notes[k]);
    }
    std::fprintf(out, "\nKeys in the window:\n");
    for (const CommandBinding& b : command_table)
        if (b.keys && (b.listed & LISTED_BY_USAGE)) std::fprintf(out, "  %-16s %s\n", b.keys, b.text);
    std::fprintf(out,
                 "\n"
                 "Files it writes in the working folder:\n"
                 "  par_ui           the settings, rewritten in full at every start\n"
                 "  $01 .. $16       the history, together 2^<Max scrfiles> bytes; removed when\n"
                 "                   dulmo ends, and a second viewer in the folder is refused\n"
                 "\n"
                 "Options:\n"
                 "      --defaults   where the folder has no par_ui, first write one with the\n"
                 "                   values");
    for (int32_t v : setup_defaults) std::fprintf(out, " %d", static_cast<int>(v));
    std::fprintf(out,
                 " in the order above\n"
                 "  -h, --help       show this text and end\n"
                 "      --version    show the version and end\n");
}

bool handle_command_line(int argc, char** argv, std::FILE* out, std::FILE* err, int* status,
                         bool* defaults) {
    *defaults = argc == 2 && std::strcmp(argv[1], "--defaults") == 0;
    if (argc <= 1 || *defaults) return false;
    const char* arg = argv[1];
    bool help = std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
    bool version = std::strcmp(arg, "--version") == 0;
    bool known = help || version || std::strcmp(arg, "--defaults") == 0;
    if (argc > 2 || (!help && !version)) {
        const char* bad = known ? argv[2] : arg;
        std::fprintf(err, "dulmo: %s '%s'\nTry 'dulmo --help'.\n",
                     bad[0] == '-' ? "unknown option" : "unexpected argument", bad);
        *status = 2;
        return true;
    }
    if (help) print_help(out);
    else std::fprintf(out, "dulmo %s\n", DULMO_VERSION);
    // A full disk or a closed pipe is an error, not a silent success.
    *status = std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
    if (*status) std::fprintf(err, "dulmo: cannot write the %s\n", help ? "help" : "version");
    return true;
}
