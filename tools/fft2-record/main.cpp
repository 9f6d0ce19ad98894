// fft2-record: joins the FFT2 multicast group and writes every datagram it
// receives to a pcap file. The receiving thread only copies datagrams into
// a ring of slots; a second thread puts headers on them and writes them, so
// that the disk never holds up the socket. Both wake seldom: the receiver
// lets datagrams gather in the socket's buffer between its calls, the
// writer takes the ring when enough has come or a while has passed.
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/utc_text.h"
#include "net/packet.h"
#include "net/receiver.h"
#include "options.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "platform/udp.h"
#include "platform/udp_batch.h"
#include "toolkit/capture.h"
#include "toolkit/capture_writer.h"

enum {
    SLOT_CAPACITY = 2048,       // bytes kept of a datagram
    RING_SLOTS = 16384,         // about 0.2 s at the simulator's highest rate
    RECEIVE_BATCH = 256,
    WRITE_BATCH = 2048,         // packets per flush: about 3 MB
    WRITER_NAP_MS = 20,         // the longest a received datagram waits for the writer
    GATHER_MS = 2,              // between calls that found the socket empty
};

const char* const stop_names[] = {"count", "time", "signal", "error"};
enum Stop { STOP_COUNT, STOP_TIME, STOP_SIGNAL, STOP_ERROR };

struct Slot {
    UdpDatagram datagram;
    uint8_t bytes[int(IPV4_UDP_HEADER) + int(SLOT_CAPACITY)];  // headers, then the datagram
};

// Counts of what was written; kept per packet until flushed, so that after
// a failed write they tell what the cut file holds.
struct Tally {
    uint64_t datagrams = 0, payload_bytes = 0, gaps = 0;
    bool have_block = false;
    uint16_t last_block = 0;
    int64_t last_ns = 0;
};

struct Recording {
    const RecordOptions* options;
    uint16_t port;
    std::vector<Slot> slots;
    std::atomic<uint64_t> received{0};  // slots filled; the receiving thread
    std::atomic<uint64_t> written{0};   // slots written; the writing thread
    std::atomic<bool> receiving_done{false};
    std::atomic<bool> write_failed{false};
    uint32_t kernel_drops = 0;          // the receiving thread
    // Released by the receiver once a write's worth waits, and at the end.
    PlatformSemaphore* wake_writer = nullptr;
    uint64_t told_writer = 0;           // the receiving thread: received when it last did
    bool kernel_stamps = false;         // arrival times come with the datagrams

    // The writing thread's own.
    CaptureWriter* writer = nullptr;
    int part = 1;
    int files = 0;
    uint64_t part_first = 0;         // tally.datagrams when the part began
    bool removed_empty = false;      // a part that failed before any packet was removed
    Tally tally;                     // what the files hold, or will once flushed
    Tally flushed;                   // at the last good flush
    std::vector<Tally> unflushed;    // after each packet since then
    int64_t first_ns = 0;
    uint16_t ip_id = 0;
    int error = 0;
    std::string failed_name;
};

static Recording* recording;  // thread_start passes no argument

// A part is written beside its name and takes the name when it is closed,
// so that what stood there stays until a whole capture replaces it.
static bool open_part(Recording* r, bool* exists) {
    std::string name = part_name(*r->options, r->part);
    int error = 0;
    OutputPlace place = output_place(name.c_str());
    if (place == PLACE_OTHER || (place == PLACE_FILE && !r->options->force)) {
        *exists = true;
        r->error = place == PLACE_OTHER ? EINVAL : EEXIST;
        r->failed_name = name;
        return false;
    }
    r->writer = capture_writer_open(name.c_str(), r->options->force, &error);
    if (!r->writer) {
        *exists = error == EEXIST;
        r->error = error;
        r->failed_name = name;
        return false;
    }
    r->part_first = r->tally.datagrams;
    return true;
}

// Closes the part's writer: the file takes its name, also when a write
// failed (it ends at its last whole packet) or a signal stopped the
// recording; only a part that holds no packet after a failure is removed.
static bool end_part(Recording* r, bool failed, int* error) {
    bool empty = r->tally.datagrams == r->part_first;
    CaptureWriter* w = r->writer;
    r->writer = nullptr;
    if (failed && empty) {
        capture_writer_discard(w);
        r->removed_empty = true;
        return false;
    }
    bool ok = capture_writer_close(w, error);
    // After a failed write the cut file still takes its name.
    if (ok || failed) r->files++;
    return ok;
}

