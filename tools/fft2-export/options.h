// fft2-export's command line.
#pragma once
#include <string>
#include <vector>

#include "toolkit/option_parser.h"

struct ExportOptions {
    std::vector<std::string> inputs;
    std::string hdf5_out, png_out;
    int average = 1;
    std::string mode;           // empty: TOTAL, or the one power of one channel
    bool have_ref = false, have_gain = false;
    double ref = 0, gain = 0;
    int width = 0;              // 0: from N
    bool have_from = false, have_to = false;
    double from = 0, to = 0;    // UTC seconds since 1970
    bool have_frequency_offset = false;
    double frequency_offset = 0;   // MHz
    bool have_baseline = false;
    double baseline_from = 0, baseline_to = 0;   // UTC seconds: rows whose mean is the baseline
    bool newest_first = false;  // PNG: newest line at the top, as dulmo shows it
    bool db_colour = false;     // PNG: colours by dB per transform
    bool have_db_ref = false, have_db_span = false;
    double db_ref = 0, db_span = 0;
    std::string colour_map;     // empty: classic
    bool quiet = false;
    bool force = false;
};

// OPTIONS_HELP: the help went to stdout; OPTIONS_BAD: a message to stderr.
OptionsRead parse_export_options(int argc, char** argv, ExportOptions* options);
