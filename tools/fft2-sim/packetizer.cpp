// The stream of transform values cut into datagrams without regard to where
// a transform ends, with their headers and the faults asked for.
#include "packetizer.h"

#include <algorithm>
#include <cstring>

#include "net/packet.h"
#include "random.h"

// Turns generated transforms or recorded datagrams into the datagrams a send loop puts out,
// damaged on request. After packetizer_setup, the loop asks packetizer_due when the next one is
// wanted, takes it with packetizer_next, and at the end calls packetizer_flush for one still held
// back. The position in the value stream decides header and content, while the count of datagrams
// made drives the fault schedules. Each fault kind and each jump draws from its own random stream
// derived from the seed, so a run can be repeated.
enum { STREAM_FAULTS = 100, STREAM_JUMPS = 200 };

// Keeps a pointer to the plan, not a copy, so the options must stay in place while the packetizer
// is used.
static void fault_setup(FaultState* state, const FaultPlan* plan, uint64_t stream) {
    state->plan = plan;
    state->cursor = 0;
    state->random = stream;
}

// Whether the fault fires on datagram n (n only grows). A kind with a rate
// draws once per datagram, hit or not, so its choices depend on n alone.
static bool fault_hits(FaultState* state, uint64_t n) {
    const std::vector<DatagramRange>& schedule = state->plan->schedule;
    while (state->cursor < schedule.size() && schedule[state->cursor].last < n) state->cursor++;
    // With ranges 3..5 and 9..9, n = 6 has moved the cursor to the second range, and 9 <= 6 fails,
    // so there is no hit.
    bool hit = state->cursor < schedule.size() && schedule[state->cursor].first <= n;
    // The draw is made even when the schedule has already hit, which keeps the generator in step.
    if (state->plan->rate > 0 && next_uniform(&state->random) < state->plan->rate) hit = true;
    return hit;
}

// The next recorded datagram, across the files.
static void replay_advance(Packetizer* p) {
    CaptureScan ignored;  // counted when the files were loaded
    p->replay_have = false;
    // A file that yields nothing more is passed over, empty ones too; replay_have still false
    // afterwards means the recording is used up.
    while (p->replay_file < p->replay_files.size() && !p->replay_have) {
        p->replay_have = capture_cursor_next(&p->replay_files[p->replay_file], &p->replay_next, &ignored);
        if (!p->replay_have) p->replay_file++;
    }
}

void packetizer_setup(Packetizer* p, const SimOptions* o, Content* content,
                      const ReplaySource* replay) {
    p->options = o;
    p->content = content;
    p->replay = replay;
    p->replay_files.clear();
    p->replay_file = 0;
    p->replay_have = false;
    if (replay) {
        // Reading moves these copied cursors and leaves the source as it was.
        p->replay_files = replay->cursors;
        replay_advance(p);
    }
    p->values_per_datagram = o->int16 ? FFT2_INT16_VALUES : FFT2_FLOAT_VALUES;
    p->value_bytes = o->int16 ? 2 : 4;
    // Large enough for the longest datagram any fault can make, so padding and copies between
    // slots and the held buffer fit.
    p->slot_bytes = std::max(1472, std::max(o->long_bytes, static_cast<int>(FFT2_PACKET_BYTES)));
    p->position = 0;
    p->made = 0;
    p->block = static_cast<uint16_t>(o->start_block);
    p->made_transform = 0;
    p->have_transform = false;
    p->retunes_reached = 0;
    for (int kind = 0; kind < FAULT_KINDS; kind++) {
        fault_setup(&p->faults[kind], &o->faults[kind], random_stream(o->seed, STREAM_FAULTS + kind));
        p->fault_counts[kind] = 0;
    }
    p->jumps.resize(o->jumps.size());
    for (size_t i = 0; i < o->jumps.size(); i++)
        fault_setup(&p->jumps[i], &o->jumps[i].when, random_stream(o->seed, STREAM_JUMPS + i));
    p->held.assign(p->slot_bytes, 0);
    p->held_length = 0;
    p->held_twice = false;
    p->holding = false;
}

// Seconds from the start of the stream, before any speed factor. A datagram is due when the
// transform holding its last value starts: with 1000 values per transform and 300 per datagram,
// position 900 ends at value 1199, so it waits for transform 1.
double packetizer_due(const Packetizer* p) {
    if (p->replay) {
        if (!p->replay_have) return 0;
        return double(p->replay_next.time_ns - p->replay->first_ns) * 1e-9;
    }
    int64_t last = p->position + p->values_per_datagram - 1;
    return static_cast<double>(last / p->content->values) * p->content->seconds_per_transform;
}

