// --help and --version. They write nothing but their text: no window, no
// question, no file, so that a packager or a menu can ask them anything.
// --defaults runs the viewer after a par_ui of default settings is written;
// the view options run it with those choices for this run.
#include "app/command_line.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/setup.h"
#include "base/version.h"
#include "waterfall/baseline.h"
#include "waterfall/choices.h"
#include "waterfall/colour_maps.h"
#include "waterfall/commands.h"

// Indexed by the same k as setup_fields in print_help, so the order must follow the SETUP_
// indexes. An entry left out would be a null pointer, and print_help hands each one to %s.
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

// Ranges, keys and default values come from the shared tables, so they follow a change there. The
// option text is written by hand and must be kept in step with take_run_options.
static void print_help(std::FILE* out) {
    std::fprintf(out,
                 "Usage: dulmo [--defaults | --help | --version]\n"
                 "       dulmo [--defaults] [--time-marks] [--cursor] [--absolute-scale]\n"
                 "             [--frequency-offset MHZ] [--db-colour] [--colour-map NAME]\n"
                 "             [--baseline] [--spectrum]\n"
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
        // Stays empty for SETUP_VGA_MODE, whose note lists the choices instead; %-13s still pads
        // it, so the notes line up. Two int32_t values of up to 11 characters and the dots fit in
        // 32 bytes.
        char range[32] = "";
        // A high of INT32_MAX stands for no upper limit: with a low of 1 the text is "1 and
        // above", not "1..2147483647".
        if (k != SETUP_VGA_MODE && f.high == INT32_MAX)
            std::snprintf(range, sizeof range, "%d and above", static_cast<int>(f.low));
        else if (k != SETUP_VGA_MODE)
            std::snprintf(range, sizeof range, "%d..%d", static_cast<int>(f.low), static_cast<int>(f.high));
        std::fprintf(out, "  %-18s %-13s %s\n", f.key, range, setting_notes[k]);
    }
    std::fprintf(out, "\nKeys in the window:\n");
    // A binding with null keys is tested first and skipped, as it could not be printed with %s.
    for (const CommandBinding& b : command_table)
        if (b.keys && (b.listed & LISTED_BY_USAGE)) std::fprintf(out, "  %-16s %s\n", b.keys, b.text);
    // The text stops after "values" without a newline, because the loop below continues that line.
    // The two file names fill the %s places in order.
    std::fprintf(out,
                 "\n"
                 "Files it writes in the working folder:\n"
                 "  par_ui           the settings, rewritten in full at every start\n"
                 "  %s         the choices of T, C, L, N, M, G and K, the frequency offset\n"
                 "                   and the dB reference and span, one name = value a line;\n"
                 "                   written when a key changes one (and baseline = on while\n"
                 "                   B's baseline is kept)\n"
                 "  %s     the flat baseline of B: N, the centre and each mode's divisor\n"
                 "                   per bin; used at the next start for the same N and centre\n"
                 "  $01 .. $16       the history, together 2^<Max scrfiles> bytes; removed when\n"
                 "                   dulmo ends, and a second viewer in the folder is refused\n"
                 "\n"
                 "Options:\n"
                 "      --defaults   where the folder has no par_ui, first write one with the\n"
                 "                   values",
                 CHOICES_FILE, BASELINE_FILE);
    // Puts a space before each number, and the text that follows starts with one too, so the line
    // reads as one sentence.
    for (int32_t v : setup_defaults) std::fprintf(out, " %d", static_cast<int>(v));
    std::fprintf(out,
                 " in the order above\n"
                 "  -h, --help       show this text and end\n"
                 "      --version    show the version and end\n"
                 "  --time-marks, --cursor, --absolute-scale, --spectrum\n"
                 "                   start with the time marks, the readout, the absolute\n"
                 "                   scale or the spectrum plot on (--no-time-marks, --no-cursor,\n"
                 "                   --no-absolute-scale, --no-spectrum: off), whatever %s\n"
                 "                   holds; for this run only\n"
                 "  --frequency-offset MHZ\n"
                 "                   added to every absolute frequency shown (the local\n"
                 "                   oscillator of an LNB or a transverter; negative allowed)\n"
                 "  --db-colour      start with the colours by dB per transform (N), so that\n"
                 "                   E and R leave them alone (--no-db-colour: as always)\n"
                 "  --colour-map NAME\n"
                 "                   start with this colour map (M): classic, viridis, inferno,\n"
                 "                   turbo or grey\n"
                 "  --baseline       the flat baseline on: the saved one where N, the centre and\n"
                 "                   the mode match, else one taken (as B does) once half the\n"
                 "                   picture holds lines (--no-baseline: none, not even the saved\n"
                 "                   one); for this run only\n",
                 CHOICES_FILE);
}

