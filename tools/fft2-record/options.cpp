// Command line of fft2-record: parsing, checking and the help text.
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/option_text.h"

static const char help_text[] =
    "Usage: fft2-record --out FILE [OPTION...]\n"
    "Joins the FFT2 multicast group 239.255.0.X, port BASE+5, as dulmo does, and\n"
    "writes every datagram it receives to a pcap capture file (raw IPv4/UDP\n"
    "packets with the addresses and ports they came with, nanosecond UTC arrival\n"
    "times) that tcpdump, Wireshark, fft2-sim --replay and fft2-export read.\n"
    "Every option also takes the form --name=VALUE.\n"
    "\n"
    "  --offset X        group 239.255.0.X, X 0..15 (0)\n"
    "  --base-port P     data port (P + 5) modulo 65536 (50000)\n"
    "  --out FILE        the capture file (required)\n"
    "  --seconds S       stop after S seconds\n"
    "  --datagrams N     stop after N datagrams\n"
    "                    Without either: run until Ctrl+C or SIGTERM.\n"
    "  --rotate-mb M     a new file whenever the current one would pass M MB\n"
    "                    (10^6 bytes): FILE-0001.pcap, FILE-0002.pcap, ... (a\n"
    "                    .pcap ending of FILE is left off), each complete on its own\n"
    "  --force           overwrite existing files\n"
    "  --help            this text\n"
    "\n"
    "Once the group is joined a line on stderr says so. A stop takes in first what\n"
    "already waits in the socket's buffer.\n"
    "Datagrams longer than 2048 bytes are kept cut to 2048, with their full length.\n"
    "At the end one JSON line on stdout: datagrams, bytes (their UDP payloads),\n"
    "gaps in the block numbers of 1416-byte datagrams, datagrams the kernel\n"
    "dropped for want of buffer room, files written, first and last arrival time\n"
    "(UTC, ISO 8601), the seconds between them and why it stopped (\"count\",\n"
    "\"time\", \"signal\" or \"error\").\n"
    "Exit status: 0 done or stopped, 1 the network or the disk failed (a full\n"
    "disk: the file ends at its last whole packet), 2 bad options or --out.\n";

static bool bad(const char* option, const char* what, const char* value) {
    return option_error("fft2-record", option, what, value);
}

static bool take(const char* name, const char* value, RecordOptions* o) {
    double v = 0;
    if (!std::strcmp(name, "--out")) {
        if (!*value) return bad(name, "a file name", value);
        o->out = value;
        return true;
    }
    if (!option_number(value, &v)) return bad(name, "a number", value);
    if (!std::strcmp(name, "--offset")) {
        if (v != std::floor(v) || v < 0 || v > 15) return bad(name, "a whole number 0..15", value);
        o->group_offset = int(v);
    } else if (!std::strcmp(name, "--base-port")) {
        if (v != std::floor(v) || v < 0 || v > 65535) return bad(name, "a whole number 0..65535", value);
        o->base_port = int(v);
    } else if (!std::strcmp(name, "--seconds")) {
        if (!(v > 0)) return bad(name, "a number of seconds above 0", value);
        o->seconds = v;
    } else if (!std::strcmp(name, "--datagrams")) {
        if (v != std::floor(v) || v < 1 || v > 1e18) return bad(name, "a whole number above 0", value);
        o->datagrams = uint64_t(v);
    } else if (!std::strcmp(name, "--rotate-mb")) {
        if (!(v >= 0.01) || v > 1e6) return bad(name, "megabytes, 0.01 or more", value);
        o->rotate_mb = v;
    } else {
        std::fprintf(stderr, "fft2-record: unknown option \"%s\"\nTry 'fft2-record --help'.\n", name);
        return false;
    }
    return true;
}

RecordParse parse_record_options(int argc, char** argv, RecordOptions* o) {
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(help_text, stdout);
            return RECORD_PARSE_HELP;
        }
        if (arg == "--force") {
            o->force = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            std::fprintf(stderr, "fft2-record: unexpected argument \"%s\"\nTry 'fft2-record --help'.\n",
                         arg.c_str());
            return RECORD_PARSE_ERROR;
        }
        std::string name = arg, value;
        size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            std::fprintf(stderr, "fft2-record: %s needs a value\nTry 'fft2-record --help'.\n",
                         arg.c_str());
            return RECORD_PARSE_ERROR;
        }
        if (!take(name.c_str(), value.c_str(), o)) return RECORD_PARSE_ERROR;
    }
    if (o->out.empty()) {
        std::fprintf(stderr, "fft2-record: --out FILE is required\nTry 'fft2-record --help'.\n");
        return RECORD_PARSE_ERROR;
    }
    return RECORD_PARSE_OK;
}

std::string part_name(const RecordOptions& o, int part) {
    if (o.rotate_mb <= 0) return o.out;
    std::string base = o.out;
    if (base.size() > 5 && base.compare(base.size() - 5, 5, ".pcap") == 0)
        base.resize(base.size() - 5);
    char number[16];
    std::snprintf(number, sizeof number, "-%04d.pcap", part);
    return base + number;
}