// Centre frequency in effect for transform t.
static double centre_at(Packetizer* p, uint64_t t) {
    const std::vector<Retune>& retunes = p->options->retunes;
    double time = static_cast<double>(t) * p->content->seconds_per_transform;
    double centre = p->options->centre_mhz;
    // Counted afresh on each call, so a jump backwards gets the earlier centre again;
    // retunes_reached only rises, so no retune is counted twice.
    size_t reached = 0;
    while (reached < retunes.size() && retunes[reached].seconds <= time) centre = retunes[reached++].mhz;
    if (reached > p->retunes_reached) {
        p->fault_counts[FAULT_RETUNE] += reached - p->retunes_reached;
        p->retunes_reached = reached;
    }
    return centre;
}

// memcpy works at any alignment and writes the host's byte order.
static void put32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

// Header and values of the datagram at the current position.
static void build_datagram(Packetizer* p, uint8_t* out) {
    const SimOptions* o = p->options;
    const int64_t v = p->content->values;
    uint64_t first_transform = static_cast<uint64_t>(p->position / v);
    double centre = centre_at(p, first_transform);
    bool even = (p->block & 1) == 0;

    // Bytes 8..11, which receivers do not read, carry the number of the
    // transform the first value belongs to; byte 23 the fault marks.
    std::memcpy(out + FFT2_OFFSET_CENTRE, &centre, 8);
    put32(out + 8, static_cast<uint32_t>(first_transform));
    // The parity of the block number selects what the two shared fields mean: even blocks carry
    // sample rate and format code, odd ones window and log2n.
    float parameter = even ? (o->claim_rate ? static_cast<float>(o->claimed_rate)
                                            : static_cast<float>(o->sample_rate))
                           : (o->claim_window ? static_cast<float>(o->claimed_window)
                                              : static_cast<float>(o->window));
    std::memcpy(out + FFT2_OFFSET_PARAM_FLOAT, &parameter, 4);
    int32_t offset = static_cast<int32_t>(p->position % v);
    std::memcpy(out + FFT2_OFFSET_TRANSFORM_OFFSET, &offset, 4);
    std::memcpy(out + FFT2_OFFSET_BLOCK_NUMBER, &p->block, 2);
    // The sign tells the sample format: two channels give 2 for int16 and -2 for float.
    int code = o->int16 ? o->channels : -o->channels;
    int8_t byte = static_cast<int8_t>(even ? (o->claim_code ? o->claimed_code : code)
                                           : (o->claim_log2n ? o->claimed_log2n : o->log2n));
    std::memcpy(out + FFT2_OFFSET_PARAM_BYTE, &byte, 1);
    out[23] = 0;

    // The values, running on into the next transform where this one ends.
    uint8_t* samples = out + FFT2_OFFSET_SAMPLES;
    int filled = 0;
    while (filled < p->values_per_datagram) {
        int64_t at = p->position + filled;
        uint64_t t = static_cast<uint64_t>(at / v);
        int64_t within = at % v;
        // One transform is kept, since several datagrams may draw on it. The flag is needed
        // because 0 is itself a valid transform number.
        if (!p->have_transform || p->made_transform != t) {
            content_make(p->content, t, centre_at(p, t));
            p->made_transform = t;
            p->have_transform = true;
        }
        const uint8_t* values = p->content->int16
                                    ? reinterpret_cast<const uint8_t*>(p->content->transform_int16.data())
                                    : reinterpret_cast<const uint8_t*>(p->content->transform_float.data());
        // With 1000 values per transform and 300 per datagram, position 900 takes 100 values here,
        // then 200 from the next transform.
        int chunk = static_cast<int>(std::min<int64_t>(p->values_per_datagram - filled, v - within));
        std::memcpy(samples + static_cast<size_t>(filled) * p->value_bytes,
                    values + static_cast<size_t>(within) * p->value_bytes,
                    static_cast<size_t>(chunk) * p->value_bytes);
        filled += chunk;
    }
}

// Offsets outside 0 .. V-1: just past the end, far past it, negative, huge.
static int32_t hostile_offset(Packetizer* p) {
    int64_t v = p->content->values;
    const int64_t choices[10] = {v,  v + 1, 2 * v - 1, 2 * v,      -1,
                                 -p->values_per_datagram, -v, 1LL << 30, INT32_MIN, INT32_MAX};
    uint64_t pick = next_random(&p->faults[FAULT_HOSTILE].random) % 10;
    return static_cast<int32_t>(choices[pick]);
}

