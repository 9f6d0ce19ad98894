// par_ui: reading, validating and writing the eight settings.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/regular_file.h"
#include "base/process.h"
#include "base/setup.h"
#include "base/setup_number.h"
#include "base/version.h"


const SetupField setup_fields[SETUP_COUNT] = {
    {"vga mode", INT32_MIN, INT32_MAX, nullptr, nullptr},
    {"font scale", 1, 5, "\nIllegal paramerer value in setup file %s", "Enter font scale (%d to %d)"},
    {"Screen width (%)", 33, 98, "\nIllegal screen scale factors.",
     "Percentage of screen width to use(%d to %d):"},
    {"Screen height (%)", 25, 92, "\nIllegal screen scale factors.",
     "Percentage of screen height to use (%d to %d):"},
    // The receiver has not filled in the group yet: its initial text.
    {"Netaddr offset", 0, 15, "\nNet address offset out of range",
     "[239.255.0.00] New last byte (%d to %d)"},
    {"Base port", 50000, 65000, "\nBase port out of range", "Network base port (%d to %d) =>"},
    {"Max scrfiles", 26, 36, "\nIllegal value for max scratch file size",
     "Max scratch file size in powers of two(%d to %d):"},
    {"Max lines", 50, INT32_MAX, "\nMax lines too low",
     "Waterfall lines limitation (%d and above)):"},
};

static const char setup_file_name[] = "par_ui";
// Written in full beside par_ui, then renamed over it: a full disk or a
// crash never leaves a cut par_ui behind.
static const char setup_side_name[] = "par_ui.new";

// What --defaults writes, the example of the README and the manual page.
const int32_t setup_defaults[SETUP_COUNT] = {10, 2, 90, 85, 0, 50000, 30, 500};

int scan_setup_number(const char* s, int32_t* value) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    if (*s < '0' || *s > '9') return 0;
    int64_t n = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        n = n * 10 + (*s - '0');
        if (n > 2147483648LL) return -1; // keeps n small; the sign decides below
    }
    if (negative) n = -n;
    if (n > 2147483647LL) return -1;
    *value = static_cast<int32_t>(n);
    return 1;
}

// Parses the eight key lines of data[0..count); data[count] is 0.
static bool parse_setup_text(const char* data, size_t count) {
    size_t pos = 0;
    for (int k = 0; k < SETUP_COUNT; k++) {
        // Only spaces and LFs may come before a key.
        while (data[pos] == ' ' || data[pos] == '\n') {
            pos++;
            if (pos + 1 >= count) return false;
        }
        for (const char* key = setup_fields[k].key; *key; key++, pos++)
            if (pos >= count || data[pos] != *key) return false;
        // The value is in the next "[", wherever it is.
        const char* bracket = static_cast<const char*>(std::memchr(data + pos, '[', count - pos));
        if (!bracket) return false;
        if (scan_setup_number(bracket + 1, &setup.value[k]) < 0) return false;
        const char* lf = static_cast<const char*>(std::memchr(bracket, '\n', count - (bracket - data)));
        pos = lf ? static_cast<size_t>(lf - data) : count;
    }
    return true;
}

// The first test that fails, in this order, prints its message.
static bool validate_setup(std::FILE* out) {
    static const SetupIndex order[] = {
        SETUP_FONT_SCALE, SETUP_SCREEN_WIDTH, SETUP_SCREEN_HEIGHT, SETUP_MAX_SCRFILES,
        SETUP_BASE_PORT, SETUP_NETADDR_OFFSET, SETUP_MAX_LINES,
    };
    for (SetupIndex k : order) {
        const SetupField& f = setup_fields[k];
        int32_t v = setup.value[k];
        if (v < f.low || v > f.high) {
            std::fprintf(out, f.message, setup_file_name);
            return false;
        }
        if (k == SETUP_BASE_PORT && v % 10 != 0) {
            std::fprintf(out, "\nIllegal base port. Must be a multiple of 10.");
            return false;
        }
    }
    return true;
}

static bool read_setup_file(std::FILE* out) {
    // A FIFO or device would hang the start-up or feed it anything: missing.
    std::FILE* file = open_regular_file(setup_file_name);
    char data[4096] = {};
    size_t count = 0;
    bool read_failed = true;
    if (file) {
        count = std::fread(data, 1, 4095, file);
        read_failed = std::ferror(file) != 0;
        std::fclose(file);
    }
    if (read_failed) {
        std::fprintf(out, "\nSetup file %s missing.", setup_file_name);
        return false;
    }
    if (count == 4095) return false; // too long to be ours
    return parse_setup_text(data, count) && validate_setup(out);
}

bool read_setup(std::FILE* in, std::FILE* out) {
    setup = SetupParams{};
    if (!read_setup_file(out)) {
        setup = SetupParams{};
        std::fprintf(out, "\nUse W to create a new %s file after setup.", setup_file_name);
        std::fprintf(out, "\n\nPress S for setup routines");
        std::fprintf(out, "\nAny other key to exit.");
        std::fprintf(out, "\nThen press enter\n\n=>");
        std::fflush(out);
        char line[8];
        if (!std::fgets(line, sizeof line, in) || (line[0] != 'S' && line[0] != 's')) return false;
        if (!setup_dialog(in, out)) {
            std::fflush(out);
            return false;
        }
    }
    // Every start leaves the file behind in its canonical form.
    const char* error = write_setup();
    if (error) std::fprintf(out, "\n%s", error);
    std::fflush(out);
    return error == nullptr;
}

static const char* write_failed() {
    std::snprintf(process.message_buffer, sizeof process.message_buffer,
                  "failed to create %s", setup_file_name);
    return process.message_buffer;
}

// The current settings into par_ui; replace false: only where there is no
// par_ui (EEXIST otherwise). false with *error the errno on failure.
static bool write_setup_file(bool replace, int* error) {
    // Binary, as it is read: the same bytes on every system, LF line ends.
    // CR LF from an editor is still accepted when the file is read.
    std::FILE* file = std::fopen(setup_side_name, "wb");
    if (!file) {
        *error = errno;
        return false;
    }
    for (int k = 0; k < SETUP_COUNT; k++)
        std::fprintf(file, "%s [%d]\n", setup_fields[k].key, static_cast<int>(setup.value[k]));
    std::fprintf(file, "\nChange only between brackets.");
    std::fprintf(file, "\nIf file has errors, dulmo will ignore file and prompt");
    std::fprintf(file, "\nfor a complete set of new parameters\n");
    std::fprintf(file, "\n%s", DULMO_TITLE);
    // A short write (full disk) is a failure too, not a silently cut file.
    bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0) failed = true;
    if (failed) *error = EIO;
    if (failed || !file_rename(setup_side_name, setup_file_name, replace, error)) {
        file_remove(setup_side_name);
        return false;
    }
    return true;
}

const char* write_setup() {
    int error = 0;
    return write_setup_file(true, &error) ? nullptr : write_failed();
}

bool write_default_setup(std::FILE* out) {
    // Never over a par_ui the user has, valid or not.
    if (file_exists(setup_file_name)) return true;
    for (int k = 0; k < SETUP_COUNT; k++) setup.value[k] = setup_defaults[k];
    int error = 0;
    bool written = write_setup_file(false, &error);
    setup = SetupParams{};
    if (!written && error != EEXIST) {
        std::fprintf(out, "\n%s", write_failed());
        std::fflush(out);
        return false;
    }
    if (written) std::fprintf(out, "\nNo %s here: wrote one with the default settings.", setup_file_name);
    std::fflush(out);
    return true;
}
