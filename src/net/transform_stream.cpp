// Reassembly of the datagram stream into whole transforms in the fft2 ring,
// and the sizing of that ring.
#include "net/transform_stream.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/packet.h"
#include "net/receiver.h"
#include "platform/thread.h"
#include "platform/wall_clock.h"
#include "platform/udp.h"
#include "platform/udp_batch.h"
#include "base/latency_probe.h"
#include "base/process.h"


// Limits of what the viewer can hold. N up to 2^20 keeps V (at most 2^22
// values, 16 MB of floats) and the ring positions well inside 32 bits.
constexpr int32_t FFT2_LOG2_MIN = 2;
constexpr int32_t FFT2_LOG2_MAX = 20;
constexpr int32_t FFT2_RING_MAX = 1 << 28;     // values; the ring alone is at most 1 GB
constexpr int32_t FFT2_RING_MIN_TRANSFORMS = 8; // the ring holds at least this many

// A header value that did not fit 32 bits became the smallest int: the
// message gives the value the header held instead.
static bool outside_int32(int32_t taken, float held) {
    return taken == INT32_MIN && !(held > -2147483904.0f && held < 2147483648.0f);
}

Status check_transform_parameters() {
    const Receiver& r = receiver;
    if (r.channels != 1 && r.channels != 2)
        return status_failed("Unsupported FFT2 channel count %d", r.channels);
    if (r.fft2_log2 < FFT2_LOG2_MIN || r.fft2_log2 > FFT2_LOG2_MAX)
        return status_failed("Unsupported FFT2 size log2 %d (2..20)", r.fft2_log2);
    if (r.sample_rate <= 0) {
        if (outside_int32(r.sample_rate, r.sample_rate_held))
            return status_failed("Unsupported FFT2 sample rate %g", double(r.sample_rate_held));
        return status_failed("Unsupported FFT2 sample rate %d", r.sample_rate);
    }
    if (r.window_parameter < 0) {
        if (outside_int32(r.window_parameter, r.window_held))
            return status_failed("Unsupported FFT2 window parameter %g", double(r.window_held));
        return status_failed("Unsupported FFT2 window parameter %d", r.window_parameter);
    }
    return status_ok();
}

int32_t round_up_power_of_two(int32_t& x) {
    int64_t a = 2 * static_cast<int64_t>(x) - 1;
    int32_t k = -1;
    while (a != 0) {
        a /= 2;
        k++;
    }
    x = static_cast<int32_t>(int64_t{1} << k);
    return k;
}

void derive_fft2_sizes() {
    const Receiver& r = receiver;
    double overlap = 0.0;
    if (r.window_parameter != 0)
        overlap = std::asin(std::pow(0.5, 1.0 / r.window_parameter)) * 0.6366197730950255;
    ring.overlap = static_cast<float>(overlap);
    ring.fft2_size = int32_t{1} << r.fft2_log2;
    ring.transform_values = 2 * r.channels * ring.fft2_size;
    ring.seconds_per_transform = static_cast<float>(
        (1.0 - ring.overlap) * ring.fft2_size * (1.0 / r.sample_rate));

    // 2.5 s of one-channel data; bounded so a huge rate or overlap cannot
    // overflow, and large enough for a few transforms.
    double wanted = std::trunc(5.0 * static_cast<double>(r.sample_rate) / (1.0 - ring.overlap));
    int32_t size = wanted > FFT2_RING_MAX ? FFT2_RING_MAX : static_cast<int32_t>(wanted);
    round_up_power_of_two(size);
    if (size < FFT2_RING_MIN_TRANSFORMS * ring.transform_values)
        size = FFT2_RING_MIN_TRANSFORMS * ring.transform_values;
    ring.fft2_ring_size = size;
    ring.max_fft2n = size / ring.transform_values;
    ring.fft2_ring_mask = size - 1;
    ring.fft2_write_position.store(0);
    ring.fft2_read_position.store(0);
    ring.float_samples = r.float_samples;
    ring.values_per_packet = r.float_samples ? FFT2_FLOAT_VALUES : FFT2_INT16_VALUES;
}

