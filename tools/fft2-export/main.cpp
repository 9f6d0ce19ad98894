// fft2-export: recorded FFT2 streams (pcap) into HDF5 datasets and a PNG
// waterfall, through the viewer's own reassembly, powers and drawing.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/utc_text.h"
#include "base/version.h"
#include "hdf5_out.h"
#include "net/receiver.h"
#include "net/transform_stream.h"
#include "options.h"
#include "picture.h"
#include "platform/files.h"
#include "platform/wall_clock.h"
#include "progress.h"
#include "rows.h"
#include "store/power_rows.h"
#include "toolkit/capture.h"
#include "waterfall/baseline.h"
#include "waterfall/colours.h"

// Turns recorded captures into an HDF5 file, a PNG waterfall or both, reading the recording in
// several passes. The options and output paths are checked first, then the inputs are mapped and
// the stream's parameters taken from the first datagrams. One pass without powers counts the rows,
// an optional one takes a baseline, and the last computes powers and hands each row to the open
// outputs. Receiver, ring and power rows are globals, so parameters, set-up, baseline and row
// passes must keep this order. Bad usage or input ends with status 2, a failed write with 1.
enum { ONE_CHANNEL_MODE = -1, MAX_DEFAULT_WIDTH = 4096 };

// Returns 2 so that callers can write return fail(...). The format may hold one or two %s: with
// one, printf ignores the surplus argument b.
static int fail(const char* format, const char* a, const char* b = "") {
    std::fprintf(stderr, "fft2-export: ");
    std::fprintf(stderr, format, a, b);
    std::fputc('\n', stderr);
    return 2;
}

// The command as a shell would take it back: words with blanks or quotes quoted.
static std::string command_text(int argc, char** argv) {
    std::string text;
    for (int i = 0; i < argc; i++) {
        std::string word = argv[i];
        if (i > 0) text += ' ';
        // An empty word is quoted as well, since it would otherwise vanish from the command.
        if (!word.empty() && word.find_first_of(" \t\n'\"\\$`*?[]{}()<>|&;#~") == std::string::npos) {
            text += word;
            continue;
        }
        text += '\'';
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and opens them again: it's becomes 'it'\''s'.
        for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
        text += '\'';
    }
    return text;
}

// The CF history line: when, by which program and version, with what command.
static std::string history_text(int argc, char** argv) {
    char now[UTC_TEXT_BYTES];
    utc_iso_text(wall_clock_ns(), now);
    return std::string(now) + " fft2-export " DULMO_VERSION ": " + command_text(argc, argv);
}

// What the picture shows, for its caption and its text chunks.
struct Described {
    double centre;  // MHz, of the first row
    bool retuned;   // a later row has another
    double bin_width;
    std::string mode;
    int32_t average;
    double average_seconds;
    int64_t first_ns, last_ns;
    float ref, gain;
    bool newest_first;
    bool offset_given;
    double offset;  // MHz, added to the frequencies shown
    bool db_colour;
    float db_ref, db_span;
    int32_t colour_map;
    std::string baseline;   // what --baseline-from divided out; empty: nothing
};

static std::string printed(const char* format, double value) {
    char s[64];
    std::snprintf(s, sizeof s, format, value);
    return s;
}

// With the offset of a converter in front of the receiver added.
static std::string centre_text(const Described& d) {
    // With an offset given, the sum comes first and its parts follow: centre 100 and offset 10000
    // read "10100.000000 MHz (100.000000 MHz +10000.000000 MHz)". The + flag prints the sign of
    // either direction.
    return printed("%.6f MHz", d.centre + d.offset) +
           (d.offset_given ? printed(" (%.6f MHz", d.centre) + printed(" %+.6f MHz)", d.offset) : "") +
           (d.retuned ? " at the start (retuned later)" : "");
}

static std::string average_text(const Described& d) {
    return std::to_string(d.average) + (d.average == 1 ? " transform = " : " transforms = ") +
           printed("%.4g s", d.average_seconds);
}

