// The least any receiver of the stream must do, as a yardstick for the
// viewer's and fft2-record's CPU: join the group with the viewer's socket
// settings, take the datagrams in batches as the viewer's network thread
// does (every waiting one in one call, then let the next ones gather for
// as long), and write their values to a file in writes of 256 KiB, over a
// ring of the viewer's history size. Nothing else: no reassembly, no
// powers, no picture. Runs until SIGTERM or Ctrl+C, then prints one JSON
// line: datagrams taken, bytes written, calls made.
//   cpu_floor NETADDR_OFFSET BASE_PORT FILE [MAX_SCRFILES]
// Run it inside scripts/netns-run.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/packet.h"
#include "net/receiver.h"
#include "platform/scratch_file.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "platform/udp.h"
#include "platform/udp_batch.h"

enum { BATCH = 128, GATHER_MS = 2 };  // as the viewer's network thread
enum { WRITE_BYTES = 256 << 10 };       // as large as a transform of the largest stream

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: cpu_floor NETADDR_OFFSET BASE_PORT FILE [MAX_SCRFILES]\n");
        return 2;
    }
    int offset = std::atoi(argv[1]), port = (std::atoi(argv[2]) + 5) % 65536;
    int64_t ring_bytes = int64_t{1} << (argc > 4 ? std::atoi(argv[4]) : 30);
    int file = scratch_open(argv[3]);
    int s = udp_open();
    if (file < 0 || s < 0) {
        std::fprintf(stderr, "cpu_floor: cannot open %s or a socket\n", argv[3]);
        return 1;
    }
    udp_set_large_receive_buffer(s, receive_buffer_wanted);
    std::string group = "239.255.0." + std::to_string(offset);
    if (udp_set_reuse(s) < 0 || udp_bind_any(s, port) < 0 || udp_join_group(s, group.c_str()) != 0) {
        std::fprintf(stderr, "cpu_floor: cannot join %s port %d\n", group.c_str(), port);
        return 1;
    }
    signals_install();
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<uint8_t> buffers(size_t{BATCH} * FFT2_PACKET_BYTES);
    std::vector<uint8_t> values(WRITE_BYTES + size_t{BATCH} * FFT2_SAMPLE_BYTES);
    size_t held = 0;
    UdpDatagram batch[BATCH];
    for (int i = 0; i < BATCH; i++)
        batch[i] = UdpDatagram{buffers.data() + size_t(i) * FFT2_PACKET_BYTES, FFT2_PACKET_BYTES, 0, 0, {}, 0, {}};
    uint64_t datagrams = 0, calls = 0, waits = 0;
    int64_t written = 0;
    while (!signals_take_request()) {
        int got = udp_take_waiting(s, batch, BATCH, nullptr);
        calls++;
        if (got <= 0) {
            waits++;
            udp_wait(s, 300);
            continue;
        }
        for (int i = 0; i < got; i++) {
            std::copy(batch[i].data + FFT2_OFFSET_SAMPLES, batch[i].data + FFT2_PACKET_BYTES, values.data() + held);
            held += FFT2_SAMPLE_BYTES;
        }
        if (held >= WRITE_BYTES) {
            int64_t at = written % ring_bytes;
            if (at + int64_t(held) > ring_bytes) at = 0;
            scratch_write(file, at, values.data(), held);
            written += int64_t(held);
            held = 0;
        }
        datagrams += uint64_t(got);
        if (got < BATCH) sleep_ms(GATHER_MS);
    }
    scratch_close(file);
    scratch_remove_if_free(argv[3]);
    std::printf("{\"datagrams\":%" PRIu64 ",\"bytes\":%" PRId64 ",\"calls\":%" PRIu64 ",\"waits\":%" PRIu64 "}\n",
                datagrams, written, calls, waits);
    return 0;
}
