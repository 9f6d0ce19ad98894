// The pcap format read from bytes, and the IPv4/UDP headers a recorder puts
// in front of each datagram.
#include "toolkit/capture.h"

#include <bit>
#include <cstring>

#include "net/packet.h"

// The magics are written as the recorder's host would read them back from its own file; the link
// types listed here are those ipv4_start can find an IPv4 packet in, and records of other types
// end up counted as skipped.
enum : uint32_t {
    MAGIC_MICRO = 0xa1b2c3d4,
    MAGIC_NANO = 0xa1b23c4d,
    MAX_PACKET = 262144,  // libpcap's largest snapshot length
    LINK_NULL = 0, LINK_ETHERNET = 1, LINK_LOOP = 108, LINK_SLL = 113,
    LINK_IPV4 = 228, LINK_SLL2 = 276,
};

// Goes through memcpy because a record can begin at any byte offset, where a direct 32-bit load
// could be misaligned.
static uint32_t load32(const uint8_t* at, bool swapped) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return swapped ? __builtin_bswap32(v) : v;
}

static uint16_t big16(const uint8_t* at) { return uint16_t(at[0] << 8 | at[1]); }

bool capture_read_header(const uint8_t* bytes, size_t size, CaptureFormat* format) {
    if (size < CAPTURE_FILE_HEADER) return false;
    uint32_t magic = load32(bytes, false);
    CaptureFormat f;
    if (magic == MAGIC_MICRO || magic == MAGIC_NANO) {
        f.swapped = false;
    } else if (__builtin_bswap32(magic) == MAGIC_MICRO || __builtin_bswap32(magic) == MAGIC_NANO) {
        f.swapped = true;
        // Swapped back so that the test for nanoseconds below works for files of either byte
        // order.
        magic = __builtin_bswap32(magic);
    } else {
        return false;
    }
    f.nanoseconds = magic == MAGIC_NANO;
    f.link_type = load32(bytes + 20, f.swapped) & 0x0fffffff;  // high bits: FCS flags
    *format = f;
    return true;
}

// Moves *offset only when a whole record was read, so after CAPTURE_TRUNCATED it still marks the
// bad record, which is where capture_cursor_next starts its search. out->data points into bytes
// and lives only as long as they do.
CaptureNext capture_next(const CaptureFormat& format, const uint8_t* bytes, size_t size,
                         size_t* offset, CaptureRecord* out) {
    size_t at = *offset;
    if (at >= size) return CAPTURE_END;
    if (size - at < CAPTURE_RECORD_HEADER) return CAPTURE_TRUNCATED;
    const uint8_t* h = bytes + at;
    uint32_t seconds = load32(h, format.swapped);
    uint32_t fraction = load32(h + 4, format.swapped);
    uint32_t captured = load32(h + 8, format.swapped);
    uint32_t length = load32(h + 12, format.swapped);
    if (captured > MAX_PACKET) return CAPTURE_TRUNCATED;
    // Written as a subtraction, which cannot wrap because the record header was already found to
    // fit.
    if (size - at - CAPTURE_RECORD_HEADER < captured) return CAPTURE_TRUNCATED;
    // Widened before multiplying: the largest 32-bit count of seconds gives about 4.3e18, which
    // still fits an int64_t.
    out->time_ns = int64_t(seconds) * 1000000000 +
                   (format.nanoseconds ? int64_t(fraction) : int64_t(fraction) * 1000);
    out->data = h + CAPTURE_RECORD_HEADER;
    out->captured = captured;
    // Keeps captured <= length, so that a header claiming fewer bytes on the wire than it holds
    // reads as a whole packet.
    out->length = length < captured ? captured : length;
    *offset = at + CAPTURE_RECORD_HEADER + captured;
    return CAPTURE_RECORD;
}

// Where the IPv4 packet begins within a record of this link type, or -1.
static int ipv4_start(const CaptureFormat& format, const uint8_t* p, uint32_t n) {
    switch (format.link_type) {
    case LINK_RAW:
    case LINK_IPV4:
        return 0;
    case LINK_ETHERNET: {
        // The type is at byte 12 behind the two addresses, and each tag moves it on by 4: untagged
        // the packet starts at 14, with one tag at 18.
        uint32_t at = 12;
        // VLAN tags (802.1Q, 802.1ad) in front of the type.
        while (n >= at + 2 && (big16(p + at) == 0x8100 || big16(p + at) == 0x88a8)) at += 4;
        if (n < at + 2 || big16(p + at) != 0x0800) return -1;
        return int(at + 2);
    }
    case LINK_SLL:
        return n >= 16 && big16(p + 14) == 0x0800 ? 16 : -1;
    case LINK_SLL2:
        return n >= 20 && big16(p) == 0x0800 ? 20 : -1;
    case LINK_NULL:
    case LINK_LOOP: {
        if (n < 4) return -1;
        // Loaded as it stands and tried both ways: a 2 written big-endian reads as 0x02000000 on a
        // little-endian host.
        uint32_t family = load32(p, false);
        // AF_INET is 2 everywhere; the writer's byte order is not always the file's.
        return family == 2 || __builtin_bswap32(family) == 2 ? 4 : -1;
    }
    default:
        return -1;
    }
}

