// Capture files in the standard pcap format, written here on every system:
// raw IPv4 packets, nanosecond time stamps, little-endian as libpcap writes
// them on the machines the tools run on.
#pragma once
#include <cstdint>

struct CaptureWriter;

// Starts path's capture (an existing regular file only with overwrite) in a
// file beside it, and buffers the file header. nullptr on failure, *error
// the errno (EEXIST for an existing file).
CaptureWriter* capture_writer_open(const char* path, bool overwrite, int* error);
// Buffers one packet of length bytes, captured_bytes of them kept.
void capture_writer_add(CaptureWriter* writer, int64_t time_ns, const uint8_t* packet,
                        int captured_bytes, int length);
// Bytes the file holds once the buffered packets are written.
int64_t capture_writer_size(const CaptureWriter* writer);
// Writes the buffered packets. On a failure (a full disk) the file is cut
// after its last whole packet, nothing more is written, *error is set and
// false returned.
bool capture_writer_flush(CaptureWriter* writer, int* error);
// After a failed flush: how many of the packets added since the last good
// flush are whole in the file.
int64_t capture_writer_kept(const CaptureWriter* writer);
// Flushes, syncs, closes and renames the file to path, also after a failed
// flush (the file cut as above); false when that failed.
bool capture_writer_close(CaptureWriter* writer, int* error);
// Gives the capture up: its file removed, path untouched.
void capture_writer_discard(CaptureWriter* writer);
