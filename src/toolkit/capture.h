// Capture files in the pcap format, read as plain bytes: the file header,
// the packet records and the UDP datagrams inside them. Nothing here reads
// a file or trusts a length it has not checked against the bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum {
    CAPTURE_FILE_HEADER = 24,
    CAPTURE_RECORD_HEADER = 16,
    IPV4_UDP_HEADER = 28,   // the IPv4 header without options, then UDP's
    LINK_RAW = 101,         // link type of a packet that starts with its IP header
};

struct CaptureFormat {
    bool swapped = false;      // written on a host of the other byte order
    bool nanoseconds = false;  // fractions of a second in ns, else in us
    uint32_t link_type = 0;
};

struct CaptureRecord {
    int64_t time_ns;       // UTC nanoseconds since 1970
    const uint8_t* data;
    uint32_t captured;     // bytes present
    uint32_t length;       // bytes the packet had on the wire
};

struct UdpPayload {
    const uint8_t* data;
    int length;
    uint8_t source[4], destination[4];
    uint16_t source_port, destination_port;
};

enum CaptureNext { CAPTURE_RECORD, CAPTURE_END, CAPTURE_TRUNCATED };

// false when the bytes do not begin with a pcap file header.
bool capture_read_header(const uint8_t* bytes, size_t size, CaptureFormat* format);
// The record at *offset (CAPTURE_FILE_HEADER for the first); *offset moves
// past it. CAPTURE_TRUNCATED: the bytes end inside the record, or its
// header claims more than a packet can hold.
CaptureNext capture_next(const CaptureFormat& format, const uint8_t* bytes, size_t size,
                         size_t* offset, CaptureRecord* out);
// The UDP datagram a record carries, whole and unfragmented, over IPv4;
// false for anything else.
bool capture_udp_payload(const CaptureFormat& format, const CaptureRecord& record,
                         UdpPayload* out);
// The IPv4 and UDP headers in front of a datagram of length bytes, of which
// the first captured are at payload (the UDP checksum covers them when all
// are there, else it is left out as IPv4 allows).
void build_ipv4_udp_header(uint8_t header[IPV4_UDP_HEADER], const uint8_t source[4],
                           uint16_t source_port, const uint8_t destination[4],
                           uint16_t destination_port, uint16_t id, const uint8_t* payload,
                           int captured, int length);

// A datagram of the peer's size found in a capture.
struct RecordedDatagram {
    const uint8_t* payload;  // FFT2_PACKET_BYTES bytes inside the capture's bytes
    int64_t time_ns;
};

struct CaptureScan {
    uint64_t skipped = 0;     // packets that are not UDP datagrams of the peer's size
    bool truncated = false;   // the bytes end inside a packet
    uint64_t damaged = 0;     // bad records passed over (a length no packet has)
    uint64_t damaged_bytes = 0;  // bytes passed over with them
};

// The peer's datagrams of a capture file one after the other, for files
// too long to list in memory.
struct CaptureCursor {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    CaptureFormat format;
    size_t offset = CAPTURE_FILE_HEADER;
    uint32_t snap_length = 0;      // the file header's, or the largest a packet has
    bool timed = false;            // a good record was read: the times below hold
    int64_t first_ns = 0, last_ns = 0;  // of the good records so far
};

// After a bad record at from: the next place where a record header is
// plausible (its length within the snap length, its fraction of a second
// below one second, its time not more than the span read so far, or one
// day, before the last good record's nor after it) and is followed by
// another plausible one or by the end of the bytes. false when there is none.
bool capture_resync(const CaptureCursor& cursor, size_t from, size_t* to);

// false when the bytes are not a pcap file.
bool capture_cursor_start(CaptureCursor* cursor, const uint8_t* bytes, size_t size);
// The next datagram of the peer's size, counting the packets passed over in
// scan; false at the end (scan->truncated when the bytes end inside a packet).
// A bad record does not end the reading: it goes on where capture_resync
// finds the records again, counting what it passed over in scan->damaged.
bool capture_cursor_next(CaptureCursor* cursor, RecordedDatagram* out, CaptureScan* scan);

// Appends the peer's datagrams of a whole capture file in bytes to out, in
// recorded order; false when the bytes are not a pcap file.
bool capture_collect_datagrams(const uint8_t* bytes, size_t size,
                               std::vector<RecordedDatagram>* out, CaptureScan* scan);
