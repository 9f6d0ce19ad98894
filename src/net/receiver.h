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

// Worker thread, but centre_frequency and the wrong-size count and length
// (the network thread once it runs).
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
    // The header's own values of the two, for a message when they lie
    // outside the 32-bit range (NaN, infinity, 1e30).
    float sample_rate_held = 0, window_held = 0;
    int32_t port = 0;                          // the group's, from "Base port"
    int32_t bad_datagrams = 0;                 // during the first wait
    int32_t last_bad_length = 0;               // of the last of them
    // Datagrams of the wrong size taken by await_packet, and the length of
    // the last one (stored before the count is raised).
    std::atomic<int32_t> wrong_size_datagrams{0};
    std::atomic<int32_t> last_wrong_length{0};
    int32_t receive_buffer_bytes = 0;          // granted by the system
    PlatformThread* network_thread = nullptr;
};

extern Receiver& receiver;

// The steps of opening the receiver, in this order; each fails with the
// reason, or (FIRST_WAIT_ENDED) on stop_flag. None of them draws: the
// worker's set-up shows each step.
// The group from "Netaddr offset", the socket, its buffer and reuse, the port.
Status create_receive_socket();
// Binds the port and joins the group; the count of bad datagrams starts at 0
// and a key already queued is taken.
Status join_multicast_group();
enum FirstWait { FIRST_WAIT_ENDED, FIRST_DATAGRAM, FIRST_WRONG_SIZE, FIRST_WAIT_KEY };
// Waits for the first datagram into packet (1417 bytes): FIRST_DATAGRAM when
// one of 1416 bytes came, FIRST_WRONG_SIZE after counting one of another
// size (bad_datagrams, last_bad_length; call again to wait on), and
// FIRST_WAIT_ENDED on stop_flag, FIRST_WAIT_KEY when a key ended the wait.
int wait_first_datagram(uint8_t* packet);
// From the first datagram in packet and up to three more: the parameters,
// and centre_seen.
Status learn_parameters(uint8_t* packet);
// Waits for the next datagram into buffer (1416 bytes); returns with the
// buffer unchanged once stop_flag is set.
void await_packet(uint8_t* buffer);
// What await_packet does with a datagram of length bytes in buffer: counts
// one of the wrong size, and takes its centre frequency (a NaN never; an
// infinite one counts as a network error instead).
void take_datagram(const uint8_t* buffer, int length);
// Takes the half of the parameters that one datagram carries (even or odd
// block number) and marks that half found.
void take_parameters(const uint8_t* packet, bool* even_found, bool* odd_found);
