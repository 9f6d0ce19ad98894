// A sender for the loss benchmark, as fast as a sender here can be: the
// datagrams are built once (only the block number and the offset of each
// are written as it goes), sent with sendmmsg in batches, paced by the
// clock to a rate, by several threads in turn. The threads take the batches
// in order through one ticket, each sending its batch while the next one
// readies its own, so that the stream stays in order on the socket.
//   blast OFFSET BASE_PORT RATE SECONDS [THREADS]
// RATE datagrams a second (0: as fast as it goes). The stream: two channels
// of floats, N = 2048, 96 kHz, window 2, as bench/receive_rate uses.
// Prints one JSON line: datagrams sent, seconds, the rate reached.
// Run it inside scripts/netns-run.
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/packet.h"
#include "platform/thread.h"
#include "platform/udp_send.h"

namespace {

enum { BATCH = UDP_SEND_MAX_BATCH, PREBUILT = 4096, CHANNELS = 2, LOG2N = 11, SAMPLE_RATE = 96000 };
constexpr int32_t V = 2 * CHANNELS * (1 << LOG2N);

struct Blast {
    std::vector<std::vector<uint8_t>> datagrams;   // PREBUILT of them, headers written per send
    double rate = 0, seconds = 0, start = 0;
    std::atomic<uint64_t> ticket{0};     // the next batch to be taken
    std::atomic<uint64_t> done{0};       // batches sent, in order
    bool ordered = true;
    std::atomic<uint64_t> sent{0};
    std::atomic<bool> stop{false};
    std::string group;
    int port = 0;
    bool failed = false;
};

Blast* blast;  // thread_start passes no argument

void write_header(uint8_t* d, uint64_t k) {
    uint16_t block = uint16_t(k);
    int32_t offset = int32_t((k * FFT2_FLOAT_VALUES) % V);
    // The parameters the viewer learns, by the parity of the block number.
    float param = (block & 1) ? 2.0f : float(SAMPLE_RATE);
    int8_t code = (block & 1) ? int8_t(LOG2N) : int8_t(-CHANNELS);
    std::memcpy(d + FFT2_OFFSET_PARAM_FLOAT, &param, 4);
    std::memcpy(d + FFT2_OFFSET_TRANSFORM_OFFSET, &offset, 4);
    std::memcpy(d + FFT2_OFFSET_BLOCK_NUMBER, &block, 2);
    std::memcpy(d + FFT2_OFFSET_PARAM_BYTE, &code, 1);
}

void sender() {
    Blast* b = blast;
    UdpSender* socket = nullptr;
    if (udp_sender_open(&socket, b->group.c_str(), b->port, 0, true, nullptr) != UDP_SEND_OK) {
        b->failed = true;
        b->stop.store(true);
        return;
    }
    const uint8_t* slots[BATCH];
    int lengths[BATCH];
    for (int& l : lengths) l = FFT2_PACKET_BYTES;
    while (!b->stop.load(std::memory_order_relaxed)) {
        uint64_t n = b->ticket.load(std::memory_order_acquire);
        // The batch after the one being sent: ready it, then wait for the turn.
        uint64_t first = n * BATCH;
        double due = b->rate > 0 ? b->start + double(first) / b->rate : 0;
        if (b->seconds > 0 && monotonic_seconds() - b->start >= b->seconds) break;
        if (due > 0) {
            double now = monotonic_seconds();
            if (due - now > 0.002) sleep_ms(1);
            if (due > monotonic_seconds()) continue;
        }
        // Take the ticket: this thread sends batch n, the others wait for n + 1.
        if (!b->ticket.compare_exchange_strong(n, n + 1, std::memory_order_acq_rel)) continue;
        for (int i = 0; i < BATCH; i++) {
            uint8_t* d = b->datagrams[(first + i) % PREBUILT].data();
            write_header(d, first + i);
            slots[i] = d;
        }
        // In order: batch n goes once batch n - 1 has gone.
        while (b->ordered && b->done.load(std::memory_order_acquire) != n) {
        }
        if (udp_send_batch(socket, slots, lengths, BATCH) < 0) {
            b->failed = true;
            b->stop.store(true);
            b->done.store(n + 1, std::memory_order_release);
            break;
        }
        b->done.store(n + 1, std::memory_order_release);
        b->sent.fetch_add(BATCH, std::memory_order_relaxed);
    }
    udp_sender_close(socket);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: blast OFFSET BASE_PORT RATE SECONDS [THREADS]\n");
        return 2;
    }
    Blast* b = new Blast;
    blast = b;
    b->group = std::atoi(argv[1]) < 0 ? "127.0.0.1" : "239.255.0." + std::to_string(std::atoi(argv[1]));
    b->port = (std::atoi(argv[2]) + 5) % 65536;
    b->rate = std::atof(argv[3]);
    b->seconds = std::atof(argv[4]);
    int threads = argc > 5 ? std::atoi(argv[5]) : 3;
    b->ordered = !(argc > 6 && std::strcmp(argv[6], "unordered") == 0);
    std::mt19937 random(11);
    std::exponential_distribution<float> noise(1.0f);
    b->datagrams.resize(PREBUILT);
    for (auto& d : b->datagrams) {
        d.assign(FFT2_PACKET_BYTES, 0);
        double centre = 14.07;
        std::memcpy(d.data(), &centre, 8);
        for (int i = 0; i < FFT2_FLOAT_VALUES; i++) {
            float v = noise(random) * 300.0f;
            std::memcpy(d.data() + FFT2_OFFSET_SAMPLES + 4 * i, &v, 4);
        }
    }
    std::vector<PlatformThread*> running;
    b->start = monotonic_seconds();
    for (int t = 0; t < threads; t++)
        if (PlatformThread* p = thread_start(sender)) running.push_back(p);
    for (PlatformThread* p : running) thread_join(p);
    double seconds = monotonic_seconds() - b->start;
    if (b->failed) std::fprintf(stderr, "blast: sending failed\n");
    uint64_t sent = b->sent.load();
    std::printf("{\"datagrams\":%" PRIu64 ",\"transforms\":%" PRIu64 ",\"seconds\":%.3f,\"rate\":%.0f}\n", sent,
                sent * FFT2_FLOAT_VALUES / V, seconds, double(sent) / seconds);
    return b->failed ? 1 : 0;
}