bool capture_udp_payload(const CaptureFormat& format, const CaptureRecord& record,
                         UdpPayload* out) {
    if (record.captured != record.length) return false;  // cut by the capture
    int start = ipv4_start(format, record.data, record.captured);
    if (start < 0) return false;
    const uint8_t* ip = record.data + start;
    uint32_t available = record.captured - uint32_t(start);
    if (available < 20 || (ip[0] >> 4) != 4) return false;
    // The low four bits count 32-bit words, so 0x45 gives 5 * 4 = 20 bytes and larger values leave
    // room for options.
    uint32_t header = uint32_t(ip[0] & 15) * 4;
    uint32_t total = big16(ip + 2);
    // total may be less than available, since Ethernet pads short frames; the UDP length is then
    // held against total, so padding never counts as payload.
    if (header < 20 || total < header + 8 || total > available) return false;
    if (ip[9] != 17) return false;                       // UDP
    // The mask takes the more-fragments bit and the 13-bit offset but leaves out don't-fragment
    // (0x4000), which whole datagrams often carry.
    if ((big16(ip + 6) & 0x3fff) != 0) return false;     // a fragment
    const uint8_t* udp = ip + header;
    uint32_t udp_length = big16(udp + 4);
    if (udp_length < 8 || udp_length > total - header) return false;
    out->data = udp + 8;
    out->length = int(udp_length - 8);
    std::memcpy(out->source, ip + 12, 4);
    std::memcpy(out->destination, ip + 16, 4);
    out->source_port = big16(udp);
    out->destination_port = big16(udp + 2);
    return true;
}

static void put16(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v >> 8);
    at[1] = uint8_t(v);
}

// Ones' complement sum of 16-bit big-endian words.
static uint16_t fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    // For example 0x12345 folds to 0x2345 + 1 = 0x2346, and its complement is 0xdcb9.
    return uint16_t(~sum);
}

// Ones' complement sum of 16-bit big-endian words. The sum does not depend
// on the byte order of the words but for a swap of its two bytes (RFC 1071),
// so the bulk is summed eight bytes at a time in the machine's order.
static uint32_t sum_words(const uint8_t* p, int n, uint32_t sum) {
    uint64_t wide = 0;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        // Adding 32-bit halves to a 64-bit total keeps every carry; as 65536 leaves 1 when divided
        // by 65535, folding gives the same sum as adding 16-bit words.
        wide += (w & 0xffffffffu) + (w >> 32);
    }
    while (wide >> 16) wide = (wide & 0xffff) + (wide >> 16);
    uint32_t bulk = uint32_t(wide);
    // Little-endian loads summed words byte-swapped: swap the sum back.
    if (std::endian::native == std::endian::little) bulk = ((bulk & 0xff) << 8) | (bulk >> 8);
    sum += bulk;
    // These words are already built big-endian, so they may only be added after the bulk has been
    // swapped back.
    for (; i + 1 < n; i += 2) sum += uint32_t(p[i] << 8 | p[i + 1]);
    // An odd last byte counts as the high half of a word padded with zero: 0xab adds 0xab00. When
    // sums are chained, only the last piece may have an odd length.
    if (n & 1) sum += uint32_t(p[n - 1] << 8);
    return sum;
}

void build_ipv4_udp_header(uint8_t h[IPV4_UDP_HEADER], const uint8_t source[4],
                           uint16_t source_port, const uint8_t destination[4],
                           uint16_t destination_port, uint16_t id, const uint8_t* payload,
                           int captured, int length) {
    uint32_t udp_length = uint32_t(length) + 8;
    uint32_t total = udp_length + 20;
    if (total > 0xffff) total = 0xffff;  // cannot happen for a UDP datagram
    // The zeros matter: the header checksum must be 0 while it is being summed, and a UDP checksum
    // left at 0 means none was computed.
    std::memset(h, 0, IPV4_UDP_HEADER);
    h[0] = 0x45;
    put16(h + 2, total);
    put16(h + 4, id);
    put16(h + 6, 0x4000);  // don't fragment
    h[8] = 1;              // multicast on the local network
    h[9] = 17;
    std::memcpy(h + 12, source, 4);
    std::memcpy(h + 16, destination, 4);
    // Comes after all other IPv4 fields are set, since it covers the whole 20 bytes.
    put16(h + 10, fold(sum_words(h, 20, 0)));
    uint8_t* u = h + 20;
    put16(u, source_port);
    put16(u + 2, destination_port);
    put16(u + 4, udp_length);
    if (captured == length) {
        // The UDP checksum also covers a pseudo header: both addresses, which lie side by side at
        // h + 12, the protocol number 17 and the UDP length.
        uint32_t sum = sum_words(h + 12, 8, 0) + 17 + udp_length;
        sum = sum_words(u, 8, sum);
        sum = sum_words(payload, length, sum);
        uint16_t c = fold(sum);
        // A computed 0 would read as no checksum, so it is sent as 0xffff, which is also zero in
        // ones' complement.
        put16(u + 6, c == 0 ? 0xffff : c);
    }
}

