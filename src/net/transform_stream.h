// The stream of datagrams reassembled into whole transforms in the fft2 ring.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/status.h"

struct UdpDatagram;

// Datagrams whose values were zero-filled in one transform: every one of
// them whose values fall (wholly or partly) in it, and whether the first
// of them began in the transform before.
struct TransformLoss {
    uint32_t datagrams;
    uint32_t continued;
};

// Sizes: worker, before the network thread starts. Values, write position
// and counts: network thread (the worker shows the counts). Read position:
// worker.
struct Fft2Ring {
    float overlap = 0.0f;
    int32_t fft2_size = 0;           // N
    int32_t transform_values = 0;    // V = 2 * channels * N
    float seconds_per_transform = 0.0f;
    int32_t fft2_ring_size = 0;      // values, a power of two
    int32_t fft2_ring_mask = 0;
    int32_t max_fft2n = 0;
    int32_t values_per_packet = 0;   // P: 348 or 696
    int32_t float_samples = 0;
    float* fft2_float = nullptr;     // one of the two, ring then replay_transform
    int16_t* fft2_int16 = nullptr;
    std::atomic<int32_t> fft2_write_position{0};  // network thread; release after the values
    std::atomic<int32_t> fft2_read_position{0};   // worker
    std::atomic<int32_t> network_errors{0};
    std::atomic<int32_t> overruns{0};             // transforms dropped on a full ring
    // Set before the network thread starts: how long a transform completed
    // on a full ring waits for the worker to free a slot before it is dropped.
    int32_t full_ring_wait_ms = 0;
    // max_fft2n entries, one per slot (position / V), written by the stream
    // before it publishes the slot; only tools that report losses attach it.
    TransformLoss* transform_loss = nullptr;
    // max_fft2n entries, one per slot: the UTC time (ns) at which the
    // datagram that completed the slot's transform arrived, written by the
    // stream before it publishes the slot. Allocated with the ring.
    int64_t* arrival_ns = nullptr;
    // Network thread: the UTC time (ns) of the latest datagram of any kind;
    // the worker reads it to tell a stopped stream.
    std::atomic<int64_t> last_datagram_ns{0};
};

extern Fft2Ring& ring;

// Reassembly state: network thread only.
struct StreamState {
    int32_t fill_offset = 0;
    uint16_t expected_block = 0;
    bool started = false;
    bool skipping = false;   // datagrams did not fit; their error is counted
    TransformLoss loss{0, 0}; // of the transform being filled
    double wait_again_at = 0.0; // a full ring drops at once until then (after a loss)
    int64_t arrival_ns = 0;     // UTC of the datagram being taken, set by the caller
};

// Checks the discovered parameters; a failure names a value the viewer
// cannot work with.
Status check_transform_parameters();
// Derives the transform quantities and the ring's size from the parameters.
void derive_fft2_sizes();
// Bytes the ring of the derived size takes, and its arrival times.
uint64_t fft2_ring_bytes();
uint64_t arrival_times_bytes();
// Derives the transform quantities and allocates the ring, or "Out of memory".
Status size_fft2_ring();
void free_fft2_ring();
// x becomes the smallest power of two not below it; returns the exponent.
int32_t round_up_power_of_two(int32_t& x);
// Takes one datagram (1416 bytes) into the ring; a transform it completes
// carries state.arrival_ns as its arrival time.
void stream_take_packet(StreamState& state, const uint8_t* packet);
// Network thread: count datagrams received into batch[i].data (1416 bytes
// each), taken one by one in order as a single receive and the stream take
// each: a short one keeps the bytes of the datagram before it beyond its
// length, as the one buffer of a single receive would (a length of -1, a
// receive that failed, keeps all of them), and each is counted and takes
// its centre frequency before it goes to the stream. previous holds the
// datagram before the first, and gets the last.
void take_datagrams(StreamState& state, UdpDatagram* batch, int count, uint8_t* previous);
// Network thread: counts; it never draws.
void count_network_error();
// Body of the network thread; returns once stop_flag is set.
void receive_transforms();
// Address of the transform starting at value position (ring or replay buffer).
const void* transform_at(int32_t position);
void* replay_transform();
