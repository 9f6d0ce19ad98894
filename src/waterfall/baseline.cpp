// The flat baseline: taken from the lines shown, one per mode, cleared by a
// retune, kept in par_baseline.
#include "waterfall/baseline.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "net/receiver.h"
#include "platform/regular_file.h"
#include "store/power_rows.h"
#include "waterfall/choices.h"
#include "waterfall/line_times.h"
#include "waterfall/view.h"

// Turns summed line powers into one divisor per bin and keeps a set of them for each polarization
// mode. take_baseline adds up the shown rows, baseline_shape normalises the sums, and set_baseline
// stores the result in the mode's slot, from which baseline_divisors hands it out. A slot is used
// only while its length and baseline.bins both match the caller's N; otherwise the caller gets
// nullptr. The shapes are saved as text by baseline_text and read back by parse_baseline, and
// load_baseline takes them over only for the same N, channels and centre.
const float* baseline_divisors(int32_t channels, int32_t pol_mode, int32_t bins) {
    const std::vector<float>& s = baseline.shapes[baseline_slot(channels, pol_mode)];
    return !s.empty() && int32_t(s.size()) == bins && baseline.bins == bins ? s.data() : nullptr;
}

// A bin counts only when its sum is positive and finite. Sums of 2, 4, 0 and 6 give a total of 12
// over 3 counted bins and a mean of 4, so the divisors are 0.5, 1, 1 and 1.5. On false, *shape is
// left as it was.
bool baseline_shape(const double* sums, int32_t bins, std::vector<float>* shape) {
    double total = 0;
    int32_t counted = 0;
    for (int32_t k = 0; k < bins; k++)
        if (sums[k] > 0 && std::isfinite(sums[k])) total += sums[k], counted++;
    if (bins <= 0 || counted == 0 || !(total > 0) || !std::isfinite(total)) return false;
    // The mean over the band, bins without power left out, so that the
    // floor keeps its level.
    const double mean = total / counted;
    shape->assign(size_t(bins), 1.0f);
    for (int32_t k = 0; k < bins; k++)
        if (sums[k] > 0 && std::isfinite(sums[k])) {
            // A finite double can still become zero or infinity as a float; such a divisor is
            // replaced by 1.
            float d = float(sums[k] / mean);
            (*shape)[size_t(k)] = d > 0 && std::isfinite(d) ? d : 1.0f;
        }
    return true;
}

static bool any_shape() {
    for (const std::vector<float>& s : baseline.shapes)
        if (!s.empty()) return true;
    return false;
}

// The choice in par_view follows: on while any mode has a shape.
static void keep_choice() {
    bool on = any_shape();
    // Both copies must agree before the save is skipped. Clearing one mode while another still has
    // a shape leaves the choice on.
    if (choices.saved.baseline == on && choices.now.baseline == on) return;
    choices.now.baseline = choices.saved.baseline = on;
    save_choices();
}

// Adds to what sums already holds, so the caller zeroes it before the first row.
void add_baseline_sums(double* sums, int32_t row, double per) {
    const int32_t n = power_rows.bins;
    const float* values = power_rows.channels == 1 ? power_rows.powers : power_rows.xypowers;
    with_bin_values(power_rows.channels, power_rows.pol_mode, values, [&](auto value) {
        for (int32_t k = 0; k < n; k++) sums[k] += value(row + k) * per;
    });
}

bool set_baseline(const double* sums, double centre) {
    const int32_t n = power_rows.bins;
    std::vector<float> shape;
    // Built in a local vector first, so that sums without power leave the present baseline
    // untouched.
    if (!baseline_shape(sums, n, &shape)) return false;
    // The slots share one N and one channel count. When either differs, the other modes' shapes no
    // longer fit and are dropped; otherwise they stay beside the new one.
    if (!any_shape() || baseline.bins != n || baseline.channels != power_rows.channels) {
        for (std::vector<float>& s : baseline.shapes) s.clear();
        baseline.bins = n;
        baseline.channels = power_rows.channels;
    }
    baseline.centre = centre;
    baseline.shapes[baseline_slot(power_rows.channels, power_rows.pol_mode)] = std::move(shape);
    baseline.changes++;
    baseline.gone = BASELINE_KEPT;
    baseline.take_when_shown = false;
    return true;
}