static const char* direction_text(const Described& d) {
    return d.newest_first ? "newest at the top" : "oldest at the top";
}

// The colours: the classic scale's or the dB one's, and a map other than classic.
static std::string colour_text(const Described& d) {
    std::string t = d.db_colour
                        ? printed("colour dB ref %.4g", d.db_ref) + printed(", span %.4g dB per transform", d.db_span)
                        : printed("colour ref %.4g decades", d.ref) + printed(", gain %.4g levels/decade", d.gain);
    if (d.colour_map != COLOUR_MAP_CLASSIC) t += std::string(", ") + colour_map_name(d.colour_map);
    return t;
}

static std::vector<std::string> caption_lines(const Described& d) {
    char from[UTC_TEXT_BYTES], to[UTC_TEXT_BYTES];
    utc_clock_text(d.first_ns, true, from);
    // Both texts start with a 10-character date and one separator, so when the dates agree the end
    // is shown from its character 11 on.
    utc_clock_text(d.last_ns, true, to);
    // The end's date only where it is another day.
    const char* end = std::strncmp(from, to, 10) == 0 ? to + 11 : to;
    std::vector<std::string> lines = {"centre " + centre_text(d) + printed(", bin %.6g Hz", d.bin_width),
            d.mode + ", average " + average_text(d),
            std::string(from) + " to " + end + " UTC",
            colour_text(d),
            std::string("time runs ") + (d.newest_first ? "up: " : "down: ") + direction_text(d)};
    // The caption has five lines, or six with a baseline.
    if (!d.baseline.empty()) lines.push_back(d.baseline);
    return lines;
}

static std::vector<PngText> picture_texts(const Described& d, const ExportOptions& o, int argc,
                                          char** argv) {
    char now[UTC_TEXT_BYTES], first[UTC_TEXT_BYTES], last[UTC_TEXT_BYTES];
    utc_iso_text(wall_clock_ns(), now);
    utc_iso_text(d.first_ns, first);
    utc_iso_text(d.last_ns, last);
    std::string sources;
    for (const std::string& name : o.inputs) sources += (sources.empty() ? "" : " ") + name;
    std::vector<PngText> texts = {{"Software", "fft2-export " DULMO_VERSION},
            {"Creation Time", now},
            {"Source", sources},
            {"Comment", command_text(argc, argv)},
            {"Centre frequency", centre_text(d)},
            {"Bin width", printed("%.6g Hz", d.bin_width)},
            {"Mode", d.mode},
            {"Average", average_text(d)},
            {"Oldest line", first},
            {"Newest line", last},
            {"Time direction", direction_text(d)}};
    // The colours where the viewer's snapshot has them, and the map only where it is not classic.
    auto at = texts.begin() + 8;
    // Position 8 is just before "Oldest line". insert may move the vector's storage, so the
    // iterator is taken anew from its result; adding 2 steps past both new entries, which puts a
    // colour map after them and still before "Oldest line".
    if (d.db_colour)
        at = texts.insert(at, {{"Colour reference", printed("%.6g dB per transform", d.db_ref)},
                               {"Colour span", printed("%.6g dB", d.db_span)}}) + 2;
    else
        at = texts.insert(at, {{"Colour reference", printed("%.6g decades", d.ref)},
                               {"Colour gain", printed("%.6g levels per decade", d.gain)}}) + 2;
    if (d.colour_map != COLOUR_MAP_CLASSIC) texts.insert(at, {"Colour map", colour_map_name(d.colour_map)});
    if (!d.baseline.empty()) texts.push_back({"Baseline", d.baseline});
    return texts;
}

// The cursors are started on the bytes of the maps, so main keeps the maps until the last pass
// over the rows is done.
struct Input {
    std::vector<MappedFile> maps;
    std::vector<CaptureCursor> files;
};