// The ring and, after it, the replay transform.
uint64_t fft2_ring_bytes() {
    uint64_t values = static_cast<uint64_t>(ring.fft2_ring_size) + static_cast<uint64_t>(ring.transform_values);
    return values * (ring.float_samples ? sizeof(float) : sizeof(int16_t));
}

uint64_t arrival_times_bytes() { return static_cast<uint64_t>(ring.max_fft2n) * sizeof(int64_t); }

// Needs parameters that check_transform_parameters accepted.
Status size_fft2_ring() {
    derive_fft2_sizes();
    size_t value_bytes = ring.float_samples ? sizeof(float) : sizeof(int16_t);
    ring.arrival_ns = static_cast<int64_t*>(std::calloc(static_cast<size_t>(ring.max_fft2n), sizeof(int64_t)));
    void* memory = ring.arrival_ns ? std::malloc(static_cast<size_t>(fft2_ring_bytes())) : nullptr;
    if (!memory) {
        std::free(ring.arrival_ns);
        ring.arrival_ns = nullptr;
        return status_failed("Out of memory");
    }
    if (ring.float_samples)
        ring.fft2_float = static_cast<float*>(memory);
    else
        ring.fft2_int16 = static_cast<int16_t*>(memory);
    std::memset(memory, 0, static_cast<size_t>(ring.transform_values) * value_bytes);
    return status_ok();
}

void free_fft2_ring() {
    std::free(ring.fft2_float);
    std::free(ring.fft2_int16);
    std::free(ring.arrival_ns);
    ring.fft2_float = nullptr;
    ring.fft2_int16 = nullptr;
    ring.arrival_ns = nullptr;
}

const void* transform_at(int32_t position) {
    if (ring.float_samples) return ring.fft2_float + position;
    return ring.fft2_int16 + position;
}

void* replay_transform() {
    if (ring.float_samples) return ring.fft2_float + ring.fft2_ring_size;
    return ring.fft2_int16 + ring.fft2_ring_size;
}

void count_network_error() {
    ring.network_errors.fetch_add(1, std::memory_order_relaxed);
}

// A full ring waits for the worker up to full_ring_wait_ms: meanwhile the
// socket's buffer holds the stream, so a short stall of the worker loses
// nothing. Once datagrams were lost the socket could not hold the stream:
// waiting then only turns dropped transforms into broken ones, so for a
// while the transform is dropped at once. False when the ring stays full.
constexpr double NO_WAIT_AFTER_LOSS_SECONDS = 1.0;

static bool room_in_ring(const StreamState& state, int32_t next) {
    if (next != ring.fft2_read_position.load(std::memory_order_acquire)) return true;
    if (ring.full_ring_wait_ms <= 0 || monotonic_seconds() < state.wait_again_at) return false;
    // The worker may sleep until the end of this batch: it must take the slot now.
    wake_worker();
    for (int32_t waited = 0; waited < ring.full_ring_wait_ms; waited++) {
        if (stopping()) return false;
        sleep_us(1000);
        if (next != ring.fft2_read_position.load(std::memory_order_acquire)) return true;
    }
    return false;
}

// The transform at the write position is complete. It is published unless
// the ring stays full, in which case it is dropped and its slot filled again.
static void complete_transform(StreamState& state) {
    state.fill_offset = 0;
    int32_t write = ring.fft2_write_position.load(std::memory_order_relaxed);
    int32_t next = (write + ring.transform_values) & ring.fft2_ring_mask;
    if (ring.transform_loss) ring.transform_loss[write / ring.transform_values] = state.loss;
    if (ring.arrival_ns) ring.arrival_ns[write / ring.transform_values] = state.arrival_ns;
    state.loss = TransformLoss{0, 0};
    latency_transform_completed(write / ring.transform_values, state.arrival_ns);
    if (!room_in_ring(state, next)) {
        ring.overruns.fetch_add(1, std::memory_order_relaxed);
    } else {
        ring.fft2_write_position.store(next, std::memory_order_release);
    }
    yield_cpu();
}