bool capture_cursor_start(CaptureCursor* c, const uint8_t* bytes, size_t size) {
    *c = CaptureCursor{};
    if (!capture_read_header(bytes, size, &c->format)) return false;
    c->bytes = bytes;
    c->size = size;
    uint32_t snap = load32(bytes + 16, c->format.swapped);
    // Kept within 1 .. MAX_PACKET, so any record capture_resync accepts also passes the length
    // test in capture_next.
    c->snap_length = snap == 0 || snap > MAX_PACKET ? MAX_PACKET : snap;
    return true;
}

enum : int64_t { DAY_NS = 86400LL * 1000000000 };

// The end of a plausible record header at at, or 0.
static size_t plausible_record(const CaptureCursor& c, size_t at) {
    if (c.size - at < CAPTURE_RECORD_HEADER) return 0;
    const uint8_t* h = c.bytes + at;
    uint32_t seconds = load32(h, c.format.swapped);
    uint32_t fraction = load32(h + 4, c.format.swapped);
    uint32_t captured = load32(h + 8, c.format.swapped);
    if (captured > c.snap_length || fraction >= (c.format.nanoseconds ? 1000000000u : 1000000u)) return 0;
    if (c.size - at - CAPTURE_RECORD_HEADER < captured) return 0;
    // Before the first good record there is no time to compare with, so only the length and the
    // fraction are tested.
    if (c.timed) {
        int64_t t = int64_t(seconds) * 1000000000 +
                    (c.format.nanoseconds ? int64_t(fraction) : int64_t(fraction) * 1000);
        int64_t span = c.last_ns - c.first_ns;
        // A short or backward span is raised to a day: after ten minutes of records, a time up to
        // 24 hours either side of the last still passes.
        if (span < DAY_NS) span = DAY_NS;
        if (t < c.last_ns - span || t > c.last_ns + span) return 0;
    }
    return at + CAPTURE_RECORD_HEADER + captured;
}

bool capture_resync(const CaptureCursor& c, size_t from, size_t* to) {
    // Tries every byte, as records have no marker or alignment. Starting one past from makes sure
    // the reading moves on.
    for (size_t at = from + 1; at + CAPTURE_RECORD_HEADER <= c.size; at++) {
        size_t end = plausible_record(c, at);
        if (end == 0) continue;
        // One plausible header can turn up by chance inside a payload, so the place it leads to
        // must hold another or be the exact end of the bytes.
        if (end == c.size || plausible_record(c, end) != 0) {
            *to = at;
            return true;
        }
    }
    return false;
}

bool capture_cursor_next(CaptureCursor* c, RecordedDatagram* out, CaptureScan* scan) {
    CaptureRecord record;
    for (;;) {
        CaptureNext next = capture_next(c->format, c->bytes, c->size, &c->offset, &record);
        if (next == CAPTURE_END) return false;
        if (next == CAPTURE_TRUNCATED) {
            // A record cut by the file's end, or a bad one with records after it.
            size_t to = 0;
            if (!capture_resync(*c, c->offset, &to)) {
                // A last record cut short and a bad one with nothing plausible after it look alike
                // here, and both count as truncated.
                scan->truncated = true;
                return false;
            }
            scan->damaged++;
            scan->damaged_bytes += to - c->offset;
            // The record at to has passed stricter tests than those of capture_next, so the next
            // round reads it and the loop cannot stall.
            c->offset = to;
            continue;
        }
        // The times follow every good record, including those skipped below, so the window for
        // capture_resync keeps up with the file even when few datagrams match.
        if (!c->timed) c->first_ns = record.time_ns;
        c->timed = true;
        c->last_ns = record.time_ns;
        UdpPayload udp;
        if (capture_udp_payload(c->format, record, &udp) && udp.length == FFT2_PACKET_BYTES) {
            *out = {udp.data, record.time_ns};
            return true;
        }
        scan->skipped++;
    }
}

bool capture_collect_datagrams(const uint8_t* bytes, size_t size,
                               std::vector<RecordedDatagram>* out, CaptureScan* scan) {
    CaptureCursor cursor;
    // On a bad file header neither out nor scan has been touched.
    if (!capture_cursor_start(&cursor, bytes, size)) return false;
    RecordedDatagram d;
    while (capture_cursor_next(&cursor, &d, scan)) out->push_back(d);
    return true;
}
