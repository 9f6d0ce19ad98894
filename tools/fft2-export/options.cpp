// Command line of fft2-export: parsing, checking and the help text.
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/option_text.h"
#include "base/utc_text.h"

static const char help_text[] =
    "Usage: fft2-export FILE... --hdf5 OUT.h5 | --png OUT.png [OPTION...]\n"
    "Reassembles the FFT2 transforms recorded in pcap files (fft2-record, tcpdump)\n"
    "as dulmo does, lost datagrams zero-filled, and writes their power spectra.\n"
    "Every option also takes the form --name=VALUE.\n"
    "\n"
    "  --hdf5 OUT.h5     HDF5 file: dataset power (float32, rows x N), time (UTC\n"
    "                    seconds of the datagram that completed each row), frequency\n"
    "                    (Hz of each bin, bin N/2 at the first row's centre),\n"
    "                    centre_frequency (MHz per row), lost (datagrams zero-filled\n"
    "                    in each row); attributes sample_rate, fft_size, channels,\n"
    "                    window_parameter, overlap, mode (\"POWER\" for one channel),\n"
    "                    average, source (the input files), format_version (1)\n"
    "  --png OUT.png     the recording as one waterfall picture in dulmo's colours,\n"
    "                    under its frequency scale, with UTC times down the left\n"
    "                    side: one pixel row per row, oldest at the top\n"
    "  --average K       transforms summed into each row, 1..65536 (1)\n"
    "  --mode NAME       polarization mode of two-channel recordings, one of dulmo's:\n"
    "                    \"LIN 0\", \"LIN 30\", \"LIN 60\", \"LIN 90\", \"LIN 120\",\n"
    "                    \"LIN 150\", \"C LEFT\", \"C RIGHT\", \"TOTAL\" (TOTAL); one-\n"
    "                    channel recordings have one power and take none\n"
    "  --from TIME, --to TIME   only rows completed from / up to these UTC times,\n"
    "                    YYYY-MM-DDTHH:MM[:SS[.fff]][Z]\n"
    "  --ref DECADES     PNG colour reference (dulmo's first: 1.301 for 16-bit\n"
    "                    samples, 5.801 for float)\n"
    "  --gain LEVELS     PNG colour levels per decade (20)\n"
    "  --width W         PNG waterfall width in columns, 16..65536; bins merged or\n"
    "                    spread as dulmo's zoom does (N + 4 up to 4096)\n"
    "  --quiet           no progress line on stderr\n"
    "  --force           overwrite existing output files\n"
    "  --help            this text\n"
    "\n"
    "Transforms begin with the first datagram; a first transform that it does not\n"
    "begin is left out. Packets other than 1416-byte UDP datagrams are skipped;\n"
    "a file cut inside a packet is exported up to its last whole packet.\n"
    "Exit status: 0 done, 1 an output could not be written (it is removed),\n"
    "2 bad options or input that holds no usable FFT2 stream.\n";

static bool bad(const char* option, const char* what, const char* value) {
    return option_error("fft2-export", option, what, value);
}

static bool whole(const char* name, const char* value, double low, double high, int32_t* out) {
    double v;
    if (!option_number(value, &v) || v != std::floor(v) || v < low || v > high) {
        char what[64];
        std::snprintf(what, sizeof what, "a whole number %.0f..%.0f", low, high);
        return bad(name, what, value);
    }
    *out = int32_t(v);
    return true;
}

static bool take(const std::string& name, const char* v, ExportOptions* o) {
    const char* n = name.c_str();
    double number;
    if (name == "--hdf5") o->hdf5_out = v;
    else if (name == "--png") o->png_out = v;
    else if (name == "--average") return whole(n, v, 1, 65536, &o->average);
    else if (name == "--width") return whole(n, v, 16, 65536, &o->width);
    else if (name == "--mode") o->mode = v;
    else if (name == "--ref") {
        if (!option_number(v, &number)) return bad(n, "a number of decades", v);
        o->ref = float(number);
        o->have_ref = true;
    } else if (name == "--gain") {
        if (!option_number(v, &number) || !(number > 0)) return bad(n, "a number above 0", v);
        o->gain = float(number);
        o->have_gain = true;
    } else if (name == "--from" || name == "--to") {
        double t;
        if (!utc_parse(v, &t)) return bad(n, "a UTC time YYYY-MM-DDTHH:MM[:SS]", v);
        if (name == "--from") {
            o->from = t;
            o->have_from = true;
        } else {
            o->to = t;
            o->have_to = true;
        }
    } else {
        std::fprintf(stderr, "fft2-export: unknown option \"%s\"\nTry 'fft2-export --help'.\n", n);
        return false;
    }
    if (!*v) return bad(n, "a file name", v);
    return true;
}

ExportParse parse_export_options(int argc, char** argv, ExportOptions* o) {
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(help_text, stdout);
            return EXPORT_PARSE_HELP;
        }
        if (arg == "--quiet" || arg == "--force") {
            (arg == "--quiet" ? o->quiet : o->force) = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            o->inputs.push_back(arg);
            continue;
        }
        std::string name = arg, value;
        size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            std::fprintf(stderr, "fft2-export: %s needs a value\nTry 'fft2-export --help'.\n", arg.c_str());
            return EXPORT_PARSE_ERROR;
        }
        if (!take(name, value.c_str(), o)) return EXPORT_PARSE_ERROR;
    }
    const char* fault = o->inputs.empty()                          ? "no capture FILE given"
                        : o->hdf5_out.empty() && o->png_out.empty() ? "--hdf5 OUT or --png OUT is required"
                        : o->have_from && o->have_to && o->to < o->from ? "--to lies before --from"
                                                                        : nullptr;
    if (fault) {
        std::fprintf(stderr, "fft2-export: %s\nTry 'fft2-export --help'.\n", fault);
        return EXPORT_PARSE_ERROR;
    }
    return EXPORT_PARSE_OK;
}
