// Sending the stream: batches of datagrams, paced or as fast as possible.
#pragma once
#include <cstdint>
#include <vector>

#include "packetizer.h"
#include "platform/udp_send.h"

enum { BATCH = 32, BATCH_SLOTS = BATCH + PACKETIZER_MAX_OUT };

enum Stop { STOP_COUNT, STOP_TIME, STOP_SIGNAL, STOP_ERROR };
extern const char* const stop_names[];

struct Batch {
    std::vector<uint8_t> storage;
    uint8_t* slots[BATCH_SLOTS];
    int lengths[BATCH_SLOTS];
    int count;
};

struct RunLimits {
    int64_t end_position;  // stream position at which to stop, or -1
    double seconds;        // 0: no limit
    double speed;          // multiple of real time (paced loop only)
    double start;          // monotonic seconds at the start
};

void batch_setup(Batch* batch, int slot_bytes);
// Sends the batch, BATCH datagrams per call at most, and empties it.
bool batch_send(UdpSender* sender, Batch* batch, uint64_t* sent);

// One transform per seconds_per_transform / speed: each datagram goes out
// when the transform holding its last value is due.
Stop send_paced(Packetizer* p, UdpSender* sender, const RunLimits& limits, uint64_t* sent);
// No pacing: a second thread makes the datagrams while this one sends.
Stop send_fast(Packetizer* p, UdpSender* sender, const RunLimits& limits, uint64_t* sent);
