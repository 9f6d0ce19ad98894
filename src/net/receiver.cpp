// Joining the peer's multicast group, waiting for its stream and learning
// the transform parameters from the first datagrams.
#include "net/receiver.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "net/packet.h"
#include "net/transform_stream.h"
#include "platform/udp.h"
#include "platform/udp_batch.h"
#include "base/latency_probe.h"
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
        receiver.sample_rate_held = p.param_float;
        *even_found = true;
    } else {
        receiver.fft2_log2 = p.param_byte;
        receiver.window_parameter = truncate_to_int32(p.param_float);
        receiver.window_held = p.param_float;
        *odd_found = true;
    }
}

void take_datagram(const uint8_t* buffer, int length) {
    if (length != FFT2_PACKET_BYTES) {
        // The length before the count: a reader that sees the count sees it.
        receiver.last_wrong_length.store(length, std::memory_order_relaxed);
        receiver.wrong_size_datagrams.fetch_add(1, std::memory_order_release);
    }
    double centre;
    std::memcpy(&centre, buffer + FFT2_OFFSET_CENTRE, sizeof centre);
    // A NaN never compares unequal: it never replaces the centre.
    if (std::isnan(centre)) return;
    // No axis can be laid out at an infinite centre: the peer's frequency
    // stays the last finite one, and the datagram counts as an error.
    if (std::isinf(centre)) {
        count_network_error();
        return;
    }
    if (centre != receiver.centre_frequency.load(std::memory_order_relaxed))
        receiver.centre_frequency.store(centre, std::memory_order_relaxed);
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
    take_datagram(buffer, udp_receive(receiver.receive_socket, buffer, FFT2_PACKET_BYTES));
}

Status create_receive_socket() {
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
    // The probe measures from the kernel's arrival time of each datagram.
    if (latency.on) udp_enable_arrival_info(socket);
    receiver.port = static_cast<int32_t>((static_cast<uint32_t>(setup.value[SETUP_BASE_PORT]) + 5u) & 0xffffu);
    return status_ok();
}

Status join_multicast_group() {
    if (udp_bind_any(receiver.receive_socket, receiver.port) < 0) {
        return status_failed("Failed bind");
    }
    if (udp_join_group(receiver.receive_socket, receiver.multicast_group) != 0) {
        return status_failed("socket(...) failed with code %d", udp_last_error());
    }
    receiver.bad_datagrams = 0;
    // A key already queued ends the wait at once.
    poll_key();
    return status_ok();
}

int wait_first_datagram(uint8_t* packet) {
    while (keys.current_key == 0) {
        if (stopping()) return FIRST_WAIT_ENDED;
        // Waiting on the socket rather than sleeping: the first datagram is
        // taken at once, before the stream behind it fills the buffer.
        if (udp_wait(receiver.receive_socket, 130) <= 0) {
            poll_key();
            continue;
        }
        std::memset(receiver.sender_address, 0, sizeof receiver.sender_address);
        int length = udp_receive_from(receiver.receive_socket, packet, FFT2_PACKET_BYTES + 1,
                                      receiver.sender_address);
        yield_cpu();
        if (length == FFT2_PACKET_BYTES) return FIRST_DATAGRAM;
        receiver.bad_datagrams++;
        receiver.last_bad_length = length;
        return FIRST_WRONG_SIZE;
    }
    keys.current_key = 0;
    return FIRST_WAIT_KEY;
}

Status learn_parameters(uint8_t* packet) {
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
    receiver.centre_seen = receiver.centre_frequency.load(std::memory_order_relaxed);
    return status_ok();
}
