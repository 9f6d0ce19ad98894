// Command line of fft2-sim: parsing, checking and the help text.
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/option_parser.h"
#include "toolkit/option_text.h"

// Turns the command line into a checked SimOptions. parse_options holds one table for both parsing
// and help text; plain numbers, flags and texts are described there by kind, target and bounds,
// while OPTION_CALL entries go through the callbacks here, which read a text into the target
// behind a void pointer. Once the whole line is read, parse_options makes the checks and defaults
// that depend on several options: clashes with --replay, the default carriers, the passband and
// the order of the retunes. The names below are also the keys of the fault counts in the JSON
// summary, so their order must follow the fault kinds.
const char* const fault_names[FAULT_KINDS] = {"loss",  "duplicate", "reorder",     "short",
                                              "long",  "hostile",   "offset_jump", "retune"};

// The callbacks return this result as their own, so one statement both reports the error and
// rejects the option.
static bool bad(const char* option, const char* what, const char* value) {
    return option_error("fft2-sim", option, what, value);
}

static bool read_integer(const char* text, long long min, long long max, long long* out) {
    // strtoll would skip leading white space by itself, so " 5" has to be refused here. A sign is
    // let through, as offset jumps may be negative.
    if (!*text || std::isspace(static_cast<unsigned char>(*text))) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would look like an overflow.
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    // A character left over refuses texts such as "12x". A lone "-" is caught here as well:
    // nothing is converted and end stays at the start. The target is written only after these
    // checks.
    if (*end || errno == ERANGE || value < min || value > max) return false;
    *out = value;
    return true;
}