static void count_blocks(Recording* r, const UdpDatagram& d, const uint8_t* payload) {
    if (d.length != FFT2_PACKET_BYTES) return;
    uint16_t block;
    std::memcpy(&block, payload + FFT2_OFFSET_BLOCK_NUMBER, 2);
    Tally& t = r->tally;
    if (t.have_block && block != uint16_t(t.last_block + 1)) t.gaps++;
    t.have_block = true;
    t.last_block = block;
}

// After a flush: good, the counts stand; failed, they go back to the
// packets the file kept.
static void settle(Recording* r, bool ok) {
    if (!ok) {
        int64_t kept = capture_writer_kept(r->writer);
        r->tally = kept > 0 ? r->unflushed[size_t(kept - 1)] : r->flushed;
    }
    r->flushed = r->tally;
    r->unflushed.clear();
}

static bool close_part(Recording* r) {
    int error = 0;
    bool ok = capture_writer_flush(r->writer, &error);
    settle(r, ok);
    int ignored = 0;
    ok = end_part(r, !ok, ok ? &error : &ignored) && ok;
    if (!ok) {
        r->error = error;
        r->failed_name = part_name(*r->options, r->part);
    }
    return ok;
}

// A byte of the IPv4 header as it arrived, in place of the one the header
// was built with; its checksum updated to match (RFC 1624).
static void put_header_byte(uint8_t* h, int at, int value) {
    if (value < 0) return;  // the system did not tell: the built one stays
    int word = at & ~1;
    uint32_t before = uint32_t(h[word]) << 8 | h[word + 1];
    h[at] = uint8_t(value);
    uint32_t after = uint32_t(h[word]) << 8 | h[word + 1];
    uint32_t sum = (~(uint32_t(h[10]) << 8 | h[11]) & 0xffff) + (~before & 0xffff) + after;
    sum = (sum & 0xffff) + (sum >> 16);
    sum = (sum & 0xffff) + (sum >> 16);
    h[10] = uint8_t(~sum >> 8);
    h[11] = uint8_t(~sum);
}

// One packet into the current file, a new file first when it would pass the size.
static bool write_slot(Recording* r, Slot& s) {
    UdpDatagram& d = s.datagram;
    int captured = d.length < SLOT_CAPACITY ? d.length : SLOT_CAPACITY;
    int64_t record = int64_t(CAPTURE_RECORD_HEADER) + IPV4_UDP_HEADER + captured;
    double limit = r->options->rotate_mb * 1e6;
    if (limit > 0 && r->tally.datagrams > 0 && capture_writer_size(r->writer) + record > limit) {
        if (!close_part(r)) return false;
        r->part++;
        bool exists = false;
        if (!open_part(r, &exists)) return false;
    }
    uint8_t* payload = s.bytes + IPV4_UDP_HEADER;
    // Where the system does not tell the destination (Windows), the socket
    // took the datagram as a member of the group.
    static const uint8_t unknown[4] = {0, 0, 0, 0};
    if (std::memcmp(d.destination, unknown, 4) == 0) {
        const uint8_t group[4] = {239, 255, 0, uint8_t(r->options->group_offset)};
        std::memcpy(d.destination, group, 4);
    }
    build_ipv4_udp_header(s.bytes, d.source, d.source_port, d.destination, r->port, r->ip_id++,
                          payload, captured, d.length);
    put_header_byte(s.bytes, 1, d.tos);
    put_header_byte(s.bytes, 8, d.ttl);
    capture_writer_add(r->writer, d.arrival_ns, s.bytes, IPV4_UDP_HEADER + captured,
                       IPV4_UDP_HEADER + d.length);
    count_blocks(r, d, payload);
    Tally& t = r->tally;
    if (t.datagrams == 0) r->first_ns = d.arrival_ns;
    t.last_ns = d.arrival_ns;
    t.datagrams++;
    t.payload_bytes += uint64_t(d.length);
    r->unflushed.push_back(t);
    return true;
}

// After a failed write: the file is already cut at its last whole packet.
static void abandon(Recording* r) {
    if (r->writer) {
        int ignored = 0;
        end_part(r, true, &ignored);
    }
    r->write_failed.store(true, std::memory_order_release);
}

