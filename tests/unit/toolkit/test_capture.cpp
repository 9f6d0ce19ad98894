// pcap files read from bytes: headers, records, the link types that carry
// IPv4, and the datagrams the recorder's own headers frame.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "net/packet.h"
#include "toolkit/capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes come from shifts, not from copying memory, so the file is the same on any host:
// 0xa1b2c3d4 is appended as d4 c3 b2 a1, or as a1 b2 c3 d4 when big is set.
void put32(Bytes& b, uint32_t v, bool big = false) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i)));
}

Bytes file_header(uint32_t magic, uint32_t link, bool big = false) {
    Bytes b;
    put32(b, magic, big);
    for (uint32_t v : {0x00040002u, 0u, 0u, 262144u}) put32(b, v, big);  // version, zone, sigfigs, snaplen
    // The magic and the four words above make 20 bytes. Cutting back to 16 drops the snapshot
    // length, which the next line appends again, so the header ends at 24 bytes with the link type
    // in the last four.
    b.resize(16);
    put32(b, 262144, big);
    put32(b, link, big);
    return b;
}

// UINT32_MAX in captured or length stands for the true packet size, so that one value cannot
// itself be claimed in a header. The packet's bytes are appended whole whatever the header claims,
// which lets a test write a record whose lengths disagree with its data.
void add_record(Bytes& file, const Bytes& packet, uint32_t seconds = 7, uint32_t fraction = 9,
                bool big = false, uint32_t captured = UINT32_MAX, uint32_t length = UINT32_MAX) {
    put32(file, seconds, big);
    put32(file, fraction, big);
    put32(file, captured == UINT32_MAX ? uint32_t(packet.size()) : captured, big);
    put32(file, length == UINT32_MAX ? uint32_t(packet.size()) : length, big);
    file.insert(file.end(), packet.begin(), packet.end());
}

// An IPv4/UDP packet as the recorder frames it, payload bytes 0, 1, 2, ...
Bytes ip_packet(int payload_bytes) {
    Bytes p(IPV4_UDP_HEADER + static_cast<size_t>(payload_bytes), 0);
    uint8_t* payload = p.data() + IPV4_UDP_HEADER;
    // The value wraps at 256, so payload byte i holds i modulo 256. The payload has to be filled
    // before the header is built, because the UDP checksum covers it.
    for (int i = 0; i < payload_bytes; i++) payload[i] = uint8_t(i);
    const uint8_t source[4] = {10, 1, 2, 3}, group[4] = {239, 255, 0, 4};
    build_ipv4_udp_header(p.data(), source, 4321, group, 50005, 77, payload, payload_bytes,
                          payload_bytes);
    return p;
}

Bytes with_prefix(const Bytes& prefix, const Bytes& packet) {
    Bytes p = prefix;
    p.insert(p.end(), packet.begin(), packet.end());
    return p;
}

// One's complement sum of big-endian 16-bit words, with an odd last byte taken as the high half of
// a word padded with zero: 01 02 03 gives 0x0102 + 0x0300 = 0x0402. Carries above 16 bits are
// folded back in, so 0x10001 becomes 2. Data that includes its own correct checksum sums to
// 0xffff.
uint16_t ones_sum(const uint8_t* p, int n) {
    uint32_t sum = 0;
    for (int i = 0; i + 1 < n; i += 2) sum += uint32_t(p[i] << 8 | p[i + 1]);
    if (n & 1) sum += uint32_t(p[n - 1] << 8);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(sum);
}

}  // namespace

TEST(CaptureHeader, MagicTellsByteOrderAndResolution) {
    struct Case {
        uint32_t magic;
        // big picks the byte order the header is written in, and in the accepted rows swapped is
        // expected to equal it, so little-endian files count as unswapped. ok is false for a magic
        // the reader must refuse.
        bool big, ok, swapped, nanoseconds;
    } cases[] = {
        {0xa1b2c3d4, false, true, false, false},
        {0xa1b23c4d, false, true, false, true},
        {0xa1b2c3d4, true, true, true, false},
        {0xa1b23c4d, true, true, true, true},
        {0x0a0d0d0a, false, false, false, false},  // pcapng
        {0x00000000, false, false, false, false},
    };
    for (const Case& c : cases) {
        Bytes b = file_header(c.magic, LINK_RAW, c.big);
        CaptureFormat f;
        ASSERT_EQ(capture_read_header(b.data(), b.size(), &f), c.ok) << std::hex << c.magic;
        if (!c.ok) continue;
        EXPECT_EQ(f.swapped, c.swapped);
        EXPECT_EQ(f.nanoseconds, c.nanoseconds);
        // The link type was written in the same byte order as the magic, so in the big-endian rows
        // this holds only if the reader swaps the later fields too.
        EXPECT_EQ(f.link_type, uint32_t(LINK_RAW));
    }
    Bytes b = file_header(0xa1b2c3d4, LINK_RAW);
    CaptureFormat f;
    // One byte short of the 24-byte header, with a good magic, must still be refused.
    EXPECT_FALSE(capture_read_header(b.data(), 23, &f));
}

