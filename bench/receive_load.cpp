// Load test of the receive path. "viewer" runs the viewer's own receiver,
// network thread, history and power rows, and the worker's main loop drawing
// every line live; "bare" runs a bare loop on a socket with the same
// receive buffer, taking datagrams in batches as the network thread does. Both run from the first datagram until the stream has
// been quiet for half a second, and print one JSON line with what they took
// in and the kernel's drop count for their socket; the viewer also tells
// its longest pass and sleep, the most transforms it found waiting in the
// ring, and how long its set-up held the socket unread after the first
// datagram.
//   receive_load viewer|bare [NETADDR_OFFSET BASE_PORT]
// Run it inside scripts/netns-run, with fft2-sim sending to the same group.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "net/network_thread.h"
#include "net/packet.h"
#include "net/receiver.h"
#include "net/transform_stream.h"
#include "platform/thread.h"
#include "platform/udp.h"
#include "platform/udp_batch.h"
#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "base/process.h"
#include "base/setup.h"
#include "store/history.h"
#include "store/power_rows.h"
#include "waterfall/axis.h"
#include "waterfall/boxes.h"
#include "waterfall/colours.h"
#include "waterfall/intake.h"
#include "waterfall/lines.h"
#include "waterfall/receiver_setup.h"
#include "waterfall/view.h"

// Datagrams the kernel dropped on the UDP socket bound to port, from
// /proc/net/udp (its last column); -1 when it is not found.
static long kernel_drops(int port) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);
    char local[16];
    std::snprintf(local, sizeof local, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, word;
        fields >> slot >> address;
        if (address.size() < 5 || address.substr(address.size() - 5) != local) continue;
        while (fields >> word) {}
        return std::atol(word.c_str());
    }
    return -1;
}