// The options of a run: --defaults once, the view flags, the offset with its
// value (also as --frequency-offset=MHZ). false after an error on err.
static bool take_run_options(int argc, char** argv, std::FILE* err, bool* defaults,
                             ChoiceOverrides* run) {
    // Pairs an option name, without its dashes, with the member it sets. One loop then handles
    // every on/off option, and a new one needs only a row in the table and its help text.
    struct Flag {
        const char* name;
        int8_t ChoiceOverrides::*choice;
    };
    static const Flag flags[] = {
        {"time-marks", &ChoiceOverrides::time_marks},
        {"cursor", &ChoiceOverrides::cursor},
        {"absolute-scale", &ChoiceOverrides::absolute_scale},
        {"db-colour", &ChoiceOverrides::db_colour},
        {"baseline", &ChoiceOverrides::baseline},
        {"spectrum", &ChoiceOverrides::spectrum},
    };
    // Starts after the program name. The body also advances i when an option takes the next
    // argument as its value.
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        // Accepted once: a second --defaults matches nothing further down and ends as an unknown
        // option.
        if (std::strcmp(arg, "--defaults") == 0 && !*defaults) {
            *defaults = true;
            continue;
        }
        bool known = false;
        for (const Flag& f : flags) {
            // Without this test, arg + 2 could point past the end of an argument shorter than two
            // characters.
            if (std::strncmp(arg, "--", 2) != 0) break;
            bool no = std::strncmp(arg + 2, "no-", 3) == 0;
            // "--no-cursor" is compared from character 5 and stores 0, "--cursor" from character 2
            // and stores 1. When both are given, the later one wins.
            if (std::strcmp(arg + (no ? 5 : 2), f.name) != 0) continue;
            run->*f.choice = no ? 0 : 1;
            known = true;
        }
        if (known) continue;
        const char offset[] = "--frequency-offset";
        // The length without the terminating zero, here 18. The character at that position must be
        // the end or '=', so "--frequency-offsets" does not match.
        const size_t n = sizeof offset - 1;
        if (std::strncmp(arg, offset, n) == 0 && (arg[n] == 0 || arg[n] == '=')) {
            // After '=' the rest is the value, possibly empty. Otherwise the next argument is
            // taken even if it starts with '-', which lets "--frequency-offset -9750" work; with
            // none left, value is null.
            const char* value = arg[n] == '=' ? arg + n + 1 : i + 1 < argc ? argv[++i] : nullptr;
            char* end = nullptr;
            double mhz = value ? std::strtod(value, &end) : 0.0;
            // The order matters: end is null when value is. An empty value needs its own test,
            // since strtod then leaves end on the terminating zero. *end rejects trailing text as
            // in "10MHz", and isfinite rejects "inf", "nan" and overflow.
            if (!value || !*value || *end || !std::isfinite(mhz)) {
                std::fprintf(err, "dulmo: %s: a number of MHz, got \"%s\"\nTry 'dulmo --help'.\n", offset,
                             value ? value : "");
                return false;
            }
            // Kept apart from the number, so an offset of 0 given on purpose differs from no
            // option.
            run->frequency_offset_given = true;
            run->frequency_offset = mhz;
            continue;
        }
        const char map[] = "--colour-map";
        const size_t m = sizeof map - 1;
        if (std::strncmp(arg, map, m) == 0 && (arg[m] == 0 || arg[m] == '=')) {
            const char* value = arg[m] == '=' ? arg + m + 1 : i + 1 < argc ? argv[++i] : nullptr;
            // A missing value gives -1 and so shares the error path of an unknown name.
            int named = value ? colour_map_named(value) : -1;
            if (named < 0) {
                std::fprintf(err,
                             "dulmo: %s: classic, viridis, inferno, turbo or grey, got \"%s\"\n"
                             "Try 'dulmo --help'.\n",
                             map, value ? value : "");
                return false;
            }
            run->colour_map = int8_t(named);
            continue;
        }
        std::fprintf(err, "dulmo: %s '%s'\nTry 'dulmo --help'.\n",
                     arg[0] == '-' ? "unknown option" : "unexpected argument", arg);
        return false;
    }
    return true;
}

// Only the first argument can ask for help or the version. In any other place they reach
// take_run_options, which refuses them, so "--cursor --help" ends with status 2.
bool handle_command_line(int argc, char** argv, std::FILE* out, std::FILE* err, int* status,
                         bool* defaults, ChoiceOverrides* run) {
    *defaults = false;
    // Leaves before argv[1] is read; *status is not set when the viewer is to run.
    if (argc <= 1) return false;
    const char* arg = argv[1];
    bool help = std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
    bool version = std::strcmp(arg, "--version") == 0;
    if (!help && !version) {
        // Takes the choices when run is null, so the options are still checked and errors
        // reported.
        ChoiceOverrides ignored;
        if (take_run_options(argc, argv, err, defaults, run ? run : &ignored)) return false;
        *defaults = false;
        *status = 2;
        return true;
    }
    // Help and version stand alone: anything after them is an error, and nothing is written to
    // out.
    if (argc > 2) {
        std::fprintf(err, "dulmo: %s '%s'\nTry 'dulmo --help'.\n",
                     argv[2][0] == '-' ? "unknown option" : "unexpected argument", argv[2]);
        *status = 2;
        return true;
    }
    if (help) print_help(out);
    else std::fprintf(out, "dulmo %s\n", DULMO_VERSION);
    // A full disk or a closed pipe is an error, not a silent success.
    *status = std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
    // Goes to err because out is the stream that failed.
    if (*status) std::fprintf(err, "dulmo: cannot write the %s\n", help ? "help" : "version");
    return true;
}