TEST(CaptureRecords, TimesLengthsAndTruncation) {
    Bytes file = file_header(0xa1b2c3d4, LINK_RAW, true);
    // The magic is the microsecond one, so the fraction 250000 must come back as 250000000 ns.
    add_record(file, Bytes(10, 1), 1700000000, 250000, true);
    add_record(file, Bytes(3, 2), 1700000001, 0, true, 3, 60);  // cut by the snapshot length
    CaptureFormat f;
    ASSERT_TRUE(capture_read_header(file.data(), file.size(), &f));
    // capture_next moves this offset past each record it returns, so the calls have to run in file
    // order with the same variable.
    size_t at = CAPTURE_FILE_HEADER;
    CaptureRecord r;
    ASSERT_EQ(capture_next(f, file.data(), file.size(), &at, &r), CAPTURE_RECORD);
    EXPECT_EQ(r.time_ns, 1700000000LL * 1000000000 + 250000000);
    EXPECT_EQ(r.captured, 10u);
    ASSERT_EQ(capture_next(f, file.data(), file.size(), &at, &r), CAPTURE_RECORD);
    EXPECT_EQ(r.length, 60u);
    EXPECT_EQ(r.captured, 3u);
    EXPECT_EQ(capture_next(f, file.data(), file.size(), &at, &r), CAPTURE_END);

    // Every cut inside the second record reads as truncated after the first.
    size_t second = CAPTURE_FILE_HEADER + CAPTURE_RECORD_HEADER + 10;
    // The second record starts at 24 + 16 + 10 = 50 and the file ends at 69, so the cuts run from
    // 51 to 68: up to 65 they fall in the record header, from 66 on in the packet bytes. A size of
    // exactly 50 is left out because there the data stops on a record boundary.
    for (size_t size = second + 1; size < file.size(); size++) {
        size_t offset = CAPTURE_FILE_HEADER;
        ASSERT_EQ(capture_next(f, file.data(), size, &offset, &r), CAPTURE_RECORD);
        EXPECT_EQ(capture_next(f, file.data(), size, &offset, &r), CAPTURE_TRUNCATED) << size;
        // On truncation the offset stays at the start of the incomplete record instead of moving
        // into it.
        EXPECT_EQ(offset, second);
    }

    // A length beyond any packet is not trusted, even when the bytes are there.
    Bytes huge = file_header(0xa1b2c3d4, LINK_RAW);
    add_record(huge, Bytes(8, 0), 1, 0, false, 300000, 300000);
    // With the 8 packet bytes there is now more data than the 300000 bytes claimed, so running out
    // of input cannot explain the result. Only the size of the claim, above the snapshot length of
    // 262144, can.
    huge.resize(huge.size() + 300000);
    ASSERT_TRUE(capture_read_header(huge.data(), huge.size(), &f));
    at = CAPTURE_FILE_HEADER;
    EXPECT_EQ(capture_next(f, huge.data(), huge.size(), &at, &r), CAPTURE_TRUNCATED);
}