bool take_baseline() {
    const int32_t n = power_rows.bins;
    // Lines are counted from 1: with waterfall_bottom 500 and waterfall_row 100, 399 lines are
    // summed.
    const int32_t shown = view.waterfall_bottom - 1 - view.waterfall_row;
    if (n <= 0 || shown < 1) return false;
    std::vector<double> sums(size_t(n), 0.0);
    // Per transform: each line divided by its count.
    const double per = 1.0 / (view.average_length > 0 ? view.average_length : 1);
    for (int32_t d = 1; d <= shown; d++) add_baseline_sums(sums.data(), shown_line(d).row, per);
    if (!set_baseline(sums.data(), receiver.centre_frequency.load(std::memory_order_acquire))) return false;
    save_baseline();
    keep_choice();
    return true;
}

// Empties only the current mode's slot. The file is rewritten even when no shape is left, and then
// holds just its head lines.
void clear_baseline() {
    baseline.shapes[baseline_slot(power_rows.channels, power_rows.pol_mode)].clear();
    baseline.changes++;
    baseline.gone = BASELINE_KEPT;
    baseline.take_when_shown = false;
    save_baseline();
    keep_choice();
}

// The centre is compared exactly. With no shapes held, it returns false and leaves an earlier
// notice standing. Neither the file nor the choice is touched here, so the saved shapes stay on
// disk.
bool baseline_follow_stream(int32_t bins, double centre) {
    if (!any_shape()) return false;
    if (bins == baseline.bins && centre == baseline.centre) return false;
    // When N and the centre changed together, the notice names N.
    baseline.gone = bins != baseline.bins ? BASELINE_RESIZED : BASELINE_RETUNED;
    for (std::vector<float>& s : baseline.shapes) s.clear();
    baseline.changes++;
    return true;
}

void baseline_notice(char forms[3][40]) {
    for (int i = 0; i < 3; i++) forms[i][0] = 0;
    const char* first = baseline.gone == BASELINE_RETUNED   ? "Baseline cleared: retuned"
                        : baseline.gone == BASELINE_RESIZED ? "Baseline cleared: N changed"
                        : baseline.gone == BASELINE_NOT_SAVED_HERE ? "Saved baseline not for this stream"
                                                                   : nullptr;
    if (!first) return;
    std::snprintf(forms[0], 40, "%s", first);
    std::snprintf(forms[1], 40, "%s", baseline.gone == BASELINE_NOT_SAVED_HERE ? "Baseline not used"
                                                                              : "Baseline cleared");
    std::snprintf(forms[2], 40, "No baseline");
}

std::string baseline_text(const Baseline& b) {
    char line[64];
    std::string text = "# dulmo's flat baseline: the divisor of each bin, mean 1, after \"mode = M\"\n";
    std::snprintf(line, sizeof line, "bins = %d\nchannels = %d\n", int(b.bins), int(b.channels));
    text += line;
    // The centre read back as the same double.
    std::snprintf(line, sizeof line, "centre = %.17g\n", b.centre);
    text += line;
    for (int32_t m = 0; m < BASELINE_SLOTS; m++) {
        if (b.shapes[m].empty()) continue;
        std::snprintf(line, sizeof line, "mode = %d\n", int(m));
        text += line;
        for (float v : b.shapes[m]) {
            // Nine significant digits are enough to read the same float back.
            std::snprintf(line, sizeof line, "%.9g\n", double(v));
            text += line;
        }
    }
    return text;
}

