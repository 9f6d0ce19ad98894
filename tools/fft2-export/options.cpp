// Command line of fft2-export: parsing, checking and the help text.
#include "options.h"

#include <cstring>
#include <string>

#include "base/utc_text.h"
#include "toolkit/option_parser.h"
#include "toolkit/option_text.h"
#include "waterfall/colour_maps.h"

// Turns the argument vector into a filled ExportOptions, or into a result that tells the caller to
// stop. A table of Option rows ties each option name to a field of the caller's struct, and
// read_command_line walks the arguments against it. Values that need more than a plain number or
// text go through utc_option and range_option, which report a bad value through bad. Checks that
// involve several options, or the names of the colour maps, come after the table has been read,
// because they need the finished struct.
static bool bad(const char* option, const char* what, const char* value) {
    return option_error("fft2-export", option, what, value);
}

// Callback of the --from and --to rows. The untyped pointer must be the address of a double, as it
// is in both rows; the time is stored there as UTC seconds. bad runs when the parse fails, and its
// result then becomes the callback's.
static bool utc_option(const char* name, const char* value, void* to) {
    return utc_parse(value, static_cast<double*>(to)) ||
           bad(name, "a UTC time YYYY-MM-DDTHH:MM[:SS]", value);
}

// T1..T2: two UTC times, the second not before the first.
static bool range_option(const char* name, const char* value, void* to) {
    // This row hands over the whole struct and not one field, because a single value fills both
    // baseline_from and baseline_to.
    ExportOptions* o = static_cast<ExportOptions*>(to);
    // The first pair of dots splits the value. The single dot of a fraction does not match:
    // 2024-05-01T21:00:00.5..2024-05-01T21:10 splits after the 5.
    const char* dots = std::strstr(value, "..");
    if (dots) {
        // utc_parse takes text without a length, so the first half needs a copy that ends at the
        // dots. The second half already ends with the value itself.
        std::string from(value, dots);
        // The order matters: the comparison reads both fields, so both parses must have succeeded
        // first. Equal times are accepted. A refused value can leave baseline_from already
        // changed, so the fields count only after success.
        if (utc_parse(from.c_str(), &o->baseline_from) && utc_parse(dots + 2, &o->baseline_to) &&
            o->baseline_to >= o->baseline_from)
            return true;
    }
    // Reached when the dots are missing, when either half is no time, and when T2 lies before T1;
    // one message covers all three.
    return bad(name, "two UTC times T1..T2, T2 not before T1", value);
}