TEST(CaptureUdp, LinkTypesCarryingIpv4) {
    Bytes ip = ip_packet(40);
    Bytes ethernet = {1, 0, 0x5e, 0x7f, 0, 4, 2, 0, 0, 0, 0, 1, 0x08, 0x00};
    // The VLAN tag puts four bytes, 81 00 and the tag value 00 05, before the real EtherType 08
    // 00, so the IPv4 header starts at byte 18 instead of 14.
    Bytes vlan = {1, 0, 0x5e, 0x7f, 0, 4, 2, 0, 0, 0, 0, 1, 0x81, 0x00, 0, 5, 0x08, 0x00};
    Bytes ipv6 = {1, 0, 0x5e, 0x7f, 0, 4, 2, 0, 0, 0, 0, 1, 0x86, 0xdd};
    Bytes sll(16, 0), sll2(20, 0);
    // The first cooked header is 16 bytes with the protocol in its last two, while version 2 is 20
    // bytes with the protocol in its first two. One byte of 0x08 in the right place makes either
    // read 0x0800, IPv4.
    sll[14] = 0x08;
    sll2[0] = 0x08;
    // The four-byte address family is in the byte order of the capturing host, so the value 2 for
    // IPv4 has to be recognised both ways round.
    Bytes null_little = {2, 0, 0, 0}, null_big = {0, 0, 0, 2}, null_other = {24, 0, 0, 0};
    struct Case {
        const char* name;
        uint32_t link;
        Bytes packet;
        bool ok;
    } cases[] = {
        {"raw", LINK_RAW, ip, true},
        {"ipv4", 228, ip, true},
        {"ethernet", 1, with_prefix(ethernet, ip), true},
        {"ethernet vlan", 1, with_prefix(vlan, ip), true},
        {"ethernet ipv6", 1, with_prefix(ipv6, ip), false},
        {"linux cooked", 113, with_prefix(sll, ip), true},
        {"linux cooked v2", 276, with_prefix(sll2, ip), true},
        {"null little-endian", 0, with_prefix(null_little, ip), true},
        {"null big-endian", 0, with_prefix(null_big, ip), true},
        {"null not inet", 0, with_prefix(null_other, ip), false},
        {"unknown link", 147, ip, false},
    };
    for (const Case& c : cases) {
        Bytes file = file_header(0xa1b2c3d4, c.link);
        add_record(file, c.packet);
        CaptureFormat f;
        ASSERT_TRUE(capture_read_header(file.data(), file.size(), &f));
        size_t at = CAPTURE_FILE_HEADER;
        CaptureRecord r;
        ASSERT_EQ(capture_next(f, file.data(), file.size(), &at, &r), CAPTURE_RECORD) << c.name;
        UdpPayload u;
        ASSERT_EQ(capture_udp_payload(f, r, &u), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(u.length, 40) << c.name;
        // Payload byte 39 holds 39 only if the link prefix and both headers were stepped over
        // exactly; a start off by one byte would show another value.
        EXPECT_EQ(u.data[39], 39) << c.name;
        EXPECT_EQ(u.destination_port, 50005) << c.name;
        EXPECT_EQ(u.source_port, 4321) << c.name;
        EXPECT_EQ(u.destination[0], 239) << c.name;
        EXPECT_EQ(u.source[3], 3) << c.name;
    }
}

TEST(CaptureUdp, PacketsThatAreNotWholeUdpDatagrams) {
    // Changes a single byte of an otherwise good packet and leaves the checksums as they were, so
    // each refused row differs from an accepted packet in one field only.
    auto change = [](int at, uint8_t v) {
        Bytes p = ip_packet(40);
        p[size_t(at)] = v;
        return p;
    };
    Bytes options = ip_packet(40);
    options[0] = 0x46;  // a header of 24 bytes: 4 bytes of options before UDP
    options.insert(options.begin() + 20, {1, 1, 1, 0});
    // The IPv4 total length grows from 68 to 72 with the options, which fits in its low byte
    // without a carry. The header checksum is not redone, so this accepted row also relies on the
    // reader not rejecting a packet for it.
    options[3] = uint8_t(options[3] + 4);
    Bytes header_only = ip_packet(40);
    header_only.resize(19);
    // The offsets changed below are those of a 20-byte IPv4 header with UDP behind it. Byte 9 is
    // the protocol, and bit 0x20 of byte 6 says more fragments follow. 0x10 in byte 7 is a
    // fragment offset of 16 units of 8 bytes. Byte 3 ends the total length, 68 when intact, and
    // byte 25 ends the UDP length, 48 when intact, so 200 is too long for either and 4 is below
    // the 8-byte UDP header.
    struct Case {
        const char* name;
        Bytes packet;
        bool ok;
        int length;
    } cases[] = {
        {"options", options, true, 40},
        {"tcp", change(9, 6), false, 0},
        {"ipv6 version", change(0, 0x65), false, 0},
        {"more fragments", change(6, 0x60), false, 0},
        {"a later fragment", change(7, 0x10), false, 0},
        {"udp longer than ip", change(25, 200), false, 0},
        {"udp shorter than its header", change(25, 4), false, 0},
        {"ip total beyond the bytes", change(3, 200), false, 0},
        {"shorter than an IPv4 header", header_only, false, 0},
    };
    for (const Case& c : cases) {
        Bytes file = file_header(0xa1b23c4d, LINK_RAW);
        add_record(file, c.packet);
        CaptureFormat f;
        capture_read_header(file.data(), file.size(), &f);
        size_t at = CAPTURE_FILE_HEADER;
        CaptureRecord r;
        ASSERT_EQ(capture_next(f, file.data(), file.size(), &at, &r), CAPTURE_RECORD) << c.name;
        UdpPayload u;
        EXPECT_EQ(capture_udp_payload(f, r, &u), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(u.length, c.length) << c.name;
        }
    }
    // A record the capture cut short holds part of the datagram only.
    Bytes file = file_header(0xa1b23c4d, LINK_RAW);
    Bytes p = ip_packet(40);
    // All 68 bytes the IPv4 header announces are present here. Only the record's original length
    // of 78 against 68 captured marks it as cut, and that alone must be enough for a refusal.
    add_record(file, p, 1, 0, false, uint32_t(p.size()), uint32_t(p.size() + 10));
    CaptureFormat f;
    capture_read_header(file.data(), file.size(), &f);
    size_t at = CAPTURE_FILE_HEADER;
    CaptureRecord r;
    ASSERT_EQ(capture_next(f, file.data(), file.size(), &at, &r), CAPTURE_RECORD);
    UdpPayload u;
    EXPECT_FALSE(capture_udp_payload(f, r, &u));
}

TEST(CaptureUdp, RecorderHeadersCarryValidChecksums) {
    for (int bytes : {0, 1, 40, int(FFT2_PACKET_BYTES)}) {
        Bytes p = ip_packet(bytes);
        EXPECT_EQ(ones_sum(p.data(), 20), 0xffff) << bytes;
        // UDP: pseudo-header (addresses, protocol, length), then the datagram.
        Bytes pseudo(p.begin() + 12, p.begin() + 20);
        // The addresses, a zero, protocol 17 and the UDP length make 12 bytes. That is an even
        // number, so the datagram appended next keeps its 16-bit word alignment in the sum.
        pseudo.insert(pseudo.end(), {0, 17, p[24], p[25]});
        pseudo.insert(pseudo.end(), p.begin() + 20, p.end());
        EXPECT_EQ(ones_sum(pseudo.data(), int(pseudo.size())), 0xffff) << bytes;
    }
}

// The sum is taken eight bytes at a time: every length and content, all
// ones too (a sum of zero has two forms), must give a valid checksum.
TEST(CaptureUdp, RecorderChecksumsHoldForAnyPayload) {
    // The fixed seed gives the same payloads on every run, so a failure can be repeated.
    std::mt19937 random(3);
    for (int bytes : {2, 7, 8, 9, 15, 16, 17, 63, 1415, int(FFT2_PACKET_BYTES), 1417, 2048}) {
        for (int kind = 0; kind < 3; kind++) {
            Bytes p(IPV4_UDP_HEADER + static_cast<size_t>(bytes));
            uint8_t* payload = p.data() + IPV4_UDP_HEADER;
            for (int i = 0; i < bytes; i++)
                payload[i] = kind == 0 ? uint8_t(random()) : kind == 1 ? 0xff : 0;
            const uint8_t source[4] = {10, 1, 2, 3}, group[4] = {239, 255, 0, 4};
            build_ipv4_udp_header(p.data(), source, 4321, group, 50005, 77, payload, bytes, bytes);
            Bytes pseudo(p.begin() + 12, p.begin() + 20);
            pseudo.insert(pseudo.end(), {0, 17, p[24], p[25]});
            pseudo.insert(pseudo.end(), p.begin() + 20, p.end());
            EXPECT_EQ(ones_sum(pseudo.data(), int(pseudo.size())), 0xffff) << bytes << " kind " << kind;
            // A computed checksum of zero has to be stored as 0xffff, since zero in the field says
            // that none was sent. The sum above comes out as 0xffff with either form, so it cannot
            // tell them apart and the field is checked by itself.
            EXPECT_NE(p[26] | p[27], 0) << "0 means no checksum";
        }
    }
}

TEST(CaptureCollect, PeerDatagramsInOrderOthersCounted) {
    Bytes file = file_header(0xa1b23c4d, LINK_RAW);
    // The first and last records have exactly FFT2_PACKET_BYTES of payload; the two between are
    // shorter and one byte longer. Only the exact size is collected, and the time stamps 1 and 4
    // show that the order is kept.
    add_record(file, ip_packet(FFT2_PACKET_BYTES), 5, 1);
    add_record(file, ip_packet(100), 5, 2);
    add_record(file, ip_packet(FFT2_PACKET_BYTES + 1), 5, 3);
    add_record(file, ip_packet(FFT2_PACKET_BYTES), 5, 4);
    std::vector<RecordedDatagram> out;
    CaptureScan scan;
    ASSERT_TRUE(capture_collect_datagrams(file.data(), file.size(), &out, &scan));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].time_ns, 5000000001LL);
    EXPECT_EQ(out[1].time_ns, 5000000004LL);
    EXPECT_EQ(out[1].payload[FFT2_PACKET_BYTES - 1], uint8_t(FFT2_PACKET_BYTES - 1));
    EXPECT_EQ(scan.skipped, 2u);
    EXPECT_FALSE(scan.truncated);

    std::vector<RecordedDatagram> cut;
    CaptureScan cut_scan;
    // Taking 5 bytes off the end spoils only the last record. The call still succeeds, keeps the
    // first datagram and reports the cut through truncated.
    ASSERT_TRUE(capture_collect_datagrams(file.data(), file.size() - 5, &cut, &cut_scan));
    EXPECT_EQ(cut.size(), 1u);
    EXPECT_TRUE(cut_scan.truncated);

    // The text is longer than a file header, so it is refused for its content and not for its
    // length.
    const char text[] = "not a capture file, only text that is long enough";
    CaptureScan none;
    EXPECT_FALSE(capture_collect_datagrams(reinterpret_cast<const uint8_t*>(text), sizeof text, &out, &none));
}

