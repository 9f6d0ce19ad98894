// fft2-export's command line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ExportOptions {
    std::vector<std::string> inputs;
    std::string hdf5_out, png_out;
    int32_t average = 1;
    std::string mode;           // empty: TOTAL, or the one power of one channel
    bool have_ref = false, have_gain = false;
    float ref = 0, gain = 0;
    int32_t width = 0;          // 0: from N
    bool have_from = false, have_to = false;
    double from = 0, to = 0;    // UTC seconds since 1970
    bool quiet = false;
    bool force = false;
};

enum ExportParse { EXPORT_PARSE_OK, EXPORT_PARSE_HELP, EXPORT_PARSE_ERROR };

ExportParse parse_export_options(int argc, char** argv, ExportOptions* options);