static int run_bare(int offset, int base_port) {
    thread_raise_priority();  // as the viewer's network thread
    int port = (base_port + 5) % 65536;
    int s = udp_open();
    int granted = udp_set_large_receive_buffer(s, receive_buffer_wanted);
    if (s < 0 || udp_set_reuse(s) < 0 || udp_bind_any(s, port) < 0) {
        std::fprintf(stderr, "receive_load: socket set-up failed\n");
        return 1;
    }
    std::string group = "239.255.0." + std::to_string(offset);
    if (udp_join_group(s, group.c_str()) != 0) {
        std::fprintf(stderr, "receive_load: cannot join %s\n", group.c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // As the viewer's network thread takes them: every waiting one in one
    // call, the next ones left to gather while they are few.
    enum { BATCH = 128 };
    static uint8_t packets[BATCH][FFT2_PACKET_BYTES];
    UdpDatagram batch[BATCH];
    for (int i = 0; i < BATCH; i++) batch[i] = UdpDatagram{packets[i], FFT2_PACKET_BYTES, 0, 0, {}, 0, {}};
    long datagrams = 0;
    for (;;) {
        int got = udp_take_waiting(s, batch, BATCH, nullptr);
        if (got <= 0) {
            if (udp_wait(s, datagrams ? 500 : 30000) <= 0) break;
            continue;
        }
        for (int i = 0; i < got; i++) datagrams += batch[i].length == FFT2_PACKET_BYTES;
        if (got < BATCH) sleep_ms(2);
    }
    long drops = kernel_drops(port);
    udp_close(s);
    std::printf("{\"mode\":\"bare\",\"datagrams\":%ld,\"kernel_drops\":%ld,\"buffer\":%d}\n",
                datagrams, drops, granted);
    return 0;
}

static int run_viewer(int offset, int base_port) {
    int32_t values[SETUP_COUNT] = {10, 2, 90, 85, offset, base_port, 32, 500};
    std::memcpy(setup.value, values, sizeof values);
    static std::vector<uint8_t> frame(static_cast<size_t>(1728) * 919);
    screen_attach(frame.data(), 1728, 918);
    init_font(2);
    process.closing_semaphore = semaphore_create(0, 1024);
    process.key_semaphore = semaphore_create(0, 1024);

    std::mt19937 random{std::random_device{}()};
    auto folder = std::filesystem::temp_directory_path() / ("dulmo-load-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);

    std::printf("ready\n");
    std::fflush(stdout);
    bool ready = compute_geometry(screen.screen_height, text_grid.text_height, setup.value[SETUP_MAX_LINES]) &&
                 open_receiver() && check_transform_parameters();
    double first_datagram = monotonic_seconds();
    if (ready) {
        axis.X0 = receiver.centre_frequency.load();
        ready = size_fft2_ring() && scratch_setup(setup.value[SETUP_MAX_SCRFILES], ring.transform_values,
                                                  receiver.float_samples);
    }
    if (ready) {
        axis.bin_width = static_cast<double>(receiver.sample_rate) / ring.fft2_size;
        init_zoom(screen.screen_width, ring.fft2_size);
        update_frequency_axis();
        view.average_length = 2;
        view.live = 1;
        colours.colour_ref = 1.30103f + (receiver.float_samples ? 4.5f : 0.0f);
        view.waterfall_row = view.waterfall_bottom - 1;
        ready = allocate_power_rows(2 * view.waterfall_lines + 1, ring.fft2_size, receiver.channels,
                                    receiver.float_samples);
    }
    if (!ready) {
        std::fprintf(stderr, "receive_load: set-up failed: %s\n", process.message_buffer);
        return 1;
    }
    layout_boxes();
    redraw_waterfall();
    start_network_thread();
    double setup_ms = (monotonic_seconds() - first_datagram) * 1000;
    // The worker's main loop, every line drawn live, until the stream has
    // been quiet for half a second.
    long transforms = 0;
    double last = monotonic_seconds(), longest_pass = 0.0, longest_sleep = 0.0;
    int32_t most_waiting = 0;   // transforms in the ring at the start of a pass
    for (;;) {
        double sleep_start = monotonic_seconds();
        sleep_us(1000);
        longest_sleep = std::max(longest_sleep, monotonic_seconds() - sleep_start);
        int32_t before = history.next_slot;
        int32_t waiting = ((ring.fft2_write_position.load() - ring.fft2_read_position.load()) & ring.fft2_ring_mask) /
                          ring.transform_values;
        most_waiting = std::max(most_waiting, waiting);
        double pass_start = monotonic_seconds();
        intake_transforms();
        longest_pass = std::max(longest_pass, monotonic_seconds() - pass_start);
        int32_t taken = (history.next_slot - before) & history.slot_mask;
        transforms += taken;
        if (taken) last = monotonic_seconds();
        else if (monotonic_seconds() - last > 0.5) break;
    }
    long drops = kernel_drops((base_port + 5) % 65536);
    process.stop_flag.store(1);
    stop_network_thread();
    scratch_close_all();
    scratch_remove_all();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    std::printf("{\"mode\":\"viewer\",\"transforms\":%ld,\"network_errors\":%d,\"overruns\":%d,"
                "\"kernel_drops\":%ld,\"buffer\":%d,\"longest_pass_ms\":%.1f,\"longest_sleep_ms\":%.1f,"
                "\"most_waiting\":%d,\"ring_transforms\":%d,\"setup_ms\":%.1f}\n",
                transforms, ring.network_errors.load(), ring.overruns.load(), drops,
                receiver.receive_buffer_bytes, longest_pass * 1000, longest_sleep * 1000, most_waiting,
                ring.max_fft2n, setup_ms);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: receive_load viewer|bare [NETADDR_OFFSET BASE_PORT]\n");
        return 2;
    }
    int offset = argc > 2 ? std::atoi(argv[2]) : 0;
    int base_port = argc > 3 ? std::atoi(argv[3]) : 50000;
    if (std::strcmp(argv[1], "bare") == 0) return run_bare(offset, base_port);
    return run_viewer(offset, base_port);
}