// Returns 0, or the exit status of fail after printing why. The first bad file ends the reading;
// the others are not tried.
static int read_inputs(const ExportOptions& o, Input* in) {
    for (const std::string& name : o.inputs) {
        MappedFile map;
        int error = 0;
        if (!file_map(name.c_str(), &map, &error))
            return fail("cannot read %s: %s", name.c_str(), std::strerror(error));
        in->maps.push_back(map);
        CaptureCursor cursor;
        if (!capture_cursor_start(&cursor, map.bytes, map.size))
            return fail("%s is not a pcap capture file", name.c_str());
        in->files.push_back(cursor);
    }
    // Asking for a single datagram is enough to tell whether the files hold any of the stream.
    if (first_datagrams(in->files, 1).empty())
        return fail("no FFT2 datagrams (1416-byte UDP) in %s%s", o.inputs[0].c_str(),
                    o.inputs.size() > 1 ? " and the other files" : "");
    return 0;
}

// --baseline-from: the mean per transform of the rows from T1 to T2 becomes
// the mode's baseline, through the viewer's own code, so that the rows and
// the picture are divided by it as dulmo divides its lines. "" when done,
// else what went wrong.
static std::string take_baseline_from(const ExportOptions& o, const std::vector<CaptureCursor>& files,
                                      std::string* described) {
    // A row stream of its own, so the pass leaves the caller's stream and its counts alone. It
    // goes over all files, whatever --from and --to say: the baseline may come from rows that are
    // not exported.
    RowStream s;
    Row row;
    std::vector<double> sums(size_t(ring.fft2_size), 0.0);
    int64_t count = 0, first_ns = 0, last_ns = 0;
    double centre = 0;
    rows_start(&s, files, o.average, true);
    while (rows_next(&s, &row)) {
        // Both ends count as inside.
        if (row.time < o.baseline_from || row.time > o.baseline_to) continue;
        // The test sees the count before the increment, so only the first row taken sets the start
        // time and the centre that set_baseline gets.
        if (count++ == 0) first_ns = row.time_ns, centre = row.centre;
        last_ns = row.time_ns;
        // A row is a sum over o.average transforms; the factor brings it to one transform, 0.25
        // for an average of 4.
        add_baseline_sums(sums.data(), 0, 1.0 / o.average);
    }
    if (count == 0) return "no whole row of the recording between the --baseline-from times";
    if (!set_baseline(sums.data(), centre)) return "no power in the --baseline-from rows to take a baseline from";
    char from[UTC_TEXT_BYTES], to[UTC_TEXT_BYTES];
    utc_clock_text(first_ns, true, from);
    utc_clock_text(last_ns, true, to);
    *described = "over the flat baseline of " + std::to_string(count) + (count == 1 ? " row, " : " rows, ") +
                 from + " to " + (std::strncmp(from, to, 10) == 0 ? to + 11 : to) + " UTC";
    return "";
}

// Both bounds are inclusive, and one not given excludes nothing. The counting pass and the writing
// pass must use this same test, or the picture's row count would not match the rows it receives.
static bool in_range(const ExportOptions& o, const Row& r) {
    return (!o.have_from || r.time >= o.from) && (!o.have_to || r.time <= o.to);
}

// What is open now and must be abandoned on a failure. A null hdf5 and a false picture mean
// nothing is open, or that its end call has taken it over.
struct Outputs {
    Hdf5Out* hdf5 = nullptr;
    bool picture = false;
    std::vector<float> power;
};

// Clears each mark after use, so a second call does nothing.
static void abandon(Outputs* out) {
    if (out->hdf5) hdf5_abandon(out->hdf5);
    out->hdf5 = nullptr;
    if (out->picture) picture_abandon();
    out->picture = false;
}

// Abandons both outputs, not just the named one: a failed HDF5 row also drops the unfinished
// picture. Callers pass the progress only once its line may be on the terminal.
static int write_failed(Outputs* out, const std::string& name, int error, const Progress* p = nullptr) {
    if (p && p->shown) std::fputc('\n', stderr);  // below the progress line
    std::fprintf(stderr, "fft2-export: writing %s failed: %s; nothing of it is kept, what stood "
                         "there stays as it was\n", name.c_str(), std::strerror(error));
    abandon(out);
    return 1;
}

