// fft2-record's command line.
#pragma once
#include <cstdint>
#include <string>

#include "toolkit/option_parser.h"

struct RecordOptions {
    int group_offset = 0;
    int base_port = 50000;
    std::string out;
    double seconds = 0;       // 0: no limit
    uint64_t datagrams = 0;   // 0: no limit
    double rotate_mb = 0;     // 0: one file
    bool force = false;
};

// OPTIONS_HELP: the help went to stdout; OPTIONS_BAD: a message to stderr.
OptionsRead parse_record_options(int argc, char** argv, RecordOptions* options);
// The name of file part (1, 2, ...) when rotating, else the --out name.
std::string part_name(const RecordOptions& options, int part);
