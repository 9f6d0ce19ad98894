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
#include "net/packet.h"
#include "options.h"
#include "packetizer.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "platform/udp_send.h"

enum { BATCH = 32, SLOTS = BATCH + PACKETIZER_MAX_OUT };

enum Stop { STOP_COUNT, STOP_TIME, STOP_SIGNAL, STOP_ERROR };
static const char* const stop_names[] = {"count", "time", "signal", "error"};

struct Batch {
    std::vector<uint8_t> storage;
    uint8_t* slots[SLOTS];
    int lengths[SLOTS];
    int count;
};

static void batch_setup(Batch* batch, int slot_bytes) {
    batch->storage.assign(static_cast<size_t>(slot_bytes) * SLOTS, 0);
    for (int i = 0; i < SLOTS; i++) batch->slots[i] = batch->storage.data() + static_cast<size_t>(i) * slot_bytes;
    batch->count = 0;
}

// Sends what the batch holds, BATCH datagrams per call at most.
static bool batch_send(UdpSender* sender, Batch* batch, uint64_t* sent) {
    int done = 0;
    while (done < batch->count) {
        int count = std::min(batch->count - done, static_cast<int>(BATCH));
        if (udp_send_batch(sender, batch->slots + done, batch->lengths + done, count) < 0) {
            std::fprintf(stderr, "fft2-sim: sending failed: %s\n", std::strerror(udp_send_last_error()));
            return false;
        }
        done += count;
        *sent += static_cast<uint64_t>(count);
    }
    batch->count = 0;
    return true;
}

static UdpSender* open_sender(const SimOptions& o, int* status) {
    char group[32];
    std::snprintf(group, sizeof group, "239.255.0.%d", o.group_offset);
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
    std::vector<uint8_t> datagram(FFT2_PACKET_BYTES, 0);
    const uint8_t* slots[BATCH];
    int lengths[BATCH];
    for (int i = 0; i < BATCH; i++) {
        slots[i] = datagram.data();
        lengths[i] = FFT2_PACKET_BYTES;
    }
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
    if (o.transforms > 0) position = std::min(position, o.transforms * static_cast<uint64_t>(p.content->values));
    std::string faults;
    for (int kind = 0; kind < FAULT_KINDS; kind++) {
        char item[64];
        std::snprintf(item, sizeof item, "%s\"%s\":%" PRIu64, kind ? "," : "", fault_names[kind],
                      p.fault_counts[kind]);
        faults += item;
    }
    std::printf("{\"datagrams\":%" PRIu64 ",\"generated\":%" PRIu64 ",\"transforms\":%" PRIu64
                ",\"faults\":{%s},\"seconds\":%.6f,\"stopped\":\"%s\"}\n",
                sent, p.made, position / static_cast<uint64_t>(p.content->values), faults.c_str(),
                elapsed, stop_names[stop]);
    std::fflush(stdout);
}

// Sleeps towards wake (monotonic seconds) in short steps, so that a stop request is seen soon.
static void sleep_until(double wake) {
    double remaining = wake - monotonic_seconds();
    if (remaining <= 0) return;
    int ms = static_cast<int>(std::ceil(remaining * 1000));
    sleep_ms(ms > 20 ? 20 : ms);
}

static int run_stream(const SimOptions& o, UdpSender* sender) {
    Content content;
    content_setup(&content, o);
    Packetizer p;
    packetizer_setup(&p, &o, &content);
    Batch batch;
    batch_setup(&batch, p.slot_bytes);

    const int64_t end = o.transforms > 0 ? static_cast<int64_t>(o.transforms) * content.values : -1;
    uint64_t sent = 0;
    Stop stop = STOP_COUNT;
    double start = monotonic_seconds();
    double now = start;
    for (;;) {
        if (end >= 0 && packetizer_position(&p) >= end) {
            batch.count += packetizer_flush(&p, batch.slots + batch.count, batch.lengths + batch.count);
            stop = batch_send(sender, &batch, &sent) ? STOP_COUNT : STOP_ERROR;
            break;
        }
        if (!o.speed_max) {
            double due = start + packetizer_due(&p) / o.speed;
            if (due > now) {
                if (batch.count > 0 && !batch_send(sender, &batch, &sent)) {
                    stop = STOP_ERROR;
                    break;
                }
                now = monotonic_seconds();
                if (due > now) {
                    sleep_until(due);
                    now = monotonic_seconds();
                }
                if (signals_take_request()) {
                    stop = STOP_SIGNAL;
                    break;
                }
                if (o.seconds > 0 && now - start >= o.seconds) {
                    stop = STOP_TIME;
                    break;
                }
                continue;
            }
        }
        batch.count += packetizer_next(&p, batch.slots + batch.count, batch.lengths + batch.count);
        if (batch.count >= BATCH) {
            if (!batch_send(sender, &batch, &sent)) {
                stop = STOP_ERROR;
                break;
            }
            now = monotonic_seconds();
            if (signals_take_request()) {
                stop = STOP_SIGNAL;
                break;
            }
            if (o.seconds > 0 && now - start >= o.seconds) {
                stop = STOP_TIME;
                break;
            }
        }
    }
    // Whatever was made before a stop goes out, so that the summary tells the truth.
    if (stop != STOP_ERROR && batch.count > 0 && !batch_send(sender, &batch, &sent)) stop = STOP_ERROR;
    print_summary(p, sent, monotonic_seconds() - start, stop);
    return stop == STOP_ERROR ? 1 : 0;
}

int main(int argc, char** argv) {
    SimOptions options;
    ParseResult parsed = parse_options(argc, argv, &options);
    if (parsed == PARSE_HELP) return 0;
    if (parsed == PARSE_ERROR) return 2;
    int status = 0;
    UdpSender* sender = open_sender(options, &status);
    if (!sender) return status;
    signals_install();
    int result = options.bench_baseline ? run_baseline(options, sender) : run_stream(options, sender);
    udp_sender_close(sender);
    return result;
}
