// Console dialog that asks for every setting and writes par_ui.
#include <cstdio>

#include "base/setup.h"
#include "base/setup_number.h"

// One console line of at most 7 characters; the rest of a longer line
// stays for the next read. false at the end of the input.
static bool read_answer(std::FILE* in, std::FILE* out, char line[8]) {
    std::fflush(out);
    return std::fgets(line, 8, in) != nullptr;
}

// Asks until the answer is a number in the setting's range. An answer out
// of range is kept in the setting until a better one comes.
static bool ask_number(std::FILE* in, std::FILE* out, SetupIndex index) {
    const SetupField& f = setup_fields[index];
    char prompt[80];
    std::snprintf(prompt, sizeof prompt, f.prompt, f.low, f.high);
    char line[8];
    for (;;) {
        std::fprintf(out, "\n%s\n=>", prompt);
        if (!read_answer(in, out, line)) return false;
        int32_t value;
        if (scan_setup_number(line, &value) != 1) continue;
        setup.value[index] = value;
        if (value >= f.low && value <= f.high) return true;
    }
}

bool setup_dialog(std::FILE* in, std::FILE* out) {
    if (setup.value[SETUP_VGA_MODE] == 0) setup.value[SETUP_VGA_MODE] = 10;

    // The font scale is one digit, the first character of the answer.
    const SetupField& font = setup_fields[SETUP_FONT_SCALE];
    char prompt[80];
    std::snprintf(prompt, sizeof prompt, font.prompt, font.low, font.high);
    char line[8];
    for (;;) {
        std::fprintf(out, "\n%s, then press Enter: ", prompt);
        if (!read_answer(in, out, line)) return false;
        if (line[0] >= '0' + font.low && line[0] <= '0' + font.high) break;
    }
    setup.value[SETUP_FONT_SCALE] = line[0] - '0';

    static const SetupIndex asked[] = {
        SETUP_SCREEN_WIDTH, SETUP_BASE_PORT, SETUP_NETADDR_OFFSET, SETUP_SCREEN_HEIGHT,
        SETUP_MAX_SCRFILES, SETUP_MAX_LINES,
    };
    for (SetupIndex k : asked)
        if (!ask_number(in, out, k)) return false;

    const char* error = write_setup();
    if (error) {
        std::fprintf(out, "%s", error);
        return false;
    }
    return true;
}
