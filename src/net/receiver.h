// Joining the peer's multicast group and learning the transform parameters.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/status.h"

struct PlatformThread;

enum : int32_t { no_socket = -2147483647 - 1 };
// The receive buffer asked for: at least 4 MiB are needed to take the
// start-up and scheduling hiccups without loss.
enum : int32_t { receive_buffer_wanted = 8 << 20 };

// Worker thread, but centre_frequency (network thread).
struct Receiver {
    char multicast_group[20] = "239.255.0.00";
    int32_t receive_socket = no_socket;
    uint8_t sender_address[4] = {};
    std::atomic<double> centre_frequency{0.0}; // MHz, written by the network thread
    double centre_seen = 0.0;                  // worker only
    // Transform parameters, fixed after discovery.
    int32_t channels = 0;
    int32_t float_samples = 0;
    int32_t sample_rate = 0;
    int32_t fft2_log2 = 0;
    int32_t window_parameter = 0;
    int32_t bad_datagrams = 0;                 // during the first wait
    int32_t receive_buffer_bytes = 0;          // granted by the system
    PlatformThread* network_thread = nullptr;
};

extern Receiver& receiver;

// Joins the group and learns the parameters; on failure, why.
Status open_receiver();
// Waits for the next datagram into buffer (1416 bytes); returns with the
// buffer unchanged once stop_flag is set.
void await_packet(uint8_t* buffer);
// Takes the half of the parameters that one datagram carries (even or odd
// block number) and marks that half found.
void take_parameters(const uint8_t* packet, bool* even_found, bool* odd_found);