// A zero run of the gap's values done .. done + run - 1 in the transform
// being filled: the lost datagrams (P values each) it touches.
static void count_lost(StreamState& state, int32_t done, int32_t run) {
    int32_t p = ring.values_per_packet;
    state.loss.datagrams += static_cast<uint32_t>((done + run - 1) / p - done / p + 1);
    if (state.fill_offset == 0 && done % p != 0) state.loss.continued = 1;
}

// Stores count values (from source, or zeros when source is null) at the
// fill offset, completing transforms on the way.
static void store_values(StreamState& state, const uint8_t* source, int32_t count) {
    int32_t done = 0;
    size_t value_bytes = ring.float_samples ? sizeof(float) : sizeof(int16_t);
    uint8_t* base = ring.float_samples ? reinterpret_cast<uint8_t*>(ring.fft2_float)
                                       : reinterpret_cast<uint8_t*>(ring.fft2_int16);
    int32_t v = ring.transform_values;
    while (count > 0) {
        int32_t run = v - state.fill_offset;
        if (run > count) run = count;
        int32_t index = ring.fft2_write_position.load(std::memory_order_relaxed) + state.fill_offset;
        uint8_t* target = base + static_cast<size_t>(index) * value_bytes;
        size_t bytes = static_cast<size_t>(run) * value_bytes;
        if (source) {
            std::memcpy(target, source, bytes);
            source += bytes;
        } else {
            std::memset(target, 0, bytes);
            count_lost(state, done, run);
        }
        state.fill_offset += run;
        done += run;
        count -= run;
        if (state.fill_offset == v) complete_transform(state);
    }
}

// Copies all the datagram's values, from the fill offset on.
static void copy_packet(StreamState& state, const uint8_t* packet) {
    store_values(state, packet + FFT2_OFFSET_SAMPLES, ring.values_per_packet);
}

static void resynchronise(StreamState& state, const Fft2Packet& header) {
    state.expected_block = header.block_number;
    state.fill_offset = header.transform_offset;
}

// Values lost between the fill offset and the arriving datagram: the distance
// forward through the transform to its offset, plus the whole transforms that
// bring it closest to the values the skipped block numbers carried.
static int64_t gap_before(const StreamState& state, const Fft2Packet& header) {
    int64_t v = ring.transform_values;
    int64_t delta = int64_t{header.transform_offset} - state.fill_offset;
    int32_t lost = static_cast<uint16_t>(header.block_number - state.expected_block);
    // In sequence but behind the fill: the peer went back; start over there.
    if (delta < 0 && lost == 0) return 0;
    if (delta < 0) delta += v;
    int64_t short_by = int64_t{lost} * ring.values_per_packet - delta;
    if (short_by <= 0) return delta;
    int64_t transforms = short_by / v;
    if (2 * (short_by - transforms * v) > v) transforms++;
    return delta + transforms * v;
}

void stream_take_packet(StreamState& state, const uint8_t* packet) {
    Fft2Packet header = packet_header(packet);
    int32_t v = ring.transform_values;
    // The offset comes from the network: one outside the transform is never
    // used as a position; the datagram is skipped until one fits.
    bool fits = header.transform_offset >= 0 && header.transform_offset < v;

    if (!state.started) {
        if (!fits) {
            count_network_error();
            return;
        }
        state.started = true;
        resynchronise(state, header);
        copy_packet(state, packet);
        return;
    }

    // The block just taken, once more: storing it again at its offset would
    // move the fill back, across a completed transform if it straddled one.
    if (header.block_number == state.expected_block) {
        count_network_error();
        return;
    }
    // A datagram that does not fit counts as lost: the block number expected
    // stays, so that the next one that fits is placed after a gap.
    if (!fits) {
        count_network_error();
        state.skipping = true;
        return;
    }
    state.expected_block = static_cast<uint16_t>(state.expected_block + 1);
    if (header.block_number == state.expected_block &&
        header.transform_offset == state.fill_offset) {
        state.skipping = false;
        copy_packet(state, packet);
        return;
    }

    // A skipped datagram costs what a lost one costs: its values become
    // zeros like those of any gap. Its error was counted when it was skipped.
    if (!state.skipping) count_network_error();
    state.skipping = false;
    if (ring.full_ring_wait_ms > 0) state.wait_again_at = monotonic_seconds() + NO_WAIT_AFTER_LOSS_SECONDS;
    int64_t gap = gap_before(state, header);
    if (gap <= 0 || gap >= 2 * int64_t{v}) {
        // The slot being filled keeps its place and what it holds so far.
        resynchronise(state, header);
        copy_packet(state, packet);
        return;
    }
    // Lost values become zeros; the fill ends at the datagram's own offset.
    store_values(state, nullptr, static_cast<int32_t>(gap));
    state.expected_block = header.block_number;
    copy_packet(state, packet);
}

