// Command line of fft2-record: parsing, checking and the help text.
#include "options.h"

#include <cstdio>

#include "toolkit/option_parser.h"
#include "toolkit/option_text.h"

// Turns the command line into a RecordOptions through a table of names, target fields, limits and
// help text, and derives the names of the capture files. The shared parser runs first, and then
// the one rule checked outside the table, that --out is there. The recorder goes on only with
// OPTIONS_OK. It asks part_name for a name when it opens a part and again when it reports a failed
// write, so equal options and part numbers must give equal names.
OptionsRead parse_record_options(int argc, char** argv, RecordOptions* o) {
    // The table is built in the call because .to holds addresses inside *o. A limit stands in
    // several places, as 15 does for --offset in .high, .what and .help, so change them together.
    // The help also repeats facts that main.cpp decides, such as the cut at 2048 bytes and the
    // exit statuses.
    const Option options[] = {
        {.help = "Usage: fft2-record --out FILE [OPTION...]\n"
                 "Joins the FFT2 multicast group 239.255.0.X, port BASE+5, as dulmo does, and\n"
                 "writes every datagram it receives to a pcap capture file (raw IPv4/UDP\n"
                 "packets with the addresses and ports they came with, nanosecond UTC arrival\n"
                 "times) that tcpdump, Wireshark, fft2-sim --replay and fft2-export read.\n"
                 "Every option also takes the form --name=VALUE.\n"
                 "\n"},
        {.name = "--offset", .kind = OPTION_WHOLE, .to = &o->group_offset, .low = 0, .high = 15,
         .what = "a whole number 0..15",
         .help = "  --offset X        group 239.255.0.X, X 0..15 (0)\n"},
        {.name = "--base-port", .kind = OPTION_WHOLE, .to = &o->base_port, .low = 0, .high = 65535,
         .what = "a whole number 0..65535",
         .help = "  --base-port P     data port (P + 5) modulo 65536 (50000)\n"},
        {.name = "--out", .kind = OPTION_TEXT, .to = &o->out, .what = "a file name",
         .help = "  --out FILE        the capture file (required)\n"},
        {.name = "--seconds", .kind = OPTION_NUMBER, .to = &o->seconds, .low = OPTION_ABOVE_0,
         .what = "a number of seconds above 0",
         .help = "  --seconds S       stop after S seconds\n"},
        {.name = "--datagrams", .kind = OPTION_COUNT, .to = &o->datagrams, .low = 1, .high = 1e18,
         .what = "a whole number above 0",
         .help = "  --datagrams N     stop after N datagrams\n"
                 "                    Without either: run until Ctrl+C or SIGTERM.\n"},
        {.name = "--rotate-mb", .kind = OPTION_NUMBER, .to = &o->rotate_mb, .low = 0.01, .high = 1e6,
         .what = "megabytes, 0.01 or more",
         .help = "  --rotate-mb M     a new file whenever the current one would pass M MB\n"
                 "                    (10^6 bytes): FILE-0001.pcap, FILE-0002.pcap, ... (a\n"
                 "                    .pcap ending of FILE is left off), each complete on its own\n"},
        {.name = "--force", .kind = OPTION_FLAG, .to = &o->force,
         .help = "  --force           replace existing files (regular files only)\n"},
        {.name = "--help", .kind = OPTION_HELP,
         .help = "  --help            this text\n"
                 "\n"
                 "Once the group is joined a line on stderr says so. A stop takes in first what\n"
                 "already waits in the socket's buffer.\n"
                 "Datagrams longer than 2048 bytes are kept cut to 2048, with their full length.\n"
                 "At the end one JSON line on stdout: datagrams, bytes (their UDP payloads),\n"
                 "gaps in the block numbers of 1416-byte datagrams, datagrams the kernel\n"
                 "dropped for want of buffer room, files written, first and last arrival time\n"
                 "(UTC, ISO 8601), the seconds between them and why it stopped (\"count\",\n"
                 "\"time\", \"signal\" or \"error\").\n"
                 "Captures are regular files only: a FIFO, a device (/dev/null, /dev/stdout)\n"
                 "or a folder as FILE is refused. Each file is written under a temporary name\n"
                 "beside its own (FILE.PID-N.tmp) and takes its name when it is closed: at\n"
                 "its size under --rotate-mb, at the stop, and after a failed write too; a\n"
                 "file that holds no packet after a failed write is removed, and what stood\n"
                 "at its name stays.\n"
                 "Exit status: 0 done or stopped, 1 the network or the disk failed (a full\n"
                 "disk: the file ends at its last whole packet), 2 bad options, or --out\n"
                 "exists (without --force) or is not a regular file.\n"},
    };
    CommandLine line{.program = "fft2-record", .options = options, .not_a_number = "a number"};
    OptionsRead read = read_command_line(line, argc, argv);
    // Help and faults return here, so that --help alone brings no complaint about a missing --out.
    if (read != OPTIONS_OK) return read;
    // An --out left out and one given as empty text end alike here.
    if (o->out.empty()) {
        option_fault("fft2-record", "--out FILE is required");
        return OPTIONS_BAD;
    }
    return OPTIONS_OK;
}

std::string part_name(const RecordOptions& o, int part) {
    // Without a rotation size the part number is ignored and the name stays as given, whatever its
    // ending.
    if (o.rotate_mb <= 0) return o.out;
    std::string base = o.out;
    // The ending is matched by exact case: run.pcap and run both give run-0003.pcap for part 3,
    // while run.PCAP gives run.PCAP-0003.pcap. A name that is only .pcap keeps it, so the base is
    // never emptied.
    if (base.size() > 5 && base.compare(base.size() - 5, 5, ".pcap") == 0)
        base.resize(base.size() - 5);
    // Four digits are the least width, not the most: part 12345 gives -12345.pcap, and from 10000
    // on names no longer sort in part order. The 16 bytes hold nine digits with the dash, the
    // ending and the terminator.
    char number[16];
    std::snprintf(number, sizeof number, "-%04d.pcap", part);
    return base + number;
}
