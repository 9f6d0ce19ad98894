// pcap files through libpcap's dumper on a stdio stream of our own, so that
// the stream's buffer is large and a failed write can be cut back to the
// last whole packet.
#include "platform/capture_writer.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

enum { STREAM_BUFFER = 8 << 20, SNAPSHOT = 262144 };

struct CaptureWriter {
    pcap_t* dead;
    pcap_dumper_t* dumper;
    int fd;                       // our own descriptor, kept past fclose
    int64_t written;              // bytes known to be in the file
    int64_t size;                 // bytes once the buffer is written
    std::vector<int64_t> pending; // end of each buffered packet
    bool failed;
    int64_t kept;                 // after a failure: buffered packets left whole
    std::vector<char> buffer;
};

CaptureWriter* capture_writer_open(const char* path, bool overwrite, int* error) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    int fd = open(path, flags, 0644);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    int stream_fd = dup(fd);
    FILE* stream = stream_fd >= 0 ? fdopen(stream_fd, "wb") : nullptr;
    if (!stream) {
        *error = errno;
        if (stream_fd >= 0) close(stream_fd);
        close(fd);
        unlink(path);
        return nullptr;
    }
    CaptureWriter* w = new CaptureWriter;
    w->buffer.resize(STREAM_BUFFER);
    setvbuf(stream, w->buffer.data(), _IOFBF, w->buffer.size());
    w->dead = pcap_open_dead_with_tstamp_precision(DLT_RAW, SNAPSHOT, PCAP_TSTAMP_PRECISION_NANO);
    w->dumper = w->dead ? pcap_dump_fopen(w->dead, stream) : nullptr;
    if (!w->dumper) {
        *error = errno ? errno : EIO;
        if (w->dead) pcap_close(w->dead);
        fclose(stream);
        close(fd);
        unlink(path);
        delete w;
        return nullptr;
    }
    w->fd = fd;
    w->written = 0;
    w->size = 24;  // the file header, buffered
    w->pending.push_back(24);
    w->failed = false;
    w->kept = 0;
    return w;
}

void capture_writer_add(CaptureWriter* w, int64_t time_ns, const uint8_t* packet,
                        int captured_bytes, int length) {
    if (w->failed) return;
    pcap_pkthdr header;
    header.ts.tv_sec = time_ns / 1000000000;
    header.ts.tv_usec = time_ns % 1000000000;  // nanoseconds in a nanosecond dump
    header.caplen = static_cast<bpf_u_int32>(captured_bytes);
    header.len = static_cast<bpf_u_int32>(length);
    pcap_dump(reinterpret_cast<u_char*>(w->dumper), &header, packet);
    w->size += 16 + captured_bytes;
    w->pending.push_back(w->size);
}

int64_t capture_writer_size(const CaptureWriter* w) { return w->size; }

int64_t capture_writer_kept(const CaptureWriter* w) { return w->kept; }

// What reached the file is kept up to the last packet end it covers.
static void cut_after_failure(CaptureWriter* w) {
    struct stat s;
    int64_t on_disk = fstat(w->fd, &s) == 0 ? int64_t(s.st_size) : w->written;
    int64_t keep = w->written;
    w->kept = 0;
    for (int64_t end : w->pending)
        if (end <= on_disk) {
            keep = end;
            if (end > 24) w->kept++;  // not the file header's own end
        }
    if (ftruncate(w->fd, keep) == 0) w->written = keep;
    w->size = w->written;
    w->pending.clear();
}

bool capture_writer_flush(CaptureWriter* w, int* error) {
    if (w->failed) {
        *error = ENOSPC;
        return false;
    }
    errno = 0;
    if (pcap_dump_flush(w->dumper) != 0) {
        *error = errno ? errno : EIO;
        w->failed = true;
        // Closing the stream may write part of the buffer again: cut after it.
        pcap_dump_close(w->dumper);
        w->dumper = nullptr;
        cut_after_failure(w);
        return false;
    }
    w->written = w->size;
    w->pending.clear();
    return true;
}

bool capture_writer_close(CaptureWriter* w, int* error) {
    bool ok = capture_writer_flush(w, error);
    if (w->dumper) pcap_dump_close(w->dumper);
    if (ok && fsync(w->fd) != 0 && errno != EINVAL && errno != EROFS) {
        *error = errno;
        ok = false;
    }
    if (close(w->fd) != 0 && ok) {
        *error = errno;
        ok = false;
    }
    pcap_close(w->dead);
    delete w;
    return ok;
}
