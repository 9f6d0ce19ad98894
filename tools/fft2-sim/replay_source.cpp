// Recorded capture files checked and counted for sending them again; the
// datagrams are read from the mapped bytes as they are sent.
#include "replay_source.h"

#include <cstdio>
#include <cstring>

#include "net/packet.h"
#include "toolkit/capture.h"

// Counts the datagrams whose values reach the end of a transform, once the
// two halves of the parameters have told how long a transform is.
struct TransformCount {
    // Zero and -1 stand for "not seen yet"; the even and odd flags record which half has arrived.
    int code = 0, log2n = -1;
    bool even = false, odd = false;
};

// Parameters alternate by block parity: odd blocks give log2n, even ones the code, whose sign
// picks the value format and whose magnitude is the channel count. Transforms that end before both
// halves have been seen are not counted.
static void count_transform(TransformCount* c, ReplaySource* s, const uint8_t* payload) {
    Fft2Packet h = packet_header(payload);
    if (h.block_number & 1) {
        c->log2n = h.param_byte;
        c->odd = true;
    } else {
        c->code = h.param_byte;
        c->even = true;
    }
    // The range check also bounds the shift below.
    if (!c->even || !c->odd || c->code == 0 || c->log2n < 1 || c->log2n > 24) return;
    int64_t channels = c->code < 0 ? -c->code : c->code;
    int64_t values = 2 * channels << c->log2n;
    int64_t per_datagram = c->code < 0 ? FFT2_FLOAT_VALUES : FFT2_INT16_VALUES;
    // Only the datagram covering the last value counts. With code -1 and log2n 10 there are 2048
    // values: at 348 per datagram, offset 1740 reaches 2088 and counts, while 1392 reaches 1740
    // and does not.
    if (h.transform_offset >= 0 && h.transform_offset < values &&
        h.transform_offset + per_datagram >= values)
        s->transforms++;
}

bool replay_load(ReplaySource* s, const std::vector<std::string>& names, int* status) {
    // Declared outside the loop, so parameters learned in one file carry into the next.
    TransformCount count;
    for (const std::string& name : names) {
        MappedFile file;
        int error = 0;
        if (!file_map(name.c_str(), &file, &error)) {
            std::fprintf(stderr, "fft2-sim: --replay: cannot read %s: %s\n", name.c_str(),
                         std::strerror(error));
            *status = 1;
            return false;
        }
        // Stored before the header check, so replay_close also unmaps a file that is rejected
        // there.
        s->files.push_back(file);
        CaptureCursor cursor;
        if (!capture_cursor_start(&cursor, file.bytes, file.size)) {
            std::fprintf(stderr, "fft2-sim: --replay: %s is not a pcap capture file\n", name.c_str());
            *status = 2;
            return false;
        }
        // The copy is taken before the scan moves the cursor, and so stays at the file's start.
        s->cursors.push_back(cursor);
        CaptureScan scan;
        RecordedDatagram d;
        while (capture_cursor_next(&cursor, &d, &scan)) {
            if (s->count++ == 0) s->first_ns = d.time_ns;
            count_transform(&count, s, d.payload);
        }
        s->skipped += scan.skipped;
        s->damaged += scan.damaged;
        s->damaged_bytes += scan.damaged_bytes;
        if (scan.damaged > 0)
            std::fprintf(stderr, "fft2-sim: --replay: %s has %llu bad records; %llu bytes passed over "
                         "to the next good ones\n", name.c_str(), (unsigned long long)scan.damaged,
                         (unsigned long long)scan.damaged_bytes);
        // A cut file is still accepted, unlike an unreadable one.
        if (scan.truncated) {
            s->truncated.push_back(name);
            std::fprintf(stderr, "fft2-sim: --replay: %s ends inside a packet; sending it up to "
                         "its last whole packet\n", name.c_str());
        }
    }
    return true;
}

// Counts and truncated names survive the close.
void replay_close(ReplaySource* s) {
    for (MappedFile& f : s->files) file_unmap(&f);
    s->files.clear();
    s->cursors.clear();
}
