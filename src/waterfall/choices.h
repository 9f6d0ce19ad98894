// The viewer's own choices beside the settings of par_ui: time marks,
// the readout under the pointer, the absolute scale, the frequency
// offset, colour in dB with its reference and span, the colour map, the
// flat baseline and the spectrum plot with the length of its mean.
// All off until a key or an option turns them on; kept in the
// file par_view beside par_ui.
#pragma once
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>

struct PlatformSemaphore;
struct PlatformThread;

inline constexpr const char* CHOICES_FILE = "par_view";

struct ChoiceValues {
    bool time_marks = false;
    bool cursor = false;
    bool absolute_scale = false;
    double frequency_offset = 0.0;   // MHz, added to every absolute frequency shown
    bool db_colour = false;
    int32_t colour_map = 0;          // ColourMap
    // dB per transform; NaN: not chosen, the stream's first values.
    double db_ref = std::numeric_limits<double>::quiet_NaN();
    double db_span = std::numeric_limits<double>::quiet_NaN();
    bool baseline = false;           // the flat baseline (baseline.h) on at start
    bool spectrum = false;
    int32_t spectrum_mean = 16;      // K: lines in the plot's mean, 1, 4, 16 or 64
};

// Set by the window thread before the worker starts; the worker's afterwards.
struct Choices {
    ChoiceValues now;     // what this run shows
    ChoiceValues saved;   // what the file holds: a key's change is written
                          // there, an option given for one run never is
};

// Options of one run: each one given replaces the file's value.
struct ChoiceOverrides {
    int8_t time_marks = -1, cursor = -1, absolute_scale = -1;   // -1: not given
    int8_t db_colour = -1, colour_map = -1, baseline = -1, spectrum = -1;
    bool frequency_offset_given = false;
    double frequency_offset = 0.0;
};

// The file's writer: the worker hands it the text, a thread of its own
// writes it beside the file and renames it over, so the worker never
// waits for the disk. Only the latest text is written.
struct ChoicesWriter {
    std::mutex lock;
    std::string pending;
    bool has_pending = false;
    // Another file of the viewer's own (the baseline's), written the same way.
    std::string other_name, other_pending;
    bool has_other_pending = false;
    bool quit = false;
    PlatformSemaphore* wake = nullptr;
    PlatformThread* thread = nullptr;
};

extern Choices& choices;
extern ChoicesWriter& choices_writer;

// The text of the file for these values, one "name = value" a line; the
// colour lines only where they are not the first values.
std::string choices_text(const ChoiceValues& v);
// Reads the text of the file into v. Each line it cannot read is named on
// out in one message and ignored; the others keep their values.
void parse_choices(const char* text, ChoiceValues* v, std::FILE* out);
// Window thread at start: the file (a missing one: everything off), then the
// options of this run over it.
void read_choices(const ChoiceOverrides& overrides, std::FILE* out);
// Worker: the choice a key changed goes into the file as well.
void save_choices();
// Worker: text to become the file name (one name only besides par_view),
// written by the same thread.
void save_file_beside(const char* name, std::string text);
// Worker's end: the last text handed over is written before it returns.
void finish_choices_writer();
