// The datagram stream: discovery of the parameters, then reassembly of a
// stream the input bends (losses, repeats, reorders, hostile offsets, jumps,
// new block sequences, raw headers) while a worker takes transforms at the
// pace the input says. After every datagram: the fill and both positions lie
// in range, the ring never holds more than it can; every transform the
// worker takes is whole: each value is a zero of a gap or the one its sender
// put at that position (value k + 1 at position k). The same stream without
// its hostile datagrams and repeats publishes the same transforms.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "base/process.h"
#include "net/packet.h"
#include "net/receiver.h"
#include "net/transform_stream.h"
#include "viewer/viewer.h"


namespace {

// The value a sender puts at position k of a transform: k + 1, never 0.
int32_t sent_value(int64_t k) { return static_cast<int32_t>(k % 32000) + 1; }

// A datagram whose values run from transform position `offset` on.
std::vector<uint8_t> make_datagram(uint16_t block, int32_t offset, double centre) {
    std::vector<uint8_t> p(FFT2_PACKET_BYTES, 0);
    std::memcpy(&p[FFT2_OFFSET_CENTRE], &centre, 8);
    std::memcpy(&p[FFT2_OFFSET_TRANSFORM_OFFSET], &offset, 4);
    std::memcpy(&p[FFT2_OFFSET_BLOCK_NUMBER], &block, 2);
    int64_t v = ring.transform_values;
    int64_t first = ((int64_t{offset} % v) + v) % v;
    for (int32_t i = 0; i < ring.values_per_packet; i++) {
        int32_t value = sent_value((first + i) % v);
        if (ring.float_samples) {
            float f = static_cast<float>(value);
            std::memcpy(&p[FFT2_OFFSET_SAMPLES + 4 * i], &f, 4);
        } else {
            int16_t s = static_cast<int16_t>(value);
            std::memcpy(&p[FFT2_OFFSET_SAMPLES + 2 * i], &s, 2);
        }
    }
    return p;
}

int32_t value_at(int32_t index) {
    return ring.float_samples ? static_cast<int32_t>(ring.fft2_float[index]) : ring.fft2_int16[index];
}

void check_positions(const StreamState& state) {
    const int32_t v = ring.transform_values, size = ring.fft2_ring_size;
    const int32_t w = ring.fft2_write_position.load(), r = ring.fft2_read_position.load();
    if (state.fill_offset < 0 || state.fill_offset >= v) broken("fill offset outside the transform");
    if (w < 0 || w >= size || w % v != 0) broken("write position");
    if (r < 0 || r >= size || r % v != 0) broken("read position");
    if (((w - r) & ring.fft2_ring_mask) > size - v) broken("ring holds more than it can");
}

struct Event {
    std::vector<uint8_t> datagram;   // empty: the worker takes `take` transforms
    bool left_out;                   // hostile or a repeat: not in the second run
    int32_t take;
};

struct Outcome {
    std::vector<uint64_t> taken;     // a hash of each transform the worker took
    int32_t fill_offset, write_position;
};

// The worker's side: takes up to count published transforms.
void take_transforms(int32_t count, std::vector<uint64_t>& taken) {
    const int32_t v = ring.transform_values;
    while (count-- > 0) {
        int32_t r = ring.fft2_read_position.load();
        if (r == ring.fft2_write_position.load()) return;
        uint64_t hash = 14695981039346656037ull;
        for (int32_t k = 0; k < v; k++) {
            int32_t value = value_at(r + k);
            if (value != 0 && value != sent_value(k)) broken("published transform not whole");
            hash = (hash ^ static_cast<uint32_t>(value)) * 1099511628211ull;
        }
        taken.push_back(hash);
        ring.fft2_read_position.store((r + v) & ring.fft2_ring_mask);
    }
}

Outcome run(const std::vector<Event>& events, bool leave_out, const std::vector<uint8_t>& replay_before) {
    // The same ring contents for both runs: a slot keeps what it held before.
    std::memset(ring.float_samples ? static_cast<void*>(ring.fft2_float) : static_cast<void*>(ring.fft2_int16),
                0, size_t(ring.fft2_ring_size) * (ring.float_samples ? 4 : 2));
    ring.fft2_write_position.store(0);
    ring.fft2_read_position.store(0);
    ring.network_errors.store(0);
    ring.overruns.store(0);
    StreamState state;
    Outcome outcome;
    int32_t last_errors = 0, last_overruns = 0;
    for (const Event& e : events) {
        if (e.datagram.empty()) {
            take_transforms(e.take, outcome.taken);
            continue;
        }
        if (leave_out && e.left_out) continue;
        stream_take_packet(state, e.datagram.data());
        check_positions(state);
        int32_t errors = ring.network_errors.load(), overruns = ring.overruns.load();
        if (errors < last_errors || overruns < last_overruns) broken("a count went back");
        last_errors = errors;
        last_overruns = overruns;
    }
    if (std::memcmp(replay_transform(), replay_before.data(), replay_before.size()) != 0)
        broken("the replay transform was written by the network side");
    outcome.fill_offset = state.fill_offset;
    outcome.write_position = ring.fft2_write_position.load();
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    fresh_viewer();

    // Discovery: the parameters from the first raw headers, as the receiver
    // takes them, until both halves are known.
    bool even = false, odd = false;
    for (int i = 0; i < 6 && !(even && odd); i++) {
        uint8_t packet[FFT2_PACKET_BYTES] = {};
        for (int j = 12; j < 24; j++) packet[j] = in.byte();
        take_parameters(packet, &even, &odd);
    }
    if (!(even && odd) || !check_transform_parameters()) return 0;
    // The memory check refuses streams larger than the machine; here the
    // fuzzer keeps to rings it can allocate thousands of times a second.
    derive_fft2_sizes();
    if (receiver.fft2_log2 > 12 || fft2_ring_bytes() > (1u << 20)) return 0;
    if (!size_fft2_ring()) return 0;
    const int32_t v = ring.transform_values;
    std::vector<uint8_t> replay_before(static_cast<const uint8_t*>(replay_transform()),
                                       static_cast<const uint8_t*>(replay_transform()) +
                                           size_t(v) * (ring.float_samples ? 4 : 2));

    // The input becomes a list of events, run twice: once as it is, once
    // with every hostile datagram and every repeat left out (a hostile one
    // stands in for an honest one, so leaving it out is a loss). A skipped
    // datagram must cost what a lost one costs and a repeat nothing: both
    // runs publish the same transforms.
    std::vector<Event> events;
    int64_t position = 0;   // the sender's stream position, in values
    uint16_t block = 0;
    std::vector<uint8_t> previous;
    auto next_honest = [&]() {
        std::vector<uint8_t> p = make_datagram(block, static_cast<int32_t>(position % v), 145.0);
        block = static_cast<uint16_t>(block + 1);
        position += ring.values_per_packet;
        return p;
    };
    auto add = [&](std::vector<uint8_t> p, bool left_out) {
        previous = p;
        events.push_back(Event{std::move(p), left_out, 0});
    };
    while (!in.empty() && events.size() < 2048) {
        uint8_t op = in.byte();
        switch ((op & 15) % 10) {   // the kind in the low half, a count in the high
        case 0: case 1: case 2:                              // in order, a run of 1..16
            for (int n = (op >> 4) + 1; n > 0; n--) add(next_honest(), false);
            break;
        case 3: next_honest(); break;                        // lost
        case 4:                                              // sent again at once
            if (!previous.empty()) events.push_back(Event{previous, true, 0});
            break;
        case 5: {                                            // reordered
            std::vector<uint8_t> held = next_honest();
            add(next_honest(), false);
            add(held, false);
            break;
        }
        case 6: {                                            // hostile offset
            next_honest();
            int32_t offset = static_cast<int32_t>(uint32_t(in.bytes(4)));
            bool outside = offset < 0 || offset >= v;
            add(make_datagram(static_cast<uint16_t>(block - 1), offset, 145.0), outside);
            break;
        }
        case 7: {                                            // the stream jumps
            int32_t jump = static_cast<int16_t>(uint32_t(in.bytes(4)) & 0xffff);
            position += jump;
            if (position < 0) position += int64_t{v} * (1 - position / v);
            break;
        }
        case 8: {                                            // a raw header
            uint8_t header[24];
            for (uint8_t& b : header) b = in.byte();
            int32_t offset;
            uint16_t b;
            double centre;
            std::memcpy(&centre, header, 8);
            std::memcpy(&offset, header + 16, 4);
            std::memcpy(&b, header + 20, 2);
            std::vector<uint8_t> p = make_datagram(b, offset, centre);
            std::memcpy(p.data(), header, 24);
            add(p, false);
            if (op & 0x10) {     // the sender goes on from there
                block = static_cast<uint16_t>(b + 1);
                int64_t o = ((int64_t{offset} % v) + v) % v;
                position = o + ring.values_per_packet;
            }
            break;
        }
        case 9:                                              // the worker takes some
            events.push_back(Event{{}, false, op >> 4 == 15 ? 1 << 20 : op >> 4});
            break;
        }
    }
    events.push_back(Event{{}, false, 1 << 20});

    const Outcome all = run(events, false, replay_before);
    const Outcome without = run(events, true, replay_before);
    if (all.taken != without.taken) broken("a skipped datagram or a repeat changed what was published");
    if (all.fill_offset != without.fill_offset || all.write_position != without.write_position)
        broken("a skipped datagram or a repeat moved the fill");
    fresh_viewer();
    return 0;
}
