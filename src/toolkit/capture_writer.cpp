// pcap files written as bytes: the 24-byte file header, then a 16-byte
// record header before each packet. The packets of a flush go to the file
// in one write through the platform's output files; a write that fails
// part way is cut back to the last whole packet it reached.
#include "toolkit/capture_writer.h"

#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "toolkit/capture.h"

enum : uint32_t { MAGIC_NANO = 0xa1b23c4d, SNAPSHOT = 262144 };

struct CaptureWriter {
    OutputFile* file;
    int64_t written;              // bytes known to be in the file
    std::vector<uint8_t> buffer;  // what the next flush writes
    std::vector<int64_t> pending; // end of each buffered packet, file header first
    bool failed;
    int64_t kept;                 // after a failure: buffered packets left whole
};

static void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) b.push_back(uint8_t(v >> shift));
}

static void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

CaptureWriter* capture_writer_open(const char* path, bool overwrite, int* error) {
    OutputFile* file = output_open(path, overwrite, error);
    if (!file) return nullptr;
    CaptureWriter* w = new CaptureWriter{file, 0, {}, {}, false, 0};
    std::vector<uint8_t>& b = w->buffer;
    put32(b, MAGIC_NANO);
    put16(b, 2);  // version 2.4
    put16(b, 4);
    put32(b, 0);  // time zone: UTC
    put32(b, 0);  // accuracy of the stamps, never given
    put32(b, SNAPSHOT);
    put32(b, LINK_RAW);
    w->pending.push_back(CAPTURE_FILE_HEADER);
    return w;
}

void capture_writer_add(CaptureWriter* w, int64_t time_ns, const uint8_t* packet,
                        int captured_bytes, int length) {
    if (w->failed) return;
    uint8_t header[CAPTURE_RECORD_HEADER];
    const uint32_t fields[4] = {uint32_t(time_ns / 1000000000), uint32_t(time_ns % 1000000000),
                                uint32_t(captured_bytes), uint32_t(length)};
    for (int i = 0; i < 16; i++) header[i] = uint8_t(fields[i / 4] >> (8 * (i % 4)));
    std::vector<uint8_t>& b = w->buffer;
    b.insert(b.end(), header, header + CAPTURE_RECORD_HEADER);
    b.insert(b.end(), packet, packet + captured_bytes);
    w->pending.push_back(w->written + int64_t(b.size()));
}

int64_t capture_writer_size(const CaptureWriter* w) { return w->written + int64_t(w->buffer.size()); }

int64_t capture_writer_kept(const CaptureWriter* w) { return w->kept; }

// What reached the file is kept up to the last packet end it covers.
static void cut_after_failure(CaptureWriter* w) {
    int64_t on_disk = output_size(w->file);
    if (on_disk < 0) on_disk = w->written;
    int64_t keep = w->written;
    w->kept = 0;
    for (int64_t end : w->pending)
        if (end <= on_disk) {
            keep = end;
            if (end > CAPTURE_FILE_HEADER) w->kept++;  // not the file header's own end
        }
    int ignored = 0;
    if (output_truncate(w->file, keep, &ignored)) w->written = keep;
    w->buffer.clear();
    w->pending.clear();
}

bool capture_writer_flush(CaptureWriter* w, int* error) {
    if (w->failed) {
        *error = ENOSPC;
        return false;
    }
    if (!w->buffer.empty() && !output_write(w->file, w->buffer.data(), w->buffer.size(), error)) {
        w->failed = true;
        cut_after_failure(w);
        return false;
    }
    w->written += int64_t(w->buffer.size());
    w->buffer.clear();
    w->pending.clear();
    return true;
}

bool capture_writer_close(CaptureWriter* w, int* error) {
    bool ok = capture_writer_flush(w, error);
    if (ok) ok = output_sync(w->file, error);
    int close_error = 0;
    if (!output_close(w->file, &close_error) && ok) {
        *error = close_error;
        ok = false;
    }
    delete w;
    return ok;
}

void capture_writer_discard(CaptureWriter* w) {
    output_discard(w->file);
    delete w;
}