namespace {

// Walks the text in place: the buffer must outlive the reader but needs no terminating zero, as
// each line is copied into a string.
struct Reader {
    const char* at;
    const char* end;
    // The next line that is not blank nor a comment, trimmed; false at the end.
    bool next(std::string* line) {
        while (at < end) {
            const char* stop = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
            if (!stop) stop = end;
            std::string l(at, stop);
            at = stop < end ? stop + 1 : end;
            size_t a = l.find_first_not_of(" \t\r"), b = l.find_last_not_of(" \t\r");
            if (a == std::string::npos || l[a] == '#') continue;
            *line = l.substr(a, b - a + 1);
            return true;
        }
        return false;
    }
};

// "name = value": the value as a number.
bool named(const std::string& line, const char* name, double* value) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    std::string left = line.substr(0, equals);
    // With only blanks before the sign, find_last_not_of gives npos, and npos + 1 wraps to 0, so
    // the whole name is erased.
    left.erase(left.find_last_not_of(" \t") + 1);
    if (left != name) return false;
    const char* v = line.c_str() + equals + 1;
    char* stop = nullptr;
    *value = std::strtod(v, &stop);
    while (*stop == ' ' || *stop == '\t') stop++;
    // Some characters must have been read as a number and only blanks may follow. strtod also
    // accepts inf and nan, which isfinite turns away.
    return stop != v && *stop == 0 && std::isfinite(*value);
}

} // namespace

// *out is written only after the whole text has passed, so a failure leaves it as it was.
bool parse_baseline(const char* text, size_t size, Baseline* out, std::string* why) {
    Reader r{text, text + size};
    std::string line;
    double bins = 0, channels = 0, centre = 0;
    if (!r.next(&line) || !named(line, "bins", &bins) || !r.next(&line) || !named(line, "channels", &channels) ||
        !r.next(&line) || !named(line, "centre", &centre)) {
        *why = "no bins, channels and centre at its head";
        return false;
    }
    // Checked while still doubles, so that the casts below stay in range and the memory reserved
    // per mode is bounded.
    if (bins < 1 || bins > (1 << 20) || bins != std::floor(bins) || (channels != 1 && channels != 2)) {
        *why = "bins or channels out of range";
        return false;
    }
    Baseline b;
    b.bins = int32_t(bins);
    b.channels = int32_t(channels);
    b.centre = centre;
    double mode = 0;
    while (r.next(&line)) {
        if (!named(line, "mode", &mode) || mode < 0 || mode >= double(int(BASELINE_SLOTS)) || mode != std::floor(mode)) {
            *why = "\"" + line + "\" where a mode was due";
            return false;
        }
        std::vector<float>& s = b.shapes[int32_t(mode)];
        s.clear();
        s.reserve(size_t(b.bins));
        for (int32_t k = 0; k < b.bins; k++) {
            char* stop = nullptr;
            // Text that ends early falls through to the size check after the loop.
            if (!r.next(&line)) break;
            float v = std::strtof(line.c_str(), &stop);
            // A line from next is never empty, so one that is no number, such as a mode line
            // coming too early, leaves stop at a nonzero character.
            if (*stop || !(v > 0) || !std::isfinite(v)) {
                *why = "\"" + line + "\" is no divisor";
                return false;
            }
            s.push_back(v);
        }
        if (int32_t(s.size()) != b.bins) {
            *why = "a mode with fewer divisors than bins";
            return false;
        }
    }
    *out = std::move(b);
    return true;
}

void load_baseline(int32_t bins, int32_t channels, double centre) {
    std::FILE* file = open_regular_file(BASELINE_FILE);
    if (!file) return;
    std::string text;
    char chunk[65536];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    std::fclose(file);
    Baseline b;
    std::string why;
    // A malformed file and one taken for another stream end in the same notice. The centre can be
    // compared exactly because it is stored with 17 significant digits.
    if (!parse_baseline(text.data(), text.size(), &b, &why) || b.bins != bins || b.channels != channels ||
        b.centre != centre) {
        baseline.gone = BASELINE_NOT_SAVED_HERE;
        return;
    }
    for (int32_t m = 0; m < BASELINE_SLOTS; m++) baseline.shapes[m] = std::move(b.shapes[m]);
    baseline.bins = bins;
    baseline.channels = channels;
    baseline.centre = centre;
    baseline.changes++;
}

// The text is built from the shapes as they stand at the call; a later change needs another save.
void save_baseline() { save_file_beside(BASELINE_FILE, baseline_text(baseline)); }
