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

// Asks until the answer is a number in low..high. An answer out of range is
// kept in the setting until a better one comes.
static bool ask_number(std::FILE* in, std::FILE* out, const char* prompt,
                       int index, int32_t low, int32_t high) {
    char line[8];
    for (;;) {
        std::fprintf(out, "\n%s\n=>", prompt);
        if (!read_answer(in, out, line)) return false;
        int32_t value;
        if (scan_setup_number(line, &value) != 1) continue;
        setup.value[index] = value;
        if (value >= low && value <= high) return true;
    }
}

bool setup_dialog(std::FILE* in, std::FILE* out) {
    if (setup.value[SETUP_VGA_MODE] == 0) setup.value[SETUP_VGA_MODE] = 10;

    char line[8];
    for (;;) {
        std::fprintf(out, "\n%s, then press Enter: ", "Enter font scale (1 to 5)");
        if (!read_answer(in, out, line)) return false;
        if (line[0] >= '1' && line[0] <= '5') break;
    }
    setup.value[SETUP_FONT_SCALE] = line[0] - '0';

    char prompt[80];
    std::snprintf(prompt, sizeof prompt, "Percentage of screen width to use(%d to %d):", 33, 98);
    if (!ask_number(in, out, prompt, SETUP_SCREEN_WIDTH, 33, 98)) return false;
    std::snprintf(prompt, sizeof prompt, "Network base port (%d to %d) =>", 50000, 65000);
    if (!ask_number(in, out, prompt, SETUP_BASE_PORT, 50000, 65000)) return false;
    // The receiver has not filled in the group yet: its initial text.
    std::snprintf(prompt, sizeof prompt, "[%s] New last byte (0 to 15)", "239.255.0.00");
    if (!ask_number(in, out, prompt, SETUP_NETADDR_OFFSET, 0, 15)) return false;
    std::snprintf(prompt, sizeof prompt, "Percentage of screen height to use (%d to %d):", 25, 92);
    if (!ask_number(in, out, prompt, SETUP_SCREEN_HEIGHT, 25, 92)) return false;
    std::snprintf(prompt, sizeof prompt, "Max scratch file size in powers of two(%d to %d):", 26, 36);
    if (!ask_number(in, out, prompt, SETUP_MAX_SCRFILES, 26, 36)) return false;
    if (!ask_number(in, out, "Waterfall lines limitation (50 and above)):", SETUP_MAX_LINES,
                    50, 2147483647))
        return false;

    const char* error = write_setup();
    if (error) {
        std::fprintf(out, "%s", error);
        return false;
    }
    return true;
}