static bool read_unsigned(const char* text, uint64_t* out) {
    // The first character must be a digit because strtoull accepts a minus sign and wraps: "-1"
    // would come back as 2^64 - 1. The test also shuts out a leading space or plus sign.
    if (!*text || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (*end || errno == ERANGE) return false;
    *out = value;
    return true;
}

// The data port is BASE + 5 modulo 65536, and may not be 0.
static bool base_port_option(const char* name, const char* text, void* to) {
    double port;
    if (!option_whole(text, 0, 65535, &port)) return bad(name, "expected a whole number 0..65535", text);
    // Within 0..65535 this refuses 65531 alone; larger bases wrap to the ports 1 to 4.
    if ((int(port) + 5) % 65536 == 0) return bad(name, "gives the data port 0", text);
    *static_cast<int*>(to) = int(port);
    return true;
}

static bool seed_option(const char* name, const char* text, void* to) {
    // Read as an integer, not through a double, so that the full 64-bit range stays exact; a
    // double holds each whole number only up to 2^53. On success the right-hand side is not
    // evaluated and no message is printed.
    return read_unsigned(text, static_cast<uint64_t*>(to)) || bad(name, "expected a whole number", text);
}

// From a thousandth of real time (a transform of a second every quarter of
// an hour) to a million times it, beyond which the socket sets the pace.
constexpr double SPEED_LEAST = 0.001, SPEED_MOST = 1e6;

static bool speed_option(const char* name, const char* text, void* to) {
    // This callback gets the whole SimOptions, since it sets two fields that belong together. A
    // number clears speed_max again, so in "--speed max --speed 2" the last one wins.
    SimOptions* o = static_cast<SimOptions*>(to);
    double speed;
    if (std::strcmp(text, "max") == 0) {
        o->speed_max = true;
    } else if (option_number(text, &speed) && speed >= SPEED_LEAST && speed <= SPEED_MOST) {
        o->speed = speed;
        o->speed_max = false;
    } else {
        return bad(name, "expected a multiple of real time 0.001..1000000, or max", text);
    }
    return true;
}

// LIST: indices and ranges "5,10-12"; sorted and merged.
static bool read_schedule(const char* text, std::vector<DatagramRange>* out) {
    // The ranges are collected here first, and the caller's schedule is touched only when the
    // whole list has been read, so a bad item leaves it as it was.
    std::vector<DatagramRange> ranges;
    std::string list = text;
    size_t start = 0;
    while (true) {
        size_t comma = list.find(',', start);
        // An empty item, as in "5,,7" or after a trailing comma, becomes an empty string, which
        // read_unsigned refuses.
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos
                                                                          : comma - start);
        DatagramRange range;
        size_t dash = item.find('-');
        if (dash == std::string::npos) {
            if (!read_unsigned(item.c_str(), &range.first)) return false;
            range.last = range.first;
        } else {
            // The item is split at its first dash: "10-12" gives 10 and 12. "-5" and "5-" leave
            // one side empty, and "1-2-3" leaves "2-3" as the second number, so all three are
            // refused. A range running backwards is refused as well, but "7-7" is fine.
            if (!read_unsigned(item.substr(0, dash).c_str(), &range.first) ||
                !read_unsigned(item.substr(dash + 1).c_str(), &range.last) ||
                range.last < range.first)
                return false;
        }
        ranges.push_back(range);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // The merge below compares each range with the last one kept and no other, which works only if
    // they come in order of their first index.
    std::sort(ranges.begin(), ranges.end(),
              [](const DatagramRange& x, const DatagramRange& y) { return x.first < y.first; });
    // A second list for the same fault replaces the first instead of adding to it.
    out->clear();
    for (const DatagramRange& range : ranges) {
        // The + 1 joins neighbours as well as overlaps: "10-12,5,11-20,6" is sorted to 5, 6,
        // 10-12, 11-20 and becomes 5-6 and 10-20. The larger end is kept because a range can lie
        // inside the one before: 1-100 followed by 5-6 stays 1-100.
        if (!out->empty() && range.first <= out->back().last + 1)
            out->back().last = std::max(out->back().last, range.last);
        else
            out->push_back(range);
    }
    return true;
}

static bool read_probability(const char* text, double* out) {
    // The number is stored before its range is checked, so after a failure the target may hold a
    // value outside 0..1. The callers then reject the option, which ends the parsing with an
    // error.
    return option_number(text, out) && *out >= 0 && *out <= 1;
}

// WHEN: a probability, or @LIST.
static bool fault_option(const char* option, const char* text, void* to) {
    // The rate and the schedule are separate fields and neither form resets the other, so giving
    // the same fault once as a probability and once as a list leaves both set.
    FaultPlan* plan = static_cast<FaultPlan*>(to);
    if (text[0] == '@') {
        if (read_schedule(text + 1, &plan->schedule)) return true;
        return bad(option, "expected @INDEX[,FIRST-LAST...] of datagrams", text);
    }
    if (read_probability(text, &plan->rate)) return true;
    return bad(option, "expected a probability 0..1 or @LIST of datagram indices", text);
}

static bool jump_option(const char* option, const char* text, void* to) {
    // Splits at the first @: the number of values stands before it, the time of the jump after it.
    // "-348@rate=0.01" reads as -348 values with a probability of 0.01 per datagram.
    const char* at = std::strchr(text, '@');
    long long values;
    OffsetJump jump;
    // The limits are those of a signed 32-bit integer. Zero is refused because such a jump would
    // move nothing. A missing @ is tested first, since the string is built from the characters up
    // to it.
    if (!at || !read_integer(std::string(text, at).c_str(), -(1LL << 31), (1LL << 31) - 1,
                             &values) || values == 0)
        return bad(option, "expected N@LIST or N@rate=P, N a non-zero number of values", text);
    jump.values = values;
    const char* when = at + 1;
    // Unlike the other faults, a jump spells its probability with "rate=", because the @ is
    // already taken as the separator and a bare number after it is a datagram index: "348@1" means
    // datagram 1, not a probability of 1.
    if (std::strncmp(when, "rate=", 5) == 0) {
        if (!read_probability(when + 5, &jump.when.rate))
            return bad(option, "expected rate=P with P a probability 0..1", text);
    } else if (!read_schedule(when, &jump.when.schedule)) {
        return bad(option, "expected N@INDEX[,FIRST-LAST...] of datagrams", text);
    }
    // Appended, not assigned, so that each repetition of the option adds a jump with its own size
    // and schedule. A jump that failed to parse has returned before this point.
    static_cast<std::vector<OffsetJump>*>(to)->push_back(jump);
    return true;
}

static bool retune_option(const char* option, const char* text, void* to) {
    const char* at = std::strchr(text, '@');
    Retune retune;
    // "14.1@60" sets the centre to 14.1 MHz from second 60 of stream time. The frequency itself is
    // not limited here, only the time must not be negative.
    if (!at || !option_number(std::string(text, at).c_str(), &retune.mhz) ||
        !option_number(at + 1, &retune.seconds) || retune.seconds < 0)
        return bad(option, "expected MHZ@SECONDS, SECONDS 0 or more", text);
    // Kept in command line order for now; parse_options sorts the list by time once it is
    // complete.
    static_cast<std::vector<Retune>*>(to)->push_back(retune);
    return true;
}

static bool polarization(const std::string& text, Carrier* carrier) {
    if (text == "left") {
        carrier->polarization = POL_LEFT;
        return true;
    }
    if (text == "right") {
        carrier->polarization = POL_RIGHT;
        return true;
    }
    // The angle follows "lin" directly, so "lin30" gives 30 degrees, and it is not limited to the
    // multiples of 30 that the default carriers use. Whatever matches none of the three forms
    // returns false, and carrier_option words the message.
    if (text.compare(0, 3, "lin") == 0 && option_number(text.c_str() + 3, &carrier->angle_degrees)) {
        carrier->polarization = POL_LINEAR;
        return true;
    }
    return false;
}

// OFFSET_HZ:POWER[:POLARIZATION][:drift=HZ_PER_S][:until=SECONDS], or "none".
static bool carrier_option(const char* option, const char* text, void* to) {
    // Adds no carrier, and drops none given before it either. Its effect comes from the option
    // having been given at all, which keeps parse_options from filling in the default carriers.
    if (std::strcmp(text, "none") == 0) return true;
    std::vector<std::string> fields;
    std::string all = text;
    size_t start = 0;
    while (true) {
        size_t colon = all.find(':', start);
        // When no colon is left, npos is passed as the length and substr takes the rest of the
        // text. An empty text between two colons becomes an empty field and is judged by the
        // checks below.
        fields.push_back(all.substr(start, colon == std::string::npos ? colon : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    Carrier carrier{0, 0, 0, POL_LINEAR, 0};
    // until= comes last.
    if (fields.size() > 2 && fields.back().compare(0, 6, "until=") == 0) {
        if (!option_number(fields.back().c_str() + 6, &carrier.until_s) || carrier.until_s < 0)
            return bad(option, "expected until=SECONDS, 0 or more", text);
        // Taken off before the count is checked, so the limit of four below covers offset, power,
        // polarization and drift. An until= anywhere but at the end stays in the list and is
        // refused by the loop.
        fields.pop_back();
    }
    // Example: "1200:1e6:lin45:drift=2:until=30" splits into five fields; until= has been removed,
    // and the four that remain give 1200 Hz, power 1e6, 45 degrees and 2 Hz per second.
    if (fields.size() < 2 || fields.size() > 4 || !option_number(fields[0].c_str(), &carrier.offset_hz))
        return bad(option, "expected OFFSET_HZ:POWER[:POLARIZATION][:drift=HZ_PER_S][:until=SECONDS]", text);
    if (!option_number(fields[1].c_str(), &carrier.power) || carrier.power < 0)
        return bad(option, "expected a power of 0 or more after the offset", text);
    // These two flags enforce both order and uniqueness. A polarization is accepted only while no
    // drift has been seen, and each kind only once, so "drift=2:lin45" and "lin0:lin45" both end
    // in the last branch.
    bool have_polarization = false, have_drift = false;
    for (size_t i = 2; i < fields.size(); i++) {
        const std::string& field = fields[i];
        if (field.compare(0, 6, "drift=") == 0 && !have_drift) {
            if (!option_number(field.c_str() + 6, &carrier.drift_hz_per_s))
                return bad(option, "expected drift=HZ_PER_S", text);
            have_drift = true;
        } else if (!have_polarization && !have_drift && polarization(field, &carrier)) {
            have_polarization = true;
        } else {
            return bad(option, "expected a polarization (linANGLE, left, right) then drift=HZ_PER_S",
                       text);
        }
    }
    // Whether the offset lies inside the passband cannot be judged yet, as --rate and --log2n may
    // still follow; parse_options checks it after the whole line is read.
    static_cast<std::vector<Carrier>*>(to)->push_back(carrier);
    return true;
}

// Needs the final log2n and sample_rate, from which the offsets are computed. It replaces whatever
// list is there.
void default_carriers(SimOptions* options) {
    static const Polarization kinds[8] = {POL_LINEAR, POL_LINEAR, POL_LINEAR, POL_LINEAR,
                                          POL_LINEAR, POL_LINEAR, POL_LEFT,   POL_RIGHT};
    static const double powers[8] = {1e9, 5e8, 2e8, 1e8, 1e8, 2e8, 5e8, 1e9};
    options->carriers.clear();
    for (int i = 0; i < 8; i++) {
        Carrier carrier;
        // On a bin, from 7/16 of the passband below the centre to 7/16 above.
        int bins = 1 << options->log2n;
        // For N 1024 the eight bins relative to the centre are -448, -320, -192, -64, 64, 192, 320
        // and 448. Rounding down keeps them within -N/2 .. N/2 - 1 even for the smallest N, so
        // they pass the passband check. Below N 8 several carriers share a bin.
        double bin = std::floor((-0.4375 + 0.125 * i) * bins);
        // The exact frequency of the bin: at 48000 Hz and N 1024, bin -448 lies at -21000 Hz.
        carrier.offset_hz = bin * options->sample_rate / bins;
        carrier.power = powers[i];
        // The fourth carrier is the one that moves. At 48000 Hz it drifts by 4.8 Hz per second, so
        // with N 1024 it takes nearly ten seconds to cross a bin of 46.875 Hz.
        carrier.drift_hz_per_s = i == 3 ? options->sample_rate * 1e-4 : 0;
        carrier.polarization = kinds[i];
        // The six linear carriers get 0, 30, 60, 90, 120 and 150 degrees; the last two are
        // circular, and polarize does not read their angle.
        carrier.angle_degrees = i < 6 ? 30.0 * i : 0;
        options->carriers.push_back(carrier);
    }
}

OptionsRead parse_options(int argc, char** argv, SimOptions* o) {
    // An empty carrier list alone could not tell "--carrier none", which asks for noise only, from
    // no --carrier at all, which asks for the default eight.
    bool carriers_given = false;
    // An entry without a name carries only text for the help, and one without help, such as
    // --short-bytes, is described in a neighbour's text. For OPTION_CALL the target passes through
    // a void pointer, so the compiler does not check that it has the type the callback casts it
    // to: a FaultPlan for fault_option, a vector of Carrier for carrier_option. The given flags
    // record that an option was present where its value alone would not show it, as with the
    // --header-* options, whose full range is allowed.
    const Option options[] = {
        {.help = "Usage: fft2-sim [OPTION...]\n"
                 "Multicasts a stream of FFT2 transforms as 1416-byte UDP datagrams to the group\n"
                 "239.255.0.X, port BASE+5, as the Qurlan peer does, for dulmo and its tests.\n"
                 "Every option also takes the form --name=VALUE.\n"
                 "\n"
                 "Stream:\n"},
        {.name = "--offset", .kind = OPTION_WHOLE, .to = &o->group_offset, .low = 0, .high = 15,
         .what = "expected a whole number 0..15",
         .help = "  --offset X           group 239.255.0.X, X 0..15 (0)\n"},
        {.name = "--base-port", .kind = OPTION_CALL, .to = &o->base_port, .take = base_port_option,
         .help = "  --base-port P        data port (P + 5) modulo 65536 (50000)\n"},
        {.name = "--rate", .kind = OPTION_WHOLE, .to = &o->sample_rate, .low = 1, .high = 100000000,
         .what = "expected a whole number 1..100000000",
         .help = "  --rate HZ            FFT2 input sample rate, whole Hz (48000)\n"},
        {.name = "--log2n", .kind = OPTION_WHOLE, .to = &o->log2n, .low = 1, .high = 20,
         .what = "expected a whole number 1..20",
         .help = "  --log2n K            log2 of N, the bins per channel, 1..20 (10)\n"},
        {.name = "--channels", .kind = OPTION_WHOLE, .to = &o->channels, .low = 1, .high = 2,
         .what = "expected a whole number 1..2",
         .help = "  --channels 1|2       one channel or two polarizations (1)\n"},
        {.name = "--int16", .kind = OPTION_FLAG, .to = &o->int16,
         .help = "  --int16              16-bit integer sample values (default 32-bit float)\n"},
        {.name = "--int16-scale", .kind = OPTION_NUMBER, .to = &o->int16_scale, .low = OPTION_ABOVE_0,
         .what = "expected a number above 0",
         .help = "  --int16-scale X      int16 value = float value * X, rounded to nearest and\n"
                 "                       clipped to -32767..32767 (0.005623413 = 10^-2.25: powers\n"
                 "                       shrink by 10^-4.5, so the viewer's first colour reference\n"
                 "                       shows an int16 stream like a float one)\n"},
        {.name = "--window", .kind = OPTION_WHOLE, .to = &o->window, .low = 0, .high = 100,
         .what = "expected a whole number 0..100",
         .help = "  --window W           window parameter 0..100 (2); successive transforms\n"
                 "                       overlap by asin(0.5^(1/W)) * 0.6366197730950255\n"
                 "                       (0 for W 0)\n"},
        {.name = "--centre", .kind = OPTION_NUMBER, .to = &o->centre_mhz, .what = "expected MHz",
         .help = "  --centre MHZ         centre frequency, that of bin N/2 (14.070)\n"},
        {.name = "--start-block", .kind = OPTION_WHOLE, .to = &o->start_block, .low = 0, .high = 65535,
         .what = "expected a whole number 0..65535",
         .help = "  --start-block B      block number of the first datagram, 0..65535 (0)\n"},
        {.help = "\n"
                 "Content (seeded: the same options give the same bytes):\n"},
        {.name = "--seed", .kind = OPTION_CALL, .to = &o->seed, .take = seed_option,
         .help = "  --seed S             seed of noise, phases and random faults (1)\n"},
        {.name = "--noise", .kind = OPTION_NUMBER, .to = &o->noise, .low = 0,
         .what = "expected a power of 0 or more",
         .help = "  --noise LEVEL        complex Gaussian noise of mean bin power LEVEL in each\n"
                 "                       channel (200000); with two channels the total is 2*LEVEL\n"},
        {.name = "--bandpass-tilt", .kind = OPTION_NUMBER, .to = &o->bandpass_tilt_db, .low = -60,
         .high = 60, .what = "expected decibels -60..60",
         .help = "  --bandpass-tilt DB   a receiver's bandpass shape: the noise's power rises by\n"
                 "                       DB decibels from bin 0 to bin N-1, straight in dB, around\n"
                 "                       LEVEL at the middle (0: flat); carriers keep their power\n"},
        {.name = "--carrier", .kind = OPTION_CALL, .to = &o->carriers, .take = carrier_option,
         .given = &carriers_given,
         .help = "  --carrier OFFSET_HZ:POWER[:POLARIZATION][:drift=HZ_PER_S][:until=SECONDS]\n"
                 "                       (repeatable)\n"
                 "                       a carrier OFFSET_HZ from the first centre frequency that\n"
                 "                       adds POWER to the power of its nearest bin: a^2+b^2 with\n"
                 "                       one channel, a^2+b^2+c^2+d^2 with two (with --int16 the\n"
                 "                       bin gets POWER * scale^2). Its frequency stays put when\n"
                 "                       the centre is retuned; drift moves it by HZ_PER_S per\n"
                 "                       second of stream time; outside the passband (more than\n"
                 "                       rate/2 from the centre) it is not shown; until stops it\n"
                 "                       at that second of stream time (transform t is at t\n"
                 "                       times the time from one transform to the next).\n"
                 "                       POLARIZATION (two channels; ignored with one): linA, A in\n"
                 "                       degrees (lin0 lin30 lin45 lin60 lin90 lin120 ...),\n"
                 "                       strongest in the viewer's mode \"LIN A\"; left, strongest\n"
                 "                       in \"C LEFT\"; right, in \"C RIGHT\" (default lin0).\n"
                 "                       With u the carrier's complex value, channel 1 a + ib and\n"
                 "                       w = d + ic: linA a+ib = u cos A, w = u sin A; left\n"
                 "                       a+ib = u/sqrt2, w = conj(a+ib); right w = -conj(a+ib).\n"
                 "                       Without --carrier eight carriers are sent, lin0 lin30\n"
                 "                       lin60 lin90 lin120 lin150 left right, spread over the\n"
                 "                       passband, so that each polarization mode of the viewer\n"
                 "                       hides a different one; --carrier none sends noise only.\n"},
        {.help = "\n"
                 "Pacing:\n"},
        {.name = "--speed", .kind = OPTION_CALL, .to = o, .take = speed_option,
         .help = "  --speed X|max        X times real time (1), X 0.001..1000000, or as fast as\n"
                 "                       the socket goes (max).\n"
                 "                       Real time is one transform per (1 - overlap) * N / rate\n"
                 "                       seconds; a datagram goes out when the transform holding\n"
                 "                       its last value is due.\n"},
        {.name = "--transforms", .kind = OPTION_COUNT, .to = &o->transforms, .low = 1, .high = 1e12,
         .what = "expected a whole number of transforms, 1 .. 10^12",
         .help = "  --transforms N       stop once N transforms are sent\n"},
        {.name = "--seconds", .kind = OPTION_NUMBER, .to = &o->seconds, .low = OPTION_ABOVE_0,
         .what = "expected a number of seconds above 0",
         .help = "  --seconds S          stop after S seconds of running\n"
                 "                       Without either: run until Ctrl+C or SIGTERM.\n"},
        {.help = "\n"
                 "Replay:\n"},
        {.name = "--replay", .kind = OPTION_FILES, .to = &o->replay_files, .what = "expected a capture file",
         .help = "  --replay FILE...     send the UDP datagrams of 1416 bytes recorded in pcap\n"
                 "                       files (fft2-record, tcpdump) instead of made ones: payload\n"
                 "                       bytes unchanged, in recorded order, each when its time\n"
                 "                       stamp falls due, scaled by --speed (max: no pacing). The\n"
                 "                       files are sent one after the other; the file names end\n"
                 "                       at the next option. Other packets are skipped and counted\n"
                 "                       (\"skipped\" in the summary); a file cut inside a packet is\n"
                 "                       sent up to its last whole packet; after a bad record the\n"
                 "                       reading goes on at the next good ones (\"damaged\" records\n"
                 "                       and \"damaged_bytes\" passed over). The faults below apply\n"
                 "                       on top, except --offset-jump; the stream and content\n"
                 "                       options, --transforms, --retune and --header-* do not\n"
                 "                       apply. A file that is not a pcap file: exit status 2.\n"},
        {.help = "\n"
                 "Faults. WHEN is a probability per datagram, 0..1, or @LIST of datagram indices\n"
                 "counted from 0 in the order the datagrams are made (before any fault), e.g. @5\n"
                 "or @5,10-12. Random faults draw from the seed, each kind on its own.\n"},
        {.name = "--loss", .kind = OPTION_CALL, .to = &o->faults[FAULT_LOSS], .take = fault_option,
         .help = "  --loss WHEN          datagram not sent (its block number is used up)\n"},
        {.name = "--duplicate", .kind = OPTION_CALL, .to = &o->faults[FAULT_DUPLICATE], .take = fault_option,
         .help = "  --duplicate WHEN     datagram sent twice in a row\n"},
        {.name = "--reorder", .kind = OPTION_CALL, .to = &o->faults[FAULT_REORDER], .take = fault_option,
         .help = "  --reorder WHEN       datagram sent after the next one\n"},
        {.name = "--short", .kind = OPTION_CALL, .to = &o->faults[FAULT_SHORT], .take = fault_option,
         .help = "  --short WHEN         datagram cut short: --short-bytes L (0..1415) or\n"
                 "                       1..1415 at random\n"},
        {.name = "--short-bytes", .kind = OPTION_WHOLE, .to = &o->short_bytes, .low = 0, .high = 1415,
         .what = "expected a whole number 0..1415"},
        {.name = "--long", .kind = OPTION_CALL, .to = &o->faults[FAULT_LONG], .take = fault_option,
         .help = "  --long WHEN          zero bytes appended: --long-bytes L (1417..65507) or\n"
                 "                       1417..1472 at random\n"},
        {.name = "--long-bytes", .kind = OPTION_WHOLE, .to = &o->long_bytes, .low = 1417, .high = 65507,
         .what = "expected a whole number 1417..65507"},
        {.name = "--hostile", .kind = OPTION_CALL, .to = &o->faults[FAULT_HOSTILE], .take = fault_option,
         .help = "  --hostile WHEN       transform_offset replaced by one outside the transform:\n"
                 "                       V, V+1, 2V-1, 2V, -1, -348, -V, 2^30, -2^31 or 2^31-1\n"
                 "                       (V = 2 * channels * N, the values of one transform)\n"},
        {.name = "--offset-jump", .kind = OPTION_CALL, .to = &o->jumps, .take = jump_option,
         .help = "  --offset-jump N@LIST | N@rate=P   (repeatable)\n"
                 "                       before the datagram the stream moves on by N values\n"
                 "                       (negative: back); its transform_offset jumps, the block\n"
                 "                       numbers go on, later datagrams continue from there\n"},
        {.name = "--retune", .kind = OPTION_CALL, .to = &o->retunes, .take = retune_option,
         .help = "  --retune MHZ@SECONDS (repeatable) transforms from stream time SECONDS on carry\n"
                 "                       the centre MHZ\n"},
        {.name = "--header-code", .kind = OPTION_WHOLE, .to = &o->claimed_code, .low = -128, .high = 127,
         .what = "expected a whole number -128..127", .given = &o->claim_code,
         .help = "  --header-code C, --header-log2n K, --header-rate HZ, --header-window W\n"
                 "                       put C, K, HZ or W into the header in place of the true\n"
                 "                       channel code, log2 N, rate or window; content unchanged\n"},
        {.name = "--header-log2n", .kind = OPTION_WHOLE, .to = &o->claimed_log2n, .low = -128, .high = 127,
         .what = "expected a whole number -128..127", .given = &o->claim_log2n},
        {.name = "--header-rate", .kind = OPTION_NUMBER, .to = &o->claimed_rate, .what = "expected a number",
         .given = &o->claim_rate},
        {.name = "--header-window", .kind = OPTION_NUMBER, .to = &o->claimed_window,
         .what = "expected a number", .given = &o->claim_window},
        {.help = "\n"
                 "Network (safe by default: nothing leaves this host):\n"},
        {.name = "--ttl", .kind = OPTION_WHOLE, .to = &o->ttl, .low = 0, .high = 255,
         .what = "expected a whole number 0..255",
         .help = "  --ttl N              multicast TTL 0..255 (0: the datagrams stay on this host)\n"},
        {.name = "--interface", .kind = OPTION_TEXT, .to = &o->interface_name,
         .what = "expected an IPv4 address or interface name",
         .help = "  --interface ADDR     outgoing interface, IPv4 address or name (the routing\n"
                 "                       table's choice)\n"},
        {.name = "--no-loopback", .kind = OPTION_CLEAR, .to = &o->loopback,
         .help = "  --no-loopback        no delivery to members on this host (default: delivered;\n"
                 "                       the kernel delivers anyway when the loopback itself is\n"
                 "                       the outgoing interface)\n"
                 "  To feed a viewer on another host: --ttl 1 --interface ADDR.\n"},
        {.help = "\n"
                 "Datagram (1416 bytes, little-endian):\n"
                 "  0..7      centre_mhz, float64\n"
                 "  8..11     number of the transform holding the first value, from 0, uint32\n"
                 "  12..15    param_float: rate (even block number) or window (odd), float32\n"
                 "  16..19    transform_offset, int32\n"
                 "  20..21    block_number, uint16\n"
                 "  22        param_byte: channel code, negative for float (even block\n"
                 "            number), or log2 N (odd), int8\n"
                 "  23        fault marks: 1 hostile header, 2 short, 4 long, 8 first after\n"
                 "            an offset jump; 0 otherwise\n"
                 "  24..1415  348 float32 or 696 int16 values of the continuous stream of\n"
                 "            transforms (bin k: values 2k, 2k+1 with one channel; 4k..4k+3\n"
                 "            = a, b, c, d with two)\n"
                 "\n"
                 "At the end, on Ctrl+C or SIGTERM one JSON line on stdout: datagrams sent,\n"
                 "datagrams made (\"generated\"), transforms, faults per kind, seconds elapsed and\n"
                 "why it stopped (\"count\", \"time\", \"signal\" or \"error\").\n"},
        {.name = "--bench-baseline", .kind = OPTION_FLAG, .to = &o->bench_baseline,
         .help = "  --bench-baseline     instead of the stream, send one fixed 1416-byte datagram\n"
                 "                       in sendmmsg batches of 32 as fast as possible (--seconds,\n"
                 "                       default 2): the reference for rate measurements\n"},
        {.name = "--help", .kind = OPTION_HELP,
         .help = "  --help               this text\n"
                 "Exit status: 0 done or stopped, 1 sending failed, 2 bad options.\n"},
    };
    CommandLine line{.program = "fft2-sim", .options = options};
    OptionsRead read = read_command_line(line, argc, argv);
    // Help and errors leave here, before the checks across options, so that --help does not depend
    // on the rest of the line being consistent.
    if (read != OPTIONS_OK) return read;

    if (!o->replay_files.empty()) {
        // Names the first clash found and ignores the others. A transforms count other than 0
        // means the option was given, because its lowest accepted value is 1. Stream and content
        // options are not refused with --replay; as the help says, they just do not apply.
        const char* clash = o->bench_baseline ? "--bench-baseline"
                            : o->transforms ? "--transforms"
                            : !o->jumps.empty() ? "--offset-jump"
                            : !o->retunes.empty() ? "--retune"
                            : o->claim_code || o->claim_log2n || o->claim_rate || o->claim_window
                                ? "--header-*"
                                : nullptr;
        if (clash) {
            option_fault("fft2-sim", "%s does not go with --replay", clash);
            return OPTIONS_BAD;
        }
    }
    // Done after the parsing because the offsets depend on --rate and --log2n, which may stand
    // anywhere on the line.
    if (!carriers_given) default_carriers(o);
    // Each carrier starts inside the passband: bins 0 .. N-1 around bin N/2.
    double bin_width = static_cast<double>(o->sample_rate) / (1 << o->log2n);
    // Looks at the starting offset only. Drift or a retune may carry a carrier out of the passband
    // later, and content_make then leaves it out of those transforms instead of failing.
    for (const Carrier& carrier : o->carriers) {
        // Rounds to the nearest bin just as content_make does, so both agree at the edges. At
        // 48000 Hz and N 1024 an offset of -24000 Hz gives bin 0 and is accepted, while +24000 Hz
        // gives bin 1024, one past the last, and is refused.
        double bin = std::nearbyint(carrier.offset_hz / bin_width) + (1 << (o->log2n - 1));
        if (bin < 0 || bin >= (1 << o->log2n)) {
            char text[64];
            // The carrier list holds numbers and not the text as typed, so the offset is printed
            // back for the message.
            std::snprintf(text, sizeof text, "%g", carrier.offset_hz);
            bad("--carrier", "the offset lies outside the passband of +-rate/2", text);
            return OPTIONS_BAD;
        }
    }
    // Puts the retunes in order of time whatever their order on the command line: "14.1@60" and
    // "14.2@10" end up as 10, then 60. The sort is stable so that retunes for the same second keep
    // the order in which they were given.
    std::stable_sort(o->retunes.begin(), o->retunes.end(),
                     [](const Retune& x, const Retune& y) { return x.seconds < y.seconds; });
    return OPTIONS_OK;
}
