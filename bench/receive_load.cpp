// Load test of the receive path. "viewer" runs the viewer's own receiver,
// network thread, history and power rows while the worker side redraws the
// whole picture without pause; "bare" runs a plain wait+recv loop on the same
// socket set-up. Both count what they lost and print one JSON line.
//   receive_load viewer|bare SECONDS [NETADDR_OFFSET BASE_PORT [RECEIVE_BUFFER]]
// RECEIVE_BUFFER (bare only): bytes of receive buffer asked for, as a recorder does
// Run it inside scripts/netns-run, with fft2-sim sending to the same group.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "net/network_thread.h"
#include "net/packet.h"
#include "net/receiver.h"
#include "net/transform_stream.h"
#include "platform/thread.h"
#include "platform/udp.h"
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
#include "waterfall/view.h"

static int run_bare(double seconds, int offset, int base_port, int receive_buffer) {
    thread_raise_priority();  // as the viewer's network thread
    int s = udp_open();
    // The viewer's buffer, or a larger one to compare with the recorder's.
    if (receive_buffer > 0) udp_set_large_receive_buffer(s, receive_buffer);
    else udp_set_receive_buffer(s, 131072);
    if (s < 0 || udp_set_reuse(s) < 0 || udp_bind_any(s, (base_port + 5) % 65536) < 0) {
        std::fprintf(stderr, "receive_load: socket set-up failed\n");
        return 1;
    }
    std::string group = "239.255.0." + std::to_string(offset);
    if (udp_join_group(s, group.c_str()) != 0) {
        std::fprintf(stderr, "receive_load: cannot join %s\n", group.c_str());
        return 1;
    }
    uint8_t packet[FFT2_PACKET_BYTES];
    long datagrams = 0, lost = 0;
    uint16_t expected = 0;
    double start = 0.0;
    for (;;) {
        if (udp_wait(s, 300) <= 0) {
            if (datagrams > 0 && monotonic_seconds() - start > seconds) break;
            continue;
        }
        int n = udp_receive(s, packet, sizeof packet);
        if (n != FFT2_PACKET_BYTES) continue;
        uint16_t block = packet_header(packet).block_number;
        if (datagrams == 0) start = monotonic_seconds();
        else if (block != expected) lost += static_cast<uint16_t>(block - expected);
        expected = static_cast<uint16_t>(block + 1);
        datagrams++;
        if (monotonic_seconds() - start > seconds) break;
    }
    udp_close(s);
    std::printf("{\"mode\":\"bare\",\"datagrams\":%ld,\"lost\":%ld}\n", datagrams, lost);
    return 0;
}

static int run_viewer(double seconds, int offset, int base_port) {
    int32_t values[SETUP_COUNT] = {10, 2, 90, 85, offset, base_port, 30, 500};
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

    bool ready = compute_geometry(screen.screen_height, text_grid.text_height, setup.value[SETUP_MAX_LINES]) &&
                 open_receiver() && check_transform_parameters();
    if (ready) {
        axis.X0 = receiver.centre_frequency.load();
        ready = size_fft2_ring() && scratch_setup(setup.value[SETUP_MAX_SCRFILES], ring.transform_values,
                                                  receiver.float_samples);
    }
    if (ready) {
        init_zoom(screen.screen_width, ring.fft2_size);
        update_frequency_axis();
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
    // The socket buffer overflows once while the set-up runs before the
    // network thread starts; only what is lost after a second of warm-up counts.
    double warm = monotonic_seconds();
    while (monotonic_seconds() - warm < 1.0) {
        intake_transforms();
        redraw_waterfall();
    }
    int32_t lost_at_start = ring.network_errors.load() + ring.overruns.load();
    long redraws = 0;
    double start = monotonic_seconds();
    while (monotonic_seconds() - start < seconds) {
        intake_transforms();
        redraw_waterfall();
        redraws++;
    }
    intake_transforms();
    process.stop_flag.store(1);
    stop_network_thread();
    long transforms = history.next_slot;
    scratch_close_all();
    scratch_remove_all();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    std::printf("{\"mode\":\"viewer\",\"transforms\":%ld,\"datagrams\":%ld,\"network_errors\":%d,"
                "\"overruns\":%d,\"lost_at_start\":%d,\"lost\":%d,\"redraws\":%ld}\n",
                transforms, transforms * ring.transform_values / ring.values_per_packet,
                ring.network_errors.load(), ring.overruns.load(), lost_at_start,
                ring.network_errors.load() + ring.overruns.load() - lost_at_start, redraws);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: receive_load viewer|bare SECONDS [NETADDR_OFFSET BASE_PORT [RECEIVE_BUFFER]]\n");
        return 2;
    }
    double seconds = std::atof(argv[2]);
    int offset = argc > 3 ? std::atoi(argv[3]) : 0;
    int base_port = argc > 4 ? std::atoi(argv[4]) : 50000;
    if (std::strcmp(argv[1], "bare") == 0)
        return run_bare(seconds, offset, base_port, argc > 5 ? std::atoi(argv[5]) : 0);
    return run_viewer(seconds, offset, base_port);
}
