// The view choices and their file, par_view: read at start, rewritten by a
// thread of its own whenever a key changes one.
#include "waterfall/choices.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/regular_file.h"
#include "platform/thread.h"
#include "waterfall/colour_maps.h"

namespace {

// These names are both matched by take_line and written by choices_text, so a changed spelling
// turns that line in an existing file into one that is reported and ignored.
constexpr const char* TIME_MARKS = "time_marks";
constexpr const char* CURSOR = "cursor";
constexpr const char* ABSOLUTE_SCALE = "absolute_scale";
constexpr const char* FREQUENCY_OFFSET = "frequency_offset";
constexpr const char* DB_COLOUR = "db_colour";
constexpr const char* COLOUR_MAP = "colour_map";
constexpr const char* DB_REF = "db_ref";
constexpr const char* DB_SPAN = "db_span";
constexpr const char* BASELINE = "baseline";
constexpr const char* SPECTRUM = "spectrum";
constexpr const char* SPECTRUM_MEAN = "spectrum_mean";

// The fewest decimals that read back as the same double, as an editor
// would write them (no exponent).
std::string number_text(double v) {
    // Room for the largest double: a sign, 309 digits, the point and 20 decimals.
    char text[400];
    // 28.12 is tried as "28", "28.1" and then "28.12", which reads back equal and ends the loop.
    // When no try does, the text with 20 decimals stands.
    for (int decimals = 0; decimals <= 20; decimals++) {
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    return text;
}

std::string trimmed(const std::string& s) {
    // The carriage return counts as blank, so lines ending in CR LF read like the others.
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Any other word, "On" included, leaves *out as it was, so a bad line never changes a choice.
bool on_off(const std::string& value, bool* out) {
    if (value == "on") *out = true;
    else if (value == "off") *out = false;
    else return false;
    return true;
}

// One "name = value" line into v; false when it is none.
bool take_line(const std::string& line, ChoiceValues* v) {
    // The first equals sign splits the line; a later one belongs to the value. When a name comes
    // twice, the later valid line wins.
    size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    std::string name = trimmed(line.substr(0, equals)), value = trimmed(line.substr(equals + 1));
    if (name == TIME_MARKS) return on_off(value, &v->time_marks);
    if (name == CURSOR) return on_off(value, &v->cursor);
    if (name == ABSOLUTE_SCALE) return on_off(value, &v->absolute_scale);
    if (name == DB_COLOUR) return on_off(value, &v->db_colour);
    if (name == BASELINE) return on_off(value, &v->baseline);
    if (name == SPECTRUM) return on_off(value, &v->spectrum);
    if (name == SPECTRUM_MEAN) {
        char* end = nullptr;
        long k = std::strtol(value.c_str(), &end, 10);
        // An empty value needs its own test: strtol stops at its start, where *end is already the
        // terminator. A nonzero *end refuses trailing text such as "16x".
        if (value.empty() || *end || (k != 1 && k != 4 && k != 16 && k != 64)) return false;
        v->spectrum_mean = int32_t(k);
        return true;
    }
    if (name == COLOUR_MAP) {
        int map = colour_map_named(value.c_str());
        if (map < 0) return false;
        v->colour_map = map;
        return true;
    }
    // The three names left take a number; an unknown name ends here.
    if (name != FREQUENCY_OFFSET && name != DB_REF && name != DB_SPAN) return false;
    char* end = nullptr;
    double number = std::strtod(value.c_str(), &end);
    // strtod also accepts "nan" and "inf", and turns 1e400 into infinity. None may get in: NaN in
    // db_ref or db_span means not chosen.
    if (value.empty() || *end || !std::isfinite(number)) return false;
    if (name == FREQUENCY_OFFSET) v->frequency_offset = number;
    else if (name == DB_REF) v->db_ref = number;
    else if (number > 0) v->db_span = number;
    else return false;
    return true;
}

void write_file(const std::string& name, const std::string& text) {
    // Written beside, then renamed over: the file is whole or as it was.
    std::string beside = name + ".new";
    int error = 0;
    OutputFile* file = output_open(beside.c_str(), true, &error);
    bool ok = file && output_write(file, text.data(), text.size(), &error);
    // A failed close counts as a failed write, so the rename is skipped and the old file stays.
    if (file && !output_close(file, &error)) ok = false;
    if (ok) ok = file_rename(beside.c_str(), name.c_str(), true, &error);
    if (ok) return;
    if (file) file_remove(beside.c_str());
    std::printf("View choices not saved in %s: %s\n", name.c_str(), std::strerror(error));
    std::fflush(stdout);
}

// Each wake drains both slots, par_view first. Quit is looked at only when both are empty, so a
// text handed over before it is still written.
void writer_body() {
    for (;;) {
        semaphore_wait(choices_writer.wake);
        for (;;) {
            std::string name, text;
            {
                // The lock covers only moving the text out. write_file runs without it, so a save
                // meanwhile does not wait for the disk; its text is found on the next pass.
                std::lock_guard<std::mutex> hold(choices_writer.lock);
                if (choices_writer.has_pending) {
                    name = CHOICES_FILE;
                    text = std::move(choices_writer.pending);
                    choices_writer.has_pending = false;
                } else if (choices_writer.has_other_pending) {
                    name = choices_writer.other_name;
                    text = std::move(choices_writer.other_pending);
                    choices_writer.has_other_pending = false;
                } else {
                    if (choices_writer.quit) return;
                    // Two saves may be drained in one wake; the release left over then costs one
                    // empty pass.
                    break;
                }
            }
            write_file(name, text);
        }
    }
}

} // namespace

// The dB values are single precision in the viewer: the fewest decimals
// that read back as the same float.
static std::string db_text(double db) {
    // -42.3 as a float is about -42.2999992. Compared as a double it would need many more
    // decimals; compared as a float, "-42.3" is enough.
    const float f = float(db);
    char text[400];
    for (int decimals = 0; decimals <= 20; decimals++) {
        std::snprintf(text, sizeof text, "%.*f", decimals, double(f));
        if (std::strtof(text, nullptr) == f) break;
    }
    return text;
}

static std::string colour_lines(const ChoiceValues& v) {
    // A line left out reads back as its first value, because read_choices starts from fresh
    // Choices. So NaN never has to be written.
    std::string text;
    if (v.db_colour) text += std::string(DB_COLOUR) + " = on\n";
    if (v.colour_map != 0) text += std::string(COLOUR_MAP) + " = " + colour_map_name(v.colour_map) + "\n";
    if (std::isfinite(v.db_ref)) text += std::string(DB_REF) + " = " + db_text(v.db_ref) + "\n";
    if (std::isfinite(v.db_span)) text += std::string(DB_SPAN) + " = " + db_text(v.db_span) + "\n";
    return text;
}

std::string choices_text(const ChoiceValues& v) {
    auto flag = [](bool b) { return b ? "on" : "off"; };
    // The leading std::string makes each + join text; two plain char pointers could not be added.
    return std::string("# dulmo's view choices: on or off; the offset in MHz\n") + TIME_MARKS + " = " +
           flag(v.time_marks) + "\n" + CURSOR + " = " + flag(v.cursor) + "\n" + ABSOLUTE_SCALE +
           " = " + flag(v.absolute_scale) + "\n" + FREQUENCY_OFFSET + " = " +
           number_text(v.frequency_offset) + "\n" + colour_lines(v) +
           // Said only while on: with the baseline off the file is what it always was.
           (v.baseline ? std::string(BASELINE) + " = on\n" : "") +
           // The plot's lines only once it was used: the file of a viewer
           // that never showed it is as it always was.
           (v.spectrum ? std::string(SPECTRUM) + " = on\n" : std::string()) +
           (v.spectrum_mean != ChoiceValues{}.spectrum_mean
                ? std::string(SPECTRUM_MEAN) + " = " + std::to_string(v.spectrum_mean) + "\n"
                : std::string());
}

// Blank and comment lines are counted too, so the number in the message is the one an editor
// shows.
void parse_choices(const char* text, ChoiceValues* v, std::FILE* out) {
    int number = 0;
    for (const char* at = text; *at;) {
        const char* end = std::strchr(at, '\n');
        size_t length = end ? size_t(end - at) : std::strlen(at);
        std::string line(at, length);
        // Steps over the newline only if there is one; a last line without it ends on the
        // terminator and stops the loop.
        at += length + (end ? 1 : 0);
        number++;
        std::string content = trimmed(line);
        if (content.empty() || content[0] == '#') continue;
        if (!take_line(content, v))
            std::fprintf(out, "%s: line %d not understood, ignored: %s\n", CHOICES_FILE, number,
                         content.c_str());
    }
}

void read_choices(const ChoiceOverrides& o, std::FILE* out) {
    choices = Choices{};
    if (std::FILE* file = open_regular_file(CHOICES_FILE)) {
        char data[4096];
        // One byte is kept for the terminator, so at most 4095 bytes of the file are read.
        size_t count = std::fread(data, 1, sizeof data - 1, file);
        std::fclose(file);
        data[count] = 0;
        // A NUL inside ends the text: what follows it is not ours.
        parse_choices(data, &choices.saved, out);
        std::fflush(out);
    }
    // Copied before the options are applied, so they change only now. With 100 in the file and an
    // option of 0, this run shows 0 and save_choices still writes 100.
    choices.now = choices.saved;
    // 0 counts as given: it turns off what the file turned on.
    if (o.time_marks >= 0) choices.now.time_marks = o.time_marks;
    if (o.cursor >= 0) choices.now.cursor = o.cursor;
    if (o.absolute_scale >= 0) choices.now.absolute_scale = o.absolute_scale;
    if (o.spectrum >= 0) choices.now.spectrum = o.spectrum;
    // Any number, -1 included, can be an offset, so a flag tells whether it was given.
    if (o.frequency_offset_given) choices.now.frequency_offset = o.frequency_offset;
    if (o.db_colour >= 0) choices.now.db_colour = o.db_colour;
    if (o.colour_map >= 0) choices.now.colour_map = o.colour_map;
    if (o.baseline >= 0) choices.now.baseline = o.baseline;
}

// The writer thread, started at the first file to write; false without one.
static bool writer_started() {
    if (!choices_writer.thread) {
        // Made before the thread, which waits on it at once; the count of 0 keeps the writer
        // asleep until the first save.
        choices_writer.wake = semaphore_create(0, 1000000);
        choices_writer.thread = choices_writer.wake ? thread_start(writer_body) : nullptr;
        if (!choices_writer.thread) {
            std::printf("View choices not saved in %s: no thread to write them\n", CHOICES_FILE);
            std::fflush(stdout);
            return false;
        }
    }
    return true;
}

void save_file_beside(const char* name, std::string text) {
    if (!writer_started()) return;
    {
        std::lock_guard<std::mutex> hold(choices_writer.lock);
        // There is one slot: a second call before the writer gets to it replaces both name and
        // text.
        choices_writer.other_name = name;
        choices_writer.other_pending = std::move(text);
        choices_writer.has_other_pending = true;
    }
    semaphore_release(choices_writer.wake);
}

void save_choices() {
    if (!writer_started()) return;
    {
        std::lock_guard<std::mutex> hold(choices_writer.lock);
        // The whole text is built here from saved, so the writer thread never reads choices. Two
        // quick changes may end in one write holding both.
        choices_writer.pending = choices_text(choices.saved);
        choices_writer.has_pending = true;
    }
    semaphore_release(choices_writer.wake);
}

void finish_choices_writer() {
    // Without a thread nothing is pending, as both save functions return before storing.
    if (!choices_writer.thread) return;
    {
        std::lock_guard<std::mutex> hold(choices_writer.lock);
        choices_writer.quit = true;
    }
    // The writer may be asleep and would not see quit without this.
    semaphore_release(choices_writer.wake);
    // The semaphore may go only after the join, since the writer waits on it until it ends.
    thread_join(choices_writer.thread);
    semaphore_destroy(choices_writer.wake);
    choices_writer.thread = nullptr;
    choices_writer.wake = nullptr;
    // Cleared with the pointers so that a later save can start a new writer that stays.
    choices_writer.quit = false;
}