int main(int argc, char** argv) {
    ExportOptions o;
    OptionsRead parsed = parse_export_options(argc, argv, &o);
    if (parsed == OPTIONS_HELP) return 0;
    if (parsed == OPTIONS_BAD) return 2;
    if (!o.hdf5_out.empty() && !hdf5_available)
        return fail("--hdf5 is not available on %s: this build has no HDF5 library; "
                    "--png works here, HDF5 files come from the Linux fft2-export", "Windows");
    // Refuses a bad output path before any recording is read, so the user does not wait through a
    // pass for it.
    for (const std::string* out : {&o.hdf5_out, &o.png_out}) {
        if (out->empty()) continue;
        OutputPlace place = output_place(out->c_str());
        if (place == PLACE_OTHER)
            return fail("%s is not a regular file; outputs are written only to regular files", out->c_str());
        if (place == PLACE_FILE && !o.force) return fail("%s exists; --force overwrites it", out->c_str());
    }

    Input in;
    if (int status = read_inputs(o, &in)) return status;

    // The parameters come first: the mode's meaning depends on the channels.
    bool even = false, odd = false;
    for (const RecordedDatagram& d : first_datagrams(in.files, 4)) take_parameters(d.payload, &even, &odd);
    int32_t mode = 8;  // TOTAL
    if (!o.mode.empty()) {
        // -1 stays when no name matches; the default of 8 must not hide a misspelt mode.
        mode = -1;
        for (int32_t m = 0; m < 9; m++)
            if (o.mode == pol_mode_names[m]) mode = m;
        if (mode < 0) return fail("--mode: no mode \"%s\"; see --help", o.mode.c_str());
        if (even && receiver.channels == 1)
            return fail("--mode %s: the recording has one channel and one power; --mode is for two",
                        o.mode.c_str());
    }
    std::string fault;
    if (!rows_set_up(in.files, mode, &fault))
        return fail("%s: %s", o.inputs[0].c_str(), fault.c_str());
    // Read after rows_set_up has succeeded; from here on n is the number of bins in each row.
    int32_t n = ring.fft2_size;

    // A first pass without powers counts the rows, for the picture's height
    // and the progress line.
    RowStream s;
    Row row;
    int64_t rows = 0;
    double first_centre = 0;
    int64_t first_ns = 0, last_ns = 0;
    bool retuned = false;
    rows_start(&s, in.files, o.average, false);
    while (rows_next(&s, &row))
        if (in_range(o, row)) {
            // Centre and time come from the first row inside the range, not the first of the
            // recording, and a retune is judged against that centre.
            if (rows == 0) first_centre = row.centre, first_ns = row.time_ns;
            if (row.centre != first_centre) retuned = true;
            last_ns = row.time_ns;
            rows++;
        }
    // Copied because s is started again for the writing pass, while the closing JSON prints these
    // counts after it.
    CaptureScan scan = s.scan;
    for (size_t f : s.truncated_files)
        std::fprintf(stderr, "fft2-export: %s ends inside a packet (a truncated capture); "
                             "exported up to its last whole packet\n", o.inputs[f].c_str());
    if (s.other_size > 0) {
        char at[UTC_TEXT_BYTES];
        utc_iso_text(s.other_size_first_ns, at);
        // Each part begins with a blank, and the printing skips the first: " N = 2^12, channel
        // code 2" is shown without its leading blank. An empty text has nothing to skip, and a
        // value of 0 is left out.
        std::string claims;
        if (s.other_log2 != 0) claims += " N = 2^" + std::to_string(s.other_log2);
        if (s.other_channel_code != 0)
            claims += std::string(claims.empty() ? "" : ",") + " channel code " + std::to_string(s.other_channel_code);
        std::fprintf(stderr, "fft2-export: the stream changes size at %s (%s): %llu datagrams of "
                             "another size are left out; the export keeps the first size (N = %d, "
                             "%d channel%s)\n", at, claims.c_str() + (claims.empty() ? 0 : 1),
                     (unsigned long long)s.other_size, n, receiver.channels, receiver.channels == 1 ? "" : "s");
    }
    if (scan.damaged > 0)
        std::fprintf(stderr, "fft2-export: %llu bad records in the recording; %llu bytes passed over "
                             "to the next good ones\n", (unsigned long long)scan.damaged,
                     (unsigned long long)scan.damaged_bytes);
    // Stops before any output is created, so a range without rows leaves existing files alone even
    // with --force.
    if (rows == 0)
        return fail("no whole row of %s transforms in the recording%s", std::to_string(o.average).c_str(),
                    o.have_from || o.have_to ? " between --from and --to" : "");

    std::string baseline_described;
    // Also done before the outputs are opened, so a refused baseline leaves no temporary file
    // behind.
    if (o.have_baseline) {
        std::string refused = take_baseline_from(o, in.files, &baseline_described);
        if (!refused.empty()) return fail("%s", refused.c_str());
    }
    // Fetched after the baseline is set, for the channels, mode and size that the rows have.
    const float* divisors = baseline_divisors(receiver.channels, power_rows.pol_mode, n);

    Outputs out;
    int error = 0;
    if (!o.hdf5_out.empty()) {
        out.hdf5 = hdf5_begin(o.hdf5_out.c_str(), o.force, n, &error);
        if (!out.hdf5) return write_failed(&out, o.hdf5_out, error);
        out.power.resize(size_t(n));
    }
    if (!o.png_out.empty()) {
        PictureSettings p;
        p.path = o.png_out.c_str();
        p.overwrite = o.force;
        // Without --width there is one column per bin up to 4096: 1024 bins give 1024 columns,
        // 2^20 bins give 4096.
        p.width = o.width > 0 ? o.width : n < MAX_DEFAULT_WIDTH ? n : MAX_DEFAULT_WIDTH;
        p.rows = rows;
        p.ref = o.have_ref ? float(o.ref) : initial_colour_ref(receiver.float_samples);
        // A default-constructed Colours supplies the viewer's own starting gain, so a change there
        // carries over to the export.
        p.gain = o.have_gain ? float(o.gain) : Colours{}.colour_gain;
        p.centre = first_centre;
        p.seconds_per_row = double(o.average) * ring.seconds_per_transform;
        p.frequency_offset_given = o.have_frequency_offset;
        p.frequency_offset = o.frequency_offset;
        p.newest_first = o.newest_first;
        p.db_colour = o.db_colour;
        p.db_ref = o.have_db_ref ? float(o.db_ref) : initial_db_ref(receiver.float_samples);
        p.db_span = o.have_db_span ? float(o.db_span) : Colours{}.db_span;
        p.colour_map = o.colour_map.empty() ? COLOUR_MAP_CLASSIC : colour_map_named(o.colour_map.c_str());
        p.average = o.average;
        // Filled by position: the values must follow the order of Described's fields. Many
        // neighbours share a type, so a swapped pair would compile and only show as a wrong
        // caption.
        Described d{first_centre, retuned, double(receiver.sample_rate) / n,
                    receiver.channels == 1 ? "POWER" : pol_mode_names[mode], o.average,
                    o.average * double(ring.seconds_per_transform), first_ns, last_ns, p.ref, p.gain,
                    o.newest_first, o.have_frequency_offset, o.frequency_offset, p.db_colour, p.db_ref,
                    p.db_span, p.colour_map, baseline_described};
        p.caption = caption_lines(d);
        p.texts = picture_texts(d, o, argc, argv);
        out.picture = picture_begin(p, &error);
        // The HDF5 file may be open already; write_failed abandons it too.
        if (!out.picture) return write_failed(&out, o.png_out, error);
    }

    Progress progress;
    progress_start(&progress, rows, o.quiet);
    int64_t done = 0;
    uint64_t lost = 0;
    // Starts over from the first datagram, now with powers.
    rows_start(&s, in.files, o.average, true);
    while (rows_next(&s, &row)) {
        if (!in_range(o, row)) continue;
        if (out.hdf5) {
            // The baseline is divided out here, into a buffer of its own; the power rows
            // themselves keep their values.
            for (int32_t k = 0; k < n; k++) out.power[size_t(k)] = float(over_baseline(bin_value(k), divisors, k));
            // Rows are buffered and written in blocks, so an error returned here can concern
            // earlier rows as well.
            if (!hdf5_row(out.hdf5, out.power.data(), row.time, row.centre, row.lost, &error))
                return write_failed(&out, o.hdf5_out, error, &progress);
        }
        if (out.picture && !picture_row(row.time_ns, &error))
            return write_failed(&out, o.png_out, error, &progress);
        // Counts losses in exported rows only, since rows out of range were skipped above.
        lost += row.lost;
        progress_update(&progress, ++done);
    }
    progress_end(&progress, done);

    if (out.hdf5) {
        std::vector<double> frequency(static_cast<size_t>(n));
        double bin_hz = double(receiver.sample_rate) / n;
        // Bin n / 2 lies on the centre. With 1024 bins at 48000 Hz a bin is 46.875 Hz wide and bin
        // 0 lies 24000 Hz below it. After a retune this axis still follows the first row; the
        // centre stored with each row tells the difference.
        for (int32_t k = 0; k < n; k++) frequency[size_t(k)] = first_centre * 1e6 + (k - n / 2) * bin_hz;
        Hdf5Attributes a;
        a.sample_rate = receiver.sample_rate;
        a.fft_size = n;
        a.channels = receiver.channels;
        a.window_parameter = receiver.window_parameter;
        a.average = o.average;
        a.overlap = ring.overlap;
        a.mode = receiver.channels == 1 ? "POWER" : pol_mode_names[mode];
        a.source = o.inputs;
        // Stored beside the data and not added to the frequencies, unlike in the picture's texts.
        a.frequency_offset = o.have_frequency_offset ? o.frequency_offset : 0.0;
        a.baseline = baseline_described;
        // Cannot wrap below zero, as the inputs hold at least one name by now. Three files give
        // "and 2 more files".
        size_t more = o.inputs.size() - 1;
        a.title = "Power spectra of the FFT2 stream recorded in " + o.inputs[0];
        if (more > 0) a.title += " and " + std::to_string(more) + (more == 1 ? " more file" : " more files");
        a.history = history_text(argc, argv);
        Hdf5Out* h = out.hdf5;
        // hdf5_end frees the object whether it succeeds or fails, so the mark is cleared first;
        // otherwise write_failed would abandon it a second time.
        out.hdf5 = nullptr;
        if (!hdf5_end(h, frequency.data(), a, &error)) return write_failed(&out, o.hdf5_out, error);
    }
    if (out.picture) {
        // Cleared before the end call for the same reason. The HDF5 file already has its final
        // name here, so a picture that fails now does not take it away.
        out.picture = false;
        if (!picture_end(&error)) return write_failed(&out, o.png_out, error);
    }
    rows_tear_down();
    for (MappedFile& m : in.maps) file_unmap(&m);
    // The only line main itself prints on stdout; its messages go to stderr, so a script can parse
    // this one. The scan counts are from the counting pass, the transforms from the writing pass.
    std::printf("{\"rows\":%" PRId64 ",\"transforms\":%" PRIu64 ",\"bins\":%d,\"channels\":%d,"
                "\"lost\":%" PRIu64 ",\"skipped\":%" PRIu64 ",\"truncated\":%zu,\"damaged\":%" PRIu64
                ",\"damaged_bytes\":%" PRIu64 ",\"other_size\":%" PRIu64 "}\n",
                done, s.transforms, n, receiver.channels, lost, scan.skipped, s.truncated_files.size(),
                scan.damaged, scan.damaged_bytes, s.other_size);
    return 0;
}
