// fft2-sim: multicasts a seeded stream of FFT2 transforms, paced in real time,
// faster, or as fast as the socket goes, and reports what it sent.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "content.h"
#include "loops.h"
#include "net/packet.h"
#include "options.h"
#include "packetizer.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "platform/udp_send.h"

// Runs one sending session, from the command line to the exit status. main parses the options,
// loads any replay files and only then opens the multicast socket; with it, it runs either the
// baseline measurement or the stream. run_stream builds the content and the packetizer, hands them
// to the fast or the paced loop and prints one JSON line at the end. Bad options and an unusable
// interface exit with 2, a socket or sending failure with 1.
static UdpSender* open_sender(const SimOptions& o, int* status) {
    char group[32];
    std::snprintf(group, sizeof group, "239.255.0.%d", o.group_offset);
    // BASE 50000 gives port 50005, and 65535 wraps round to 4; parse_options has refused the base
    // that would give 0.
    int port = (o.base_port + 5) % 65536;
    UdpSender* sender = nullptr;
    UdpSendStatus result = udp_sender_open(&sender, group, port, o.ttl, o.loopback,
                                           o.interface_name.empty() ? nullptr : o.interface_name.c_str());
    if (result == UDP_SEND_OK) return sender;
    if (result == UDP_SEND_BAD_INTERFACE) {
        std::fprintf(stderr, "fft2-sim: --interface: cannot send through \"%s\": %s\n",
                     o.interface_name.c_str(), std::strerror(udp_send_last_error()));
        *status = 2;
    } else {
        std::fprintf(stderr, "fft2-sim: cannot open a multicast socket for %s port %d: %s\n", group,
                     port, std::strerror(udp_send_last_error()));
        *status = 1;
    }
    return nullptr;
}

// The reference for rate measurements: one fixed datagram, batches of 32, no synthesis.
static int run_baseline(const SimOptions& o, UdpSender* sender) {
    // The slots below all point to this one buffer, so no time goes into making or copying
    // datagrams between the calls.
    std::vector<uint8_t> datagram(FFT2_PACKET_BYTES, 0);
    const uint8_t* slots[BATCH];
    int lengths[BATCH];
    for (int i = 0; i < BATCH; i++) {
        slots[i] = datagram.data();
        lengths[i] = FFT2_PACKET_BYTES;
    }
    // The baseline needs an end of its own, as it looks at neither --transforms nor a stream
    // position.
    double limit = o.seconds > 0 ? o.seconds : 2.0;
    double start = monotonic_seconds();
    double now = start;
    uint64_t sent = 0;
    Stop stop = STOP_TIME;
    while (now - start < limit) {
        if (udp_send_batch(sender, slots, lengths, BATCH) < 0) {
            std::fprintf(stderr, "fft2-sim: sending failed: %s\n", std::strerror(udp_send_last_error()));
            stop = STOP_ERROR;
            break;
        }
        sent += BATCH;
        now = monotonic_seconds();
        if (signals_take_request()) {
            stop = STOP_SIGNAL;
            break;
        }
    }
    double elapsed = monotonic_seconds() - start;
    std::printf("{\"baseline\":true,\"datagrams\":%" PRIu64 ",\"seconds\":%.6f,\"per_second\":%.0f,"
                "\"stopped\":\"%s\"}\n",
                sent, elapsed, elapsed > 0 ? sent / elapsed : 0.0, stop_names[stop]);
    std::fflush(stdout);
    return stop == STOP_ERROR ? 1 : 0;
}

static void print_summary(const Packetizer& p, uint64_t sent, double elapsed, Stop stop) {
    const SimOptions& o = *p.options;
    uint64_t position = static_cast<uint64_t>(p.position);
    // The last datagram can reach past the requested end. With 4 values per transform (--log2n 1,
    // one channel), --transforms 10 ends at value 40, but one float datagram carries 348 values
    // and would count as 87 transforms.
    if (o.transforms > 0) position = std::min(position, o.transforms * static_cast<uint64_t>(p.content->values));
    uint64_t transforms = position / static_cast<uint64_t>(p.content->values);
    std::string replayed;
    // A replay makes no transforms from a position, so the count comes from the loaded files,
    // along with what was passed over in them.
    if (p.replay) {
        transforms = p.replay->transforms;
        replayed = ",\"skipped\":" + std::to_string(p.replay->skipped) +
                   ",\"damaged\":" + std::to_string(p.replay->damaged) +
                   ",\"damaged_bytes\":" + std::to_string(p.replay->damaged_bytes);
    }
    std::string faults;
    // fault_names and fault_counts share the index, so the order of the kinds must be the same in
    // both.
    for (int kind = 0; kind < FAULT_KINDS; kind++) {
        char item[64];
        std::snprintf(item, sizeof item, "%s\"%s\":%" PRIu64, kind ? "," : "", fault_names[kind],
                      p.fault_counts[kind]);
        faults += item;
    }
    std::printf("{\"datagrams\":%" PRIu64 ",\"generated\":%" PRIu64 ",\"transforms\":%" PRIu64
                ",\"faults\":{%s}%s,\"seconds\":%.6f,\"stopped\":\"%s\"}\n",
                sent, p.made, transforms, faults.c_str(), replayed.c_str(), elapsed, stop_names[stop]);
    std::fflush(stdout);
}

static int run_stream(const SimOptions& o, UdpSender* sender, const ReplaySource* replay) {
    // The packetizer keeps pointers to the options and to this object, so both have to live until
    // the summary is printed.
    Content content;
    content_setup(&content, o);
    Packetizer p;
    packetizer_setup(&p, &o, &content, replay);
    RunLimits limits;
    limits.end_position = o.transforms > 0 ? static_cast<int64_t>(o.transforms) * content.values : -1;
    // For a replay the stopping position is the source's count instead of a number of values.
    if (replay) limits.end_position = static_cast<int64_t>(replay->count);
    limits.seconds = o.seconds;
    // Infinity matters even for the fast loop: send_fast falls back to send_paced with these
    // limits if its thread does not start.
    limits.speed = o.speed_max ? INFINITY : o.speed;
    // Taken after the setup, so that filling the noise table counts neither towards --seconds nor
    // in the reported time.
    limits.start = monotonic_seconds();
    uint64_t sent = 0;
    Stop stop = o.speed_max ? send_fast(&p, sender, limits, &sent) : send_paced(&p, sender, limits, &sent);
    // Printed after a sending error too, so the line still says how much went out.
    print_summary(p, sent, monotonic_seconds() - limits.start, stop);
    return stop == STOP_ERROR ? 1 : 0;
}

int main(int argc, char** argv) {
    SimOptions options;
    OptionsRead parsed = parse_options(argc, argv, &options);
    if (parsed == OPTIONS_HELP) return 0;
    if (parsed == OPTIONS_BAD) return 2;
    int status = 0;
    ReplaySource replay;
    bool replaying = !options.replay_files.empty();
    if (replaying && !replay_load(&replay, options.replay_files, &status)) return status;
    UdpSender* sender = open_sender(options, &status);
    if (!sender) return status;
    signals_install();
    int result = options.bench_baseline ? run_baseline(options, sender)
                                        : run_stream(options, sender, replaying ? &replay : nullptr);
    udp_sender_close(sender);
    replay_close(&replay);
    return result;
}