static void write_loop() {
    Recording* r = recording;
    uint64_t next = 0;
    bool napped = false;
    for (;;) {
        bool done = r->receiving_done.load(std::memory_order_acquire);
        uint64_t filled = r->received.load(std::memory_order_acquire);
        // Less than half a write waiting: a nap first, until the receiver
        // tells that more came or the nap is over.
        if (!done && !napped && filled - next < WRITE_BATCH / 2) {
            semaphore_wait_for(r->wake_writer, WRITER_NAP_MS);
            napped = true;
            continue;
        }
        napped = false;
        if (next == filled) {
            if (done) break;
            continue;
        }
        uint64_t end = filled - next > WRITE_BATCH ? next + WRITE_BATCH : filled;
        for (; next < end; next++) {
            if (!write_slot(r, r->slots[next % RING_SLOTS])) {
                abandon(r);
                return;
            }
        }
        int error = 0;
        bool flushed = capture_writer_flush(r->writer, &error);
        settle(r, flushed);
        if (!flushed) {
            r->error = error;
            r->failed_name = part_name(*r->options, r->part);
            abandon(r);
            return;
        }
        r->written.store(next, std::memory_order_release);
    }
    if (r->writer && !close_part(r)) r->write_failed.store(true, std::memory_order_release);
}

static void tell_writer(Recording* r, uint64_t filled) {
    if (filled - r->told_writer < WRITE_BATCH / 2) return;
    r->told_writer = filled;
    semaphore_release(r->wake_writer);
}

static Stop receive_loop(Recording* r, int socket) {
    const RecordOptions& o = *r->options;
    double start = monotonic_seconds();
    uint32_t dropped = 0;
    UdpDatagram batch[RECEIVE_BATCH];
    // A signal or the time limit ends the recording only after what already
    // waits in the socket's buffer is taken: it reached the socket.
    bool draining = false;
    Stop stop = STOP_SIGNAL;
    for (;;) {
        if (r->write_failed.load(std::memory_order_acquire)) return STOP_ERROR;
        if (!draining && signals_take_request()) draining = true, stop = STOP_SIGNAL;
        if (!draining && o.seconds > 0 && monotonic_seconds() - start >= o.seconds)
            draining = true, stop = STOP_TIME;
        uint64_t filled = r->received.load(std::memory_order_relaxed);
        if (o.datagrams > 0 && filled >= o.datagrams) return STOP_COUNT;
        uint64_t free_slots = RING_SLOTS - (filled - r->written.load(std::memory_order_acquire));
        // The slots up to the ring's end, so that one call fills them in order.
        uint64_t room = RING_SLOTS - filled % RING_SLOTS;
        uint64_t want = RECEIVE_BATCH;
        if (want > free_slots) want = free_slots;
        if (want > room) want = room;
        if (o.datagrams > 0 && want > o.datagrams - filled) want = o.datagrams - filled;
        if (want == 0) {
            semaphore_release(r->wake_writer);
            sleep_ms(1);  // the socket's buffer holds what comes meanwhile
            continue;
        }
        for (uint64_t i = 0; i < want; i++) {
            Slot& s = r->slots[(filled + i) % RING_SLOTS];
            batch[i].data = s.bytes + IPV4_UDP_HEADER;
            batch[i].capacity = SLOT_CAPACITY;
        }
        // What waits first, in one call; a wait only when nothing did.
        int got = udp_take_waiting(socket, batch, int(want), &dropped);
        if (got == 0) {
            if (draining) return stop;
            got = udp_receive_batch(socket, batch, int(want), 100, &dropped);
        }
        if (got < 0) {
            std::fprintf(stderr, "fft2-record: receiving failed: %s\n", std::strerror(-got));
            return STOP_ERROR;
        }
        for (int i = 0; i < got; i++) r->slots[(filled + i) % RING_SLOTS].datagram = batch[i];
        r->received.store(filled + uint64_t(got), std::memory_order_release);
        r->kernel_drops = dropped;
        tell_writer(r, filled + uint64_t(got));
        // The socket was emptied: let the next datagrams gather in its
        // buffer rather than wake for each, where they keep the kernel's
        // time stamps (elsewhere the time taken is their time).
        if (r->kernel_stamps && got > 0 && uint64_t(got) < want && !draining) sleep_ms(GATHER_MS);
    }
}

