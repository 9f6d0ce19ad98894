// The flat baseline: the receiver's bandpass shape, taken from the lines
// shown (B), divided out of every bin value before a line, the readout or
// anything else that reads the lines sees it. One shape per polarization
// mode; kept in the file par_baseline beside par_view.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline constexpr const char* BASELINE_FILE = "par_baseline";
enum { BASELINE_SLOTS = 9 };   // one per polarization mode; one channel uses slot 0

// Why the shapes went: the status line's notice until the next B.
enum BaselineGone : uint8_t { BASELINE_KEPT, BASELINE_RETUNED, BASELINE_RESIZED, BASELINE_NOT_SAVED_HERE };

// Worker thread only (fft2-export: its one thread).
struct Baseline {
    // Divisors of each bin, N values of mean 1; empty: none in that mode.
    std::vector<float> shapes[BASELINE_SLOTS];
    // The stream they belong to: N, channels and the centre in MHz.
    int32_t bins = 0, channels = 0;
    double centre = 0;
    // Counts every change of a shape, so that lines drawn before know they are out of date.
    uint64_t changes = 0;
    BaselineGone gone = BASELINE_KEPT;
    // --baseline or par_view: no saved shape fitted, so one is taken by
    // itself once half the picture holds lines.
    bool take_when_shown = false;
};

extern Baseline& baseline;

// The slot of a mode's shape.
inline int32_t baseline_slot(int32_t channels, int32_t pol_mode) {
    return channels == 1 || pol_mode < 0 || pol_mode >= BASELINE_SLOTS ? 0 : pol_mode;
}
// The divisors for the mode shown now, or nullptr: no baseline, nothing to divide.
const float* baseline_divisors(int32_t channels, int32_t pol_mode, int32_t bins);

// Bin k's value over the baseline (divisors nullptr: the value itself).
inline double over_baseline(double value, const float* divisors, int32_t k) {
    return divisors ? value / double(divisors[k]) : value;
}

// Calls use(value) with value(i) the bin values of the line at row offset
// `offset` divided by the baseline, or with value itself when there is
// none: with the baseline off the drawing is exactly what it was.
template <typename Value, typename Use>
inline void with_baseline(const float* divisors, int32_t offset, Value value, Use use) {
    if (!divisors) {
        use(value);
        return;
    }
    use([value, divisors, offset](int32_t i) { return over_baseline(value(i), divisors, i - offset); });
}

// The shape of a mean spectrum: sums over the band normalised to mean 1,
// a bin with no positive finite sum left alone (divisor 1). false when the
// band has no power to take a shape from.
bool baseline_shape(const double* sums, int32_t bins, std::vector<float>* shape);

// The power row at offset row, in the mode chosen, times per (1 / its
// transforms), added bin by bin into sums (N of them): the mean spectrum
// a shape is taken from.
void add_baseline_sums(double* sums, int32_t row, double per);
// The shape from those sums becomes the baseline of the mode chosen, for a
// stream of this centre; false when the sums hold no power.
bool set_baseline(const double* sums, double centre);

// B: the mean spectrum per transform of the lines shown, in the mode shown,
// becomes that mode's baseline; false when there was none to take.
bool take_baseline();
// B again: the mode shown has none any more.
void clear_baseline();
// Worker, each pass: a retune or another N than the shapes were taken at
// clears them all, with the notice; true when it did.
bool baseline_follow_stream(int32_t bins, double centre);
// The notice's forms, longest first (empty: none due).
void baseline_notice(char forms[3][40]);

// The file's text and its reading. parse_baseline: false with *why when
// the text is not a baseline file.
std::string baseline_text(const Baseline& b);
bool parse_baseline(const char* text, size_t size, Baseline* out, std::string* why);
// Worker's set-up, once N, the channels and the centre are known: the
// saved shapes when they were taken for this stream, else none (and the
// notice says why a saved one is not used).
void load_baseline(int32_t bins, int32_t channels, double centre);
// The shapes now into the file, by the choices' writer.
void save_baseline();