// A record whose header claims a length no packet has does not end the
// reading: it goes on at the next two plausible record headers, and what it
// passed over is counted. A bad record with nothing good after it is a
// truncated end, as before.
TEST(CaptureCollect, BadRecordsArePassedOverToTheNextGoodOnes) {
    const Bytes packet = ip_packet(FFT2_PACKET_BYTES);
    const uint32_t record = CAPTURE_RECORD_HEADER + uint32_t(packet.size());
    struct Case {
        const char* name;
        std::vector<uint32_t> claimed;   // per record: its captured length, 0 for the true one
        size_t found;
        // damaged counts runs of passed-over data, and damaged_bytes their size with record
        // headers included. With records 0 and 2 bad, record 1 is not followed by a plausible
        // header, so reading resumes at record 3: one run of three records, two datagrams found.
        uint64_t damaged, damaged_bytes;
        bool truncated;
    };
    const Case cases[] = {
        {"0xfffffffe in the middle", {0, 0, 0xfffffffeu, 0, 0, 0}, 5, 1, record, false},
        {"beyond the snap length", {0, 300000, 0, 0}, 3, 1, record, false},
        {"longer than the rest", {0, 0, record * 3, 0}, 3, 1, record, false},
        {"two bad ones apart", {0xfffffffeu, 0, 0, 0xfffffff0u, 0, 0}, 4, 2, 2 * uint64_t(record), false},
        // A good record between two bad ones has no plausible header after it.
        {"two bad ones close", {0xfffffffeu, 0, 0xfffffff0u, 0, 0}, 2, 1, 3 * uint64_t(record), false},
        {"bad at the end", {0, 0, 0xfffffffeu}, 2, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = file_header(0xa1b23c4d, LINK_RAW);
        // Only the captured length in the header is falsified; the packet behind it stays whole,
        // so the records keep an even spacing of record bytes. A claimed 0 becomes UINT32_MAX,
        // which add_record turns into the true size.
        for (size_t i = 0; i < c.claimed.size(); i++)
            add_record(file, packet, 1700000000, uint32_t(1000 * i), false,
                       c.claimed[i] ? c.claimed[i] : UINT32_MAX);
        std::vector<RecordedDatagram> out;
        CaptureScan scan;
        ASSERT_TRUE(capture_collect_datagrams(file.data(), file.size(), &out, &scan));
        EXPECT_EQ(out.size(), c.found);
        EXPECT_EQ(scan.damaged, c.damaged);
        EXPECT_EQ(scan.damaged_bytes, c.damaged_bytes);
        EXPECT_EQ(scan.truncated, c.truncated);
        EXPECT_EQ(scan.skipped, 0u);
        for (const RecordedDatagram& d : out) {
            // The last payload byte and the second of the stamp come out right only if reading
            // resumed exactly on a record boundary.
            EXPECT_EQ(d.payload[FFT2_PACKET_BYTES - 1], uint8_t(FFT2_PACKET_BYTES - 1));
            EXPECT_EQ(d.time_ns / 1000000000, 1700000000);
        }
    }
}
