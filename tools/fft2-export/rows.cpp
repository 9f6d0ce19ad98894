// Rows from recorded datagrams through the viewer's receiver, stream and
// power code: the same functions, fed from memory.
#include "rows.h"

#include <cstring>

#include "base/status.h"

#include "net/packet.h"
#include "net/receiver.h"
#include "net/transform_stream.h"
#include "store/power_rows.h"

// The next datagram of the recording, across its files.
static bool next_datagram(RowStream* s, RecordedDatagram* out) {
    while (s->file < s->files.size()) {
        if (capture_cursor_next(&s->files[s->file], out, &s->scan)) return true;
        if (s->scan.truncated) s->truncated_files.push_back(s->file);
        s->scan.truncated = false;
        s->file++;
    }
    return false;
}

std::vector<RecordedDatagram> first_datagrams(const std::vector<CaptureCursor>& files, size_t count) {
    RowStream s;
    s.files = files;
    std::vector<RecordedDatagram> out;
    RecordedDatagram d;
    while (out.size() < count && next_datagram(&s, &d)) out.push_back(d);
    return out;
}

bool rows_set_up(const std::vector<CaptureCursor>& files, int32_t pol_mode, std::string* fault) {
    // Both halves of the parameters from the first four datagrams, as the
    // viewer looks for them.
    std::vector<RecordedDatagram> datagrams = first_datagrams(files, 4);
    bool even = false, odd = false;
    for (size_t i = 0; i < datagrams.size() && i < 4 && (!even || !odd); i++)
        take_parameters(datagrams[i].payload, &even, &odd);
    if (!even || !odd) {
        *fault = "Failed to get FFT2 parameters";
        return false;
    }
    Status s = check_transform_parameters();
    if (s) s = size_fft2_ring();
    if (!s) {
        *fault = s.message;
        return false;
    }
    if (!allocate_power_rows(1, ring.fft2_size, receiver.channels, receiver.float_samples)) {
        *fault = "Out of memory";
        return false;
    }
    power_rows.pol_mode = pol_mode;
    return true;
}

void rows_start(RowStream* s, const std::vector<CaptureCursor>& files, int32_t average, bool powers) {
    *s = RowStream{};
    s->files = files;
    s->average = average;
    s->powers = powers;
    s->losses.assign(size_t(ring.max_fft2n), TransformLoss{0, 0});
    ring.transform_loss = s->losses.data();
    ring.fft2_write_position.store(0);
    ring.fft2_read_position.store(0);
    std::vector<RecordedDatagram> first = first_datagrams(files, 1);
    if (!first.empty()) {
        s->skip_first = packet_header(first[0].payload).transform_offset != 0;
        std::memcpy(&s->centre, first[0].payload + FFT2_OFFSET_CENTRE, sizeof s->centre);
    }
}

// The receiver's rule: a new centre replaces the old one unless it is a NaN.
static void take_centre(RowStream* s, const uint8_t* payload) {
    double centre;
    std::memcpy(&centre, payload + FFT2_OFFSET_CENTRE, sizeof centre);
    if (centre < s->centre || centre > s->centre) s->centre = centre;
}

// Each datagram carries one half of the parameters; the stream is of
// another size from a half that differs from the first datagrams' until
// that half is the same again. A stream that changes size half-way would
// otherwise be cut into transforms of the first size.
static bool same_size(RowStream* s, const uint8_t* payload) {
    Fft2Packet p = packet_header(payload);
    int32_t code = receiver.float_samples ? -receiver.channels : receiver.channels;
    bool even = (p.block_number & 1) == 0;
    bool differs = even ? p.param_byte != code : p.param_byte != receiver.fft2_log2;
    (even ? s->even_half_other : s->odd_half_other) = differs;
    if (!s->even_half_other && !s->odd_half_other) return true;
    if (s->other_size++ == 0) s->other_size_first_ns = s->last_time_ns;
    if (!differs) return false;
    if (even && s->other_channel_code == 0) s->other_channel_code = p.param_byte;
    if (!even && s->other_log2 == 0) s->other_log2 = p.param_byte;
    return false;
}

bool rows_next(RowStream* s, Row* out) {
    int32_t v = ring.transform_values;
    for (;;) {
        // Every transform waiting is taken before the next datagram, so the
        // ring never overruns.
        int32_t read = ring.fft2_read_position.load(std::memory_order_relaxed);
        while (read != ring.fft2_write_position.load(std::memory_order_acquire)) {
            const TransformLoss& loss = ring.transform_loss[read / v];
            bool skip = s->skip_first;
            s->skip_first = false;
            bool complete = false;
            if (!skip) {
                if (s->powers) add_powers(transform_at(read), 0, s->in_row == 0);
                s->row_lost += loss.datagrams;
                // A datagram whose values began in the row's previous transform counts once.
                if (s->in_row > 0 && loss.continued) s->row_lost--;
                s->transforms++;
                complete = ++s->in_row == s->average;
            }
            read = (read + v) & ring.fft2_ring_mask;
            ring.fft2_read_position.store(read, std::memory_order_release);
            if (complete) {
                out->time_ns = s->last_time_ns;
                out->time = double(s->last_time_ns) * 1e-9;
                out->centre = s->centre;
                out->lost = s->row_lost;
                s->in_row = 0;
                s->row_lost = 0;
                return true;
            }
        }
        RecordedDatagram datagram;
        if (!next_datagram(s, &datagram)) return false;
        s->last_time_ns = datagram.time_ns;
        if (!same_size(s, datagram.payload)) continue;
        take_centre(s, datagram.payload);
        stream_take_packet(s->stream, datagram.payload);
    }
}

void rows_tear_down() {
    ring.transform_loss = nullptr;
    free_fft2_ring();
    free_power_rows();
}