// The struct should arrive freshly constructed: options that are not given keep the defaults it
// holds, and the checks at the end read the fields themselves, so an output name left from before
// would count as given.
OptionsRead parse_export_options(int argc, char** argv, ExportOptions* o) {
    // Built on each call because the rows hold addresses inside *o. The kind must fit the field
    // behind the pointer: TEXT a std::string, WHOLE an int, NUMBER a double, FLAG a bool. A given
    // flag tells a typed value from the default, as with --frequency-offset 0. Limits appear in
    // low and high, in what and in the help, so change them together. The help of --from also
    // covers --to, which has none of its own.
    const Option options[] = {
        {.help = "Usage: fft2-export FILE... --hdf5 OUT.h5 | --png OUT.png [OPTION...]\n"
                 "Reassembles the FFT2 transforms recorded in pcap files (fft2-record, tcpdump)\n"
                 "as dulmo does, lost datagrams zero-filled, and writes their power spectra.\n"
                 "Every option also takes the form --name=VALUE.\n"
                 "\n"},
        {.name = "--hdf5", .kind = OPTION_TEXT, .to = &o->hdf5_out, .what = "a file name",
         .help = "  --hdf5 OUT.h5     HDF5 file: dataset power (float32, rows x N), time (UTC\n"
                 "                    seconds of the datagram that completed each row), frequency\n"
                 "                    (Hz of each bin, bin N/2 at the first row's centre),\n"
                 "                    centre_frequency (MHz per row), lost (datagrams zero-filled\n"
                 "                    in each row); attributes sample_rate, fft_size, channels,\n"
                 "                    window_parameter, overlap, mode (\"POWER\" for one channel),\n"
                 "                    average, source (the input files), format_version (1),\n"
                 "                    frequency_offset (MHz, see below)\n"},
        {.name = "--png", .kind = OPTION_TEXT, .to = &o->png_out, .what = "a file name",
         .help = "  --png OUT.png     the recording as one waterfall picture in dulmo's colours,\n"
                 "                    under its frequency scale, with UTC times down the left\n"
                 "                    side: one pixel row per row, oldest at the top; the top\n"
                 "                    row's label gives its time to the millisecond, each other\n"
                 "                    labels the first row at or after the time it names, as\n"
                 "                    dulmo's time marks do; a caption above names the centre, mode,\n"
                 "                    average, UTC range, colours and the time direction, and\n"
                 "                    text chunks of the file the same\n"},
        {.name = "--newest-first", .kind = OPTION_FLAG, .to = &o->newest_first,
         .help = "  --newest-first    PNG: newest row at the top, as dulmo shows time\n"},
        {.name = "--average", .kind = OPTION_WHOLE, .to = &o->average, .low = 1, .high = 65536,
         .what = "a whole number 1..65536",
         .help = "  --average K       transforms summed into each row, 1..65536 (1)\n"},
        {.name = "--mode", .kind = OPTION_TEXT, .to = &o->mode, .what = "a mode name",
         .help = "  --mode NAME       polarization mode of two-channel recordings, one of dulmo's:\n"
                 "                    \"LIN 0\", \"LIN 30\", \"LIN 60\", \"LIN 90\", \"LIN 120\",\n"
                 "                    \"LIN 150\", \"C LEFT\", \"C RIGHT\", \"TOTAL\" (TOTAL); one-\n"
                 "                    channel recordings have one power and take none\n"},
        {.name = "--from", .kind = OPTION_CALL, .to = &o->from, .take = utc_option, .given = &o->have_from,
         .help = "  --from TIME, --to TIME   only rows completed from / up to these UTC times,\n"
                 "                    YYYY-MM-DDTHH:MM[:SS[.fff]][Z]\n"},
        {.name = "--to", .kind = OPTION_CALL, .to = &o->to, .take = utc_option, .given = &o->have_to},
        {.name = "--baseline-from", .kind = OPTION_CALL, .to = o, .take = range_option,
         .given = &o->have_baseline,
         .help = "  --baseline-from T1..T2   a flat baseline, as dulmo's B takes it: the mean\n"
                 "                    spectrum per transform of the rows completed from T1 to T2\n"
                 "                    (UTC, as --from), normalised to its mean over the band, is\n"
                 "                    taken as the receiver's bandpass and every row exported is\n"
                 "                    divided by it, bin by bin (HDF5 attribute baseline names it)\n"},
        {.name = "--ref", .kind = OPTION_NUMBER, .to = &o->ref, .what = "a number of decades",
         .given = &o->have_ref,
         .help = "  --ref DECADES     PNG colour reference (dulmo's first: 1.301 for 16-bit\n"
                 "                    samples, 5.801 for float)\n"},
        {.name = "--gain", .kind = OPTION_NUMBER, .to = &o->gain, .low = OPTION_ABOVE_0,
         .what = "a number above 0", .given = &o->have_gain,
         .help = "  --gain LEVELS     PNG colour levels per decade (20)\n"},
        {.name = "--db-colour", .kind = OPTION_FLAG, .to = &o->db_colour,
         .help = "  --db-colour       PNG colours by dB per transform, as dulmo's N shows them:\n"
                 "                    the average leaves them alone\n"},
        {.name = "--db-ref", .kind = OPTION_NUMBER, .to = &o->db_ref, .what = "a number of dB",
         .given = &o->have_db_ref,
         .help = "  --db-ref DB       with --db-colour: the dB per transform of the lowest colour\n"
                 "                    (dulmo's first: 10 for 16-bit samples, 55 for float)\n"},
        {.name = "--db-span", .kind = OPTION_NUMBER, .to = &o->db_span, .low = OPTION_ABOVE_0,
         .what = "a number above 0", .given = &o->have_db_span,
         .help = "  --db-span DB      with --db-colour: dB from there to the highest colour (10.5)\n"},
        {.name = "--colour-map", .kind = OPTION_TEXT, .to = &o->colour_map, .what = "a colour map name",
         .help = "  --colour-map NAME PNG colour map, as dulmo's M: classic, viridis, inferno,\n"
                 "                    turbo or grey (classic)\n"},
        {.name = "--width", .kind = OPTION_WHOLE, .to = &o->width, .low = 16, .high = 65536,
         .what = "a whole number 16..65536",
         .help = "  --width W         PNG waterfall width in columns, 16..65536; bins merged or\n"
                 "                    spread as dulmo's zoom does (N + 4 up to 4096)\n"},
        {.name = "--frequency-offset", .kind = OPTION_NUMBER, .to = &o->frequency_offset,
         .what = "a number of MHz", .given = &o->have_frequency_offset,
         .help = "  --frequency-offset MHZ  the local oscillator of an LNB or a transverter\n"
                 "                    (negative allowed): the PNG's scale in absolute MHz and its\n"
                 "                    caption with it added; the HDF5 keeps the peer's frequencies\n"
                 "                    and names it in the attribute frequency_offset (0 without)\n"},
        {.name = "--quiet", .kind = OPTION_FLAG, .to = &o->quiet,
         .help = "  --quiet           no progress line on stderr\n"},
        {.name = "--force", .kind = OPTION_FLAG, .to = &o->force,
         .help = "  --force           replace existing output files (regular files only)\n"},
        {.name = "--help", .kind = OPTION_HELP,
         .help = "  --help            this text\n"
                 "\n"
                 "Transforms begin with the first datagram; a first transform that it does not\n"
                 "begin is left out. Packets other than 1416-byte UDP datagrams are skipped;\n"
                 "a file cut inside a packet is exported up to its last whole packet. After a\n"
                 "bad record (a length no packet has) the reading goes on at the next place\n"
                 "where two record headers in a row are plausible; the summary counts the bad\n"
                 "records (\"damaged\") and the bytes passed over (\"damaged_bytes\").\n"
                 "The export has the size of the first datagrams (their N and channels); a\n"
                 "stream that changes size half-way is said on stderr, and the datagrams of\n"
                 "another size are left out and counted (\"other_size\" in the summary).\n"
                 "Outputs are regular files only: a FIFO, a device (/dev/null, /dev/stdout)\n"
                 "or a folder as OUT is refused. Each is written beside OUT and renamed over\n"
                 "it once whole, so that a failed export leaves what stood there as it was.\n"
                 "Exit status: 0 done, 1 an output could not be written (its new file is\n"
                 "removed), 2 bad options, an output that is not a regular file, or input\n"
                 "that holds no usable FFT2 stream.\n"},
    };
    // Arguments that are not options are collected in inputs, the capture files.
    CommandLine line{.program = "fft2-export", .options = options, .operands = &o->inputs};
    OptionsRead read = read_command_line(line, argc, argv);
    // Help and bad options leave here unchanged, so --help works without a FILE and a bad option
    // is not followed by a second complaint.
    if (read != OPTIONS_OK) return read;
    // An empty name means the default map and is not looked up. The message spells the names out,
    // as the help does, so a new map must be added to both.
    if (!o->colour_map.empty() && colour_map_named(o->colour_map.c_str()) < 0) {
        option_fault("fft2-export", "--colour-map: classic, viridis, inferno, turbo or grey, got \"%s\"",
                     o->colour_map.c_str());
        return OPTIONS_BAD;
    }
    // The first fault that applies is the one reported: with neither a FILE nor an output, the
    // missing FILE is named. Both have flags are needed because an absent --to leaves 0, and
    // --from 2024-05-01T00:00 is 1714521600, which would otherwise look like a reversed range.
    // Equal times pass.
    const char* fault = o->inputs.empty()                          ? "no capture FILE given"
                        : o->hdf5_out.empty() && o->png_out.empty() ? "--hdf5 OUT or --png OUT is required"
                        : o->have_from && o->have_to && o->to < o->from ? "--to lies before --from"
                                                                        : nullptr;
    if (fault) {
        // The text goes in as an argument, not as the format, so a percent sign in a later message
        // would print as it stands.
        option_fault("fft2-export", "%s", fault);
        return OPTIONS_BAD;
    }
    // From here the caller can rely on at least one input and at least one output name; both
    // outputs may be set.
    return OPTIONS_OK;
}