// Datagrams taken in one call, on the thread's stack.
constexpr int RECEIVE_BATCH = 128;
// After a call that found the socket empty, the next datagrams gather in
// its buffer for this long, so that one wake-up takes several of them.
constexpr int GATHER_US = 2000;

// What the worker draws or acts on, as the network thread last told it.
struct StreamNews {
    int32_t write_position, network_errors, overruns, wrong_sizes;
    double centre;
    bool operator==(const StreamNews&) const = default;
};

static StreamNews stream_news() {
    return {ring.fft2_write_position.load(std::memory_order_relaxed),
            ring.network_errors.load(std::memory_order_relaxed), ring.overruns.load(std::memory_order_relaxed),
            receiver.wrong_size_datagrams.load(std::memory_order_relaxed),
            receiver.centre_frequency.load(std::memory_order_relaxed)};
}

void take_datagrams(StreamState& state, UdpDatagram* batch, int count, uint8_t* previous) {
    if (count <= 0) return;
    for (int i = 0; i < count; i++) {
        if (stopping()) return;
        uint8_t* packet = batch[i].data;
        const uint8_t* before = i == 0 ? previous : batch[i - 1].data;
        int length = batch[i].length;
        if (length < FFT2_PACKET_BYTES) {
            int kept = length < 0 ? 0 : length;
            std::memcpy(packet + kept, before + kept, static_cast<size_t>(FFT2_PACKET_BYTES - kept));
        }
        take_datagram(packet, length);
        state.arrival_ns = batch[i].arrival_ns;
        ring.last_datagram_ns.store(state.arrival_ns, std::memory_order_relaxed);
        stream_take_packet(state, packet);
    }
    std::memcpy(previous, batch[count - 1].data, FFT2_PACKET_BYTES);
}

// Takes every datagram waiting in one call, hands them to the stream one by
// one in arrival order, and wakes the worker once for what they changed.
void receive_transforms() {
    alignas(8) uint8_t buffers[RECEIVE_BATCH][FFT2_PACKET_BYTES];
    alignas(8) uint8_t previous[FFT2_PACKET_BYTES] = {};
    UdpDatagram batch[RECEIVE_BATCH];
    for (int i = 0; i < RECEIVE_BATCH; i++) batch[i] = UdpDatagram{buffers[i], FFT2_PACKET_BYTES, 0, 0, {}, 0, {}};
    const int socket = receiver.receive_socket;
    StreamState state;
    for (;;) {
        if (stopping()) return;
        int got = udp_take_waiting(socket, batch, RECEIVE_BATCH, nullptr);
        if (got == 0) {
            int n = udp_wait(socket, 300);
            // A failing wait returns at once: do not spin at high priority.
            if (n < 0) sleep_us(1000);
            continue;
        }
        if (got < 0) {
            batch[0].length = -1;
            got = 1;
        }
        StreamNews before = stream_news();
        take_datagrams(state, batch, got, previous);
        if (!(stream_news() == before)) wake_worker();
        if (got < RECEIVE_BATCH) sleep_us(GATHER_US);
    }
}