static void print_summary(const Recording& r, Stop stop) {
    char first[UTC_TEXT_BYTES] = "", last[UTC_TEXT_BYTES] = "";
    std::string first_json = "null", last_json = "null";
    const Tally& t = r.tally;
    if (t.datagrams > 0) {
        utc_iso_text(r.first_ns, first);
        utc_iso_text(t.last_ns, last);
        first_json = std::string("\"") + first + "\"";
        last_json = std::string("\"") + last + "\"";
    }
    std::printf("{\"datagrams\":%" PRIu64 ",\"bytes\":%" PRIu64 ",\"gaps\":%" PRIu64
                ",\"kernel_drops\":%u,\"files\":%d,\"first\":%s,\"last\":%s,\"seconds\":%.9f,"
                "\"stopped\":\"%s\"}\n",
                t.datagrams, t.payload_bytes, t.gaps, r.kernel_drops, r.files, first_json.c_str(),
                last_json.c_str(), double(t.last_ns - r.first_ns) * 1e-9, stop_names[stop]);
    std::fflush(stdout);
}

static int open_socket(const RecordOptions& o, uint16_t port) {
    char group[32];
    std::snprintf(group, sizeof group, "239.255.0.%d", o.group_offset);
    int socket = udp_open();
    if (socket < 0) {
        std::fprintf(stderr, "fft2-record: cannot create a socket: %s\n", std::strerror(udp_last_error()));
        return -1;
    }
    int granted = udp_set_large_receive_buffer(socket, receive_buffer_wanted);
    if (granted < receive_buffer_wanted)
        std::fprintf(stderr, "fft2-record: receive buffer %d bytes of %d asked (run as root for more)\n",
                     granted, int(receive_buffer_wanted));
    if (udp_set_reuse(socket) < 0 || udp_bind_any(socket, port) < 0 ||
        udp_join_group(socket, group) != 0) {
        std::fprintf(stderr, "fft2-record: cannot join %s port %d: %s\n", group, port,
                     std::strerror(udp_last_error()));
        udp_close(socket);
        return -1;
    }
    return socket;
}

int main(int argc, char** argv) {
    RecordOptions options;
    OptionsRead parsed = parse_record_options(argc, argv, &options);
    if (parsed == OPTIONS_HELP) return 0;
    if (parsed == OPTIONS_BAD) return 2;

    Recording* r = new Recording;
    recording = r;
    r->options = &options;
    r->port = uint16_t((options.base_port + 5) % 65536);
    bool exists = false;
    if (!open_part(r, &exists)) {
        if (exists && r->error == EINVAL)
            std::fprintf(stderr, "fft2-record: %s is not a regular file; captures are written only to "
                                 "regular files\n", r->failed_name.c_str());
        else if (exists)
            std::fprintf(stderr, "fft2-record: %s exists; --force overwrites it\n", r->failed_name.c_str());
        else
            std::fprintf(stderr, "fft2-record: cannot create %s: %s\n", r->failed_name.c_str(),
                         std::strerror(r->error));
        return 2;
    }
    int socket = open_socket(options, r->port);
    if (socket >= 0) r->kernel_stamps = udp_enable_arrival_info(socket);
    if (socket < 0) {
        capture_writer_discard(r->writer);
        return 1;
    }
    r->slots.resize(RING_SLOTS);
    r->wake_writer = semaphore_create(0, 1);
    signals_install();
    PlatformThread* writer = thread_start(write_loop);
    if (!writer) {
        std::fprintf(stderr, "fft2-record: cannot start the writing thread\n");
        capture_writer_discard(r->writer);
        return 1;
    }
    // Said once the group is joined: what is sent from now on is recorded.
    std::fprintf(stderr, "fft2-record: recording 239.255.0.%d port %d into %s\n", options.group_offset,
                 int(r->port), part_name(options, 1).c_str());
    std::fflush(stderr);
    Stop stop = receive_loop(r, socket);
    r->receiving_done.store(true, std::memory_order_release);
    semaphore_release(r->wake_writer);
    thread_join(writer);
    udp_close(socket);
    int status = stop == STOP_ERROR ? 1 : 0;
    if (r->write_failed.load()) {
        stop = STOP_ERROR;
        status = 1;
        std::fprintf(stderr, "fft2-record: writing %s failed: %s; %s\n", r->failed_name.c_str(),
                     std::strerror(r->error),
                     r->removed_empty ? "no packet of it was stored, so it is not kept (what stood there "
                                        "stays as it was)"
                                      : "it ends at its last whole packet");
    }
    print_summary(*r, stop);
    return status;
}
