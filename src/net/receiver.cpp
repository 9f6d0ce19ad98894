// Joining the peer's multicast group, waiting for its stream and learning
// the transform parameters from the first datagrams.
#include "net/receiver.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "net/packet.h"
#include "net/transform_stream.h"
#include "platform/udp.h"
#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "base/key_queue.h"
#include "base/process.h"
#include "base/setup.h"

// Truncation toward zero; NaN and values outside the 32-bit range give the
// smallest value, as the x86 conversion does, so that the checks reject them.
static int32_t truncate_to_int32(float f) {
    if (!(f > -2147483904.0f && f < 2147483648.0f)) return -2147483647 - 1;
    return static_cast<int32_t>(f);
}

void take_parameters(const uint8_t* packet, bool* even_found, bool* odd_found) {
    Fft2Packet p = packet_header(packet);
    if ((p.block_number & 1) == 0) {
        int32_t code = p.param_byte;
        if (code < 0) {
            receiver.channels = -code;
            receiver.float_samples = 1;
        } else {
            receiver.channels = code;
            receiver.float_samples = 0;
        }
        receiver.sample_rate = truncate_to_int32(p.param_float);
        *even_found = true;
    } else {
        receiver.fft2_log2 = p.param_byte;
        receiver.window_parameter = truncate_to_int32(p.param_float);
        *odd_found = true;
    }
}

void await_packet(uint8_t* buffer) {
    if (stopping()) return;
    for (;;) {
        int n = udp_wait(receiver.receive_socket, 300);
        if (n > 0) break;
        if (stopping()) return;
        // A failing select returns at once: do not spin at high priority.
        if (n < 0) sleep_us(1000);
    }
    int length = udp_receive(receiver.receive_socket, buffer, FFT2_PACKET_BYTES);
    if (length != FFT2_PACKET_BYTES) {
        char line[80];
        std::snprintf(line, sizeof line, "NET RX ERROR. Received %d  Expected %d", length,
                      static_cast<int>(FFT2_PACKET_BYTES));
        // A shorter number must not leave digits of the last one behind.
        clear_text_lines(10, 10);
        write_text(0, 10, line);
        write_text(0, 11, "Incompatible Qurlan version?");
    }
    double centre;
    std::memcpy(&centre, buffer + FFT2_OFFSET_CENTRE, sizeof centre);
    // No axis can be laid out at an infinite or NaN centre: the peer's
    // frequency stays the last finite one.
    if (!std::isfinite(centre)) {
        count_network_error();
        return;
    }
    if (centre != receiver.centre_frequency.load(std::memory_order_relaxed))
        receiver.centre_frequency.store(centre, std::memory_order_relaxed);
}

// Waits for the first datagram of the right size. 1 when it is in packet,
// 0 on stop_flag, -1 when a key ended the wait.
static int wait_first_datagram(uint8_t* packet) {
    receiver.bad_datagrams = 0;
    poll_key();
    while (keys.current_key == 0) {
        if (stopping()) return 0;
        // Waiting on the socket rather than sleeping: the first datagram is
        // taken at once, before the stream behind it fills the buffer.
        if (udp_wait(receiver.receive_socket, 130) <= 0) {
            poll_key();
            continue;
        }
        std::memset(receiver.sender_address, 0, sizeof receiver.sender_address);
        int length = udp_receive_from(receiver.receive_socket, packet, FFT2_PACKET_BYTES + 1,
                                      receiver.sender_address);
        bool good = length == FFT2_PACKET_BYTES;
        if (!good) {
            receiver.bad_datagrams++;
            char line[96];
            std::snprintf(line, sizeof line, "NET RX ERROR %d    received %d expected %d",
                          receiver.bad_datagrams, length, static_cast<int>(FFT2_PACKET_BYTES));
            // A shorter number must not leave digits of the last one behind.
            clear_text_lines(4, 4);
            write_text(1, 4, line);
        }
        yield_cpu();
        refresh_screen();
        if (good) return 1;
    }
    return -1;
}

Status open_receiver() {
    char line[96];
    uint32_t offset = static_cast<uint32_t>(setup.value[SETUP_NETADDR_OFFSET]);
    if (offset > 15) {
        return status_failed("Network addr out of range");
    }
    std::snprintf(receiver.multicast_group, sizeof receiver.multicast_group, "239.255.0.%u",
                  offset);
    // Socket use needs no start-up here.
    int socket = udp_open();
    if (socket < 0) {
        return status_failed("Failed to create socket");
    }
    receiver.receive_socket = socket;
    // The network thread starts only once the parameters are known, and the
    // worker may be held up by a redraw: a buffer of several megabytes takes
    // the stream through both. Where even the default cannot be set, the old
    // small buffer as before.
    receiver.receive_buffer_bytes = udp_set_large_receive_buffer(socket, receive_buffer_wanted);
    if (receiver.receive_buffer_bytes < 0) {
        udp_set_receive_buffer(socket, 131072);
        receiver.receive_buffer_bytes = 131072;
    }
    if (udp_set_reuse(socket) < 0) {
        return status_failed("Failed setsockopt reuse");
    }
    write_text(0, 1, "Listening to network for FFT2 input");
    int port = static_cast<int>((static_cast<uint32_t>(setup.value[SETUP_BASE_PORT]) + 5u) & 0xffffu);
    std::snprintf(line, sizeof line, "Group [%s]  port [%d] ", receiver.multicast_group, port);
    write_text(0, 2, line);
    yield_cpu();
    refresh_screen();
    if (udp_bind_any(socket, port) < 0) {
        return status_failed("Failed bind");
    }
    if (udp_join_group(socket, receiver.multicast_group) != 0) {
        return status_failed("socket(...) failed with code %d", udp_last_error());
    }

    alignas(8) uint8_t packet[FFT2_PACKET_BYTES + 1];
    int waited = wait_first_datagram(packet);
    if (waited == 0) return status_stopped();
    if (waited < 0) {
        keys.current_key = 0;
        return status_failed("Wait interrupted from keyboard");
    }

    // Each datagram carries one half of the parameters, by the parity of
    // its block number; look at no more than four.
    bool even_found = false, odd_found = false;
    int examined = 0;
    while (!even_found || !odd_found) {
        if (++examined > 4) {
            return status_failed("Failed to get FFT2 parameters");
        }
        take_parameters(packet, &even_found, &odd_found);
        await_packet(packet);
        if (stopping()) return status_stopped();
    }

    // await_packet kept the last finite centre of those datagrams.
    double centre = receiver.centre_frequency.load(std::memory_order_relaxed);
    receiver.centre_seen = centre;

    const uint8_t* a = receiver.sender_address;
    std::snprintf(line, sizeof line, "received FFT2 data from  %d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    clear_screen();
    write_text(0, 0, line);
    refresh_screen();
    return status_ok();
}
