// Cutting the continuous stream of transform values into datagrams, and the
// faults injected on the way.
#pragma once
#include <cstdint>
#include <vector>

#include "content.h"
#include "options.h"
#include "replay_source.h"

enum {
    MARK_HOSTILE = 1,
    MARK_SHORT = 2,
    MARK_LONG = 4,
    MARK_OFFSET_JUMP = 8,
    PACKETIZER_MAX_OUT = 4  // datagrams one step can give: itself, its copy, a held pair
};

struct FaultState {
    const FaultPlan* plan;
    size_t cursor;  // first schedule range not yet passed
    uint64_t random;
};

struct Packetizer {
    const SimOptions* options;
    Content* content;
    const ReplaySource* replay;  // recorded datagrams in place of content, or nullptr
    // In a replay: where the reading stands, and the next datagram to send.
    std::vector<CaptureCursor> replay_files;
    size_t replay_file;
    RecordedDatagram replay_next;
    bool replay_have;
    int values_per_datagram;  // 348 float32 or 696 int16
    int value_bytes;
    int slot_bytes;  // room for the longest datagram

    int64_t position;   // stream position of the next datagram's first value;
                        // in a replay the index of the next recorded datagram
    uint64_t made;      // datagrams made so far
    uint16_t block;     // block number of the next datagram
    uint64_t made_transform;  // transform in content's buffer
    bool have_transform;
    size_t retunes_reached;

    FaultState faults[FAULT_KINDS];
    std::vector<FaultState> jumps;
    uint64_t fault_counts[FAULT_KINDS];

    // A datagram held back by a reorder, sent after the next one.
    std::vector<uint8_t> held;
    int held_length;
    bool held_twice;
    bool holding;
};

void packetizer_setup(Packetizer* p, const SimOptions* options, Content* content,
                      const ReplaySource* replay = nullptr);
// The stream position (in values) of the next datagram's first value.
inline int64_t packetizer_position(const Packetizer* p) { return p->position; }
// Stream seconds at which the next datagram is due: when the transform holding
// its last value is, or in a replay its recorded time after the first one's.
double packetizer_due(const Packetizer* p);
// Makes the next datagram and applies its faults. Writes 0..PACKETIZER_MAX_OUT
// datagrams to send, in order, into slots (each slot_bytes long); returns how many.
int packetizer_next(Packetizer* p, uint8_t* const* slots, int* lengths);
// At the end: a datagram still held back, if any (0 or 1, or 2 with its copy).
int packetizer_flush(Packetizer* p, uint8_t* const* slots, int* lengths);