// Makes one datagram but returns how many to send: 0 if it is lost or held back, up to 4 when it
// and the held one are both doubled. The caller needs that many free slots.
int packetizer_next(Packetizer* p, uint8_t* const* slots, int* lengths) {
    const SimOptions* o = p->options;
    uint64_t n = p->made;
    uint8_t mark = 0;
    for (size_t i = 0; i < p->jumps.size(); i++) {
        if (!fault_hits(&p->jumps[i], n)) continue;
        // Moved before the header is built, so the new offset is sent; the floor of 0 keeps the
        // divisions by transform size valid.
        p->position = std::max<int64_t>(0, p->position + o->jumps[i].values);
        p->fault_counts[FAULT_OFFSET_JUMP]++;
        mark |= MARK_OFFSET_JUMP;
    }

    int out = 0;
    uint8_t* datagram = slots[0];
    if (p->replay) {
        // Copied first, because replay_advance overwrites replay_next.
        if (p->replay_have) std::memcpy(datagram, p->replay_next.payload, FFT2_PACKET_BYTES);
        replay_advance(p);
        p->position++;
    } else {
        build_datagram(p, datagram);
        p->position += p->values_per_datagram;
    }
    int length = FFT2_PACKET_BYTES;
    // Advances for lost datagrams too, so a loss shows as a gap in generated block numbers.
    p->block++;
    p->made++;

    if (fault_hits(&p->faults[FAULT_HOSTILE], n)) {
        int32_t offset = hostile_offset(p);
        std::memcpy(datagram + FFT2_OFFSET_TRANSFORM_OFFSET, &offset, 4);
        mark |= MARK_HOSTILE;
        p->fault_counts[FAULT_HOSTILE]++;
    }
    if (fault_hits(&p->faults[FAULT_SHORT], n)) {
        length = o->short_bytes >= 0
                     ? o->short_bytes
                     : 1 + static_cast<int>(next_random(&p->faults[FAULT_SHORT].random) % 1415);
        mark |= MARK_SHORT;
        p->fault_counts[FAULT_SHORT]++;
    }
    if (fault_hits(&p->faults[FAULT_LONG], n)) {
        int longer = o->long_bytes >= 0
                         ? o->long_bytes
                         : 1417 + static_cast<int>(next_random(&p->faults[FAULT_LONG].random) % 56);
        // The padding length must not be negative, so a given long_bytes has to be at least
        // FFT2_PACKET_BYTES.
        if (length == FFT2_PACKET_BYTES) {  // a datagram cut short stays short
            std::memset(datagram + length, 0, static_cast<size_t>(longer - length));
            length = longer;
            mark |= MARK_LONG;
            p->fault_counts[FAULT_LONG]++;
        }
    }
    // Written after all changes to the content, replayed bytes included, and before the copies
    // below, so duplicates and held datagrams carry it.
    datagram[23] = mark;

    // All three are asked before any is acted on, so a lost datagram still uses up its draws for
    // the others.
    bool lost = fault_hits(&p->faults[FAULT_LOSS], n);
    bool twice = fault_hits(&p->faults[FAULT_DUPLICATE], n);
    bool reorder = fault_hits(&p->faults[FAULT_REORDER], n);
    if (lost) {
        p->fault_counts[FAULT_LOSS]++;
        return 0;
    }
    if (twice) p->fault_counts[FAULT_DUPLICATE]++;
    // Only one datagram can be held; a second reorder hit meanwhile goes out normally and releases
    // the first.
    if (reorder && !p->holding) {
        std::memcpy(p->held.data(), datagram, static_cast<size_t>(length));
        p->held_length = length;
        p->held_twice = twice;
        p->holding = true;
        return 0;
    }
    lengths[out++] = length;
    if (twice) {
        std::memcpy(slots[out], datagram, static_cast<size_t>(length));
        lengths[out++] = length;
    }
    if (p->holding) {
        // Counted only here, where a later datagram has really gone ahead: 5 held, then 6 sent,
        // gives the order 6, 5.
        p->fault_counts[FAULT_REORDER]++;
        out += packetizer_flush(p, slots + out, lengths + out);
    }
    return out;
}

// Needs room for two datagrams; with nothing held it writes nothing, so calling it again is
// harmless.
int packetizer_flush(Packetizer* p, uint8_t* const* slots, int* lengths) {
    if (!p->holding) return 0;
    int out = 0;
    for (int copy = 0; copy < (p->held_twice ? 2 : 1); copy++) {
        std::memcpy(slots[out], p->held.data(), static_cast<size_t>(p->held_length));
        lengths[out++] = p->held_length;
    }
    p->holding = false;
    return out;
}
