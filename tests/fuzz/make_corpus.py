#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into tests/fuzz/corpus/: small
valid inputs of each kind and the inputs of the faults mended so far, so
that the short runs of scripts/test start from them."""

import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    os.makedirs(os.path.join(HERE, target), exist_ok=True)
    with open(os.path.join(HERE, target, name), "wb") as f:
        f.write(data)


def discovery(code=-1, rate=4800.0, log2=10, window=2.0):
    """Bytes 12..23 of an even and an odd datagram: the stream's parameters."""
    even = struct.pack("<fiHbB", rate, 0, 0, code, 0)
    odd = struct.pack("<fiHbB", window, 0, 1, log2, 0)
    return even + odd


def run(n):          # n datagrams in order, n 1..16
    return bytes([0 | (n - 1) << 4])


LOST, REPEAT, REORDER, TAKE_ALL = b"\x03", b"\x04", b"\x05", b"\xf9"


def hostile(offset):
    return b"\x06" + struct.pack("<i", offset)


def jump(values):
    return b"\x07" + struct.pack("<i", values)


# One channel of N = 1024 float values: V = 2048, datagram 5 straddles the
# end of the first transform (5 * 348 + 348 > 2048).
put("stream", "in_order", discovery() + run(16) * 4 + TAKE_ALL)
put("stream", "int16_two_channels", discovery(code=2, log2=6) + run(16) * 3 + TAKE_ALL)
put("stream", "tiny_transforms", discovery(code=-2, log2=1, rate=1.0) + run(16) * 6 + b"\x19" + run(16) * 6)
# Datagram 5, which straddles the end of the first transform, hostile.
for offset in (2048, -1, 1 << 30):
    put("stream", "hostile_offset_%d" % offset, discovery() + run(5) + hostile(offset) + run(16) * 2 + TAKE_ALL)
put("stream", "repeat_across_transform_end", discovery() + run(6) + REPEAT + run(16) * 2 + TAKE_ALL)
put("stream", "losses_reorders_jumps", discovery() + run(8) + LOST + run(4) + REORDER + jump(700) + run(8)
    + jump(-348) + run(16) + b"\x39" + run(16) * 4 + TAKE_ALL)
put("stream", "raw_header", discovery() + run(4) + b"\x18" + struct.pack("<d4sfiHbB", 1.4e12, b"", 0.0, 1000, 9, 0, 0)
    + run(8) + TAKE_ALL)

# The axis: log2 N - 1, width (256 + 4 x), rate, channels, centre; then
# operations: retune (0), pan up (1), pan down (2), Q (3), W (4).


def axis(log2, width, rate, channels, centre):
    return bytes([log2 - 1]) + struct.pack("<HIBd", (width - 256) // 4, rate, channels - 1, centre)


def retune(mhz):
    return b"\x00" + struct.pack("<d", mhz)


put("axis", "retune_1.4e12_n2048", axis(11, 1024, 48000, 1, 14.07) + retune(1.4e12) + b"\x01\x02\x02")
put("axis", "retune_8.8e12_n1024", axis(10, 1024, 48000, 1, 14.07) + retune(8.8e12) + b"\x02\x01")
put("axis", "5hz_two_channels_pan", axis(10, 1024, 5, 2, -5.96e8) + b"\x02\x02\x01")
put("axis", "zoom_and_pan", axis(13, 1200, 48000, 1, 14.07) + b"\x03\x03\x03\x01\x01\x02\x04\x04" + retune(145.5) + b"\x02")

# Settings: a flag (par_ui present), its length, par_ui, then the console.
CANONICAL = ("vga mode [10]\nfont scale [2]\nScreen width (%) [90]\nScreen height (%) [85]\n"
             "Netaddr offset [0]\nBase port [50000]\nMax scrfiles [26]\nMax lines [500]\n"
             "\nChange only between brackets.\n").encode()


def settings(par_ui, typed=b"", present=True):
    return bytes([1 if present else 0]) + struct.pack("<H", len(par_ui)) + par_ui + typed


put("settings", "canonical", settings(CANONICAL))
put("settings", "missing_then_dialog", settings(b"", b"s\n2\n90\n50005\n3\n85\n26\n500\n", present=False))
put("settings", "out_of_range_then_dialog", settings(CANONICAL.replace(b"[26]", b"[99]"),
                                                      b"S\n9\n1\n40\n65000\n15\n92\n36\n50\n"))

# The simulator's options, NUL between arguments.


def argv(*words):
    return b"\0".join(w.encode() for w in words)


put("sim_options", "soak", argv("--channels", "2", "--log2n", "10", "--loss", "0.0005", "--duplicate",
                                "@5,10-12", "--reorder", "0.001", "--short", "0.0002", "--long", "0.0002",
                                "--hostile", "0.0005", "--offset-jump", "700@rate=0.0002",
                                "--offset-jump", "-348@3", "--retune", "1.4e12@1"))
put("sim_options", "overload", argv("--speed", "max", "--log2n", "2", "--header-window=1000000000"))
put("sim_options", "carriers", argv("--carrier", "100:1e6:left:drift=3", "--carrier", "-200:5e5:lin30",
                                    "--int16", "--short-bytes", "10", "--long-bytes", "2000"))

# Capture files: the pcap header, then records of IPv4/UDP packets.
MICRO, NANO = 0xa1b2c3d4, 0xa1b23c4d
RAW, ETHERNET, SLL = 101, 1, 113


def pcap(records, magic=NANO, link=RAW, big=False, snaplen=262144, average=0, mode=0):
    """records: (seconds, fraction, packet[, captured, length]). average and
    mode: bytes 12 and 13 (sigfigs), which the fuzz target reads."""
    e = ">" if big else "<"
    out = struct.pack(e + "IHHiBBHII", magic, 2, 4, 0, average, mode, 0, snaplen, link)
    for r in records:
        seconds, fraction, packet = r[:3]
        captured = r[3] if len(r) > 3 else len(packet)
        length = r[4] if len(r) > 4 else len(packet)
        out += struct.pack(e + "IIII", seconds, fraction, captured, length) + packet
    return out


def udp(payload, proto=17, flags=0x4000, dport=50005):
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 28 + len(payload), 7, flags, 1, proto, 0,
                     bytes([10, 0, 0, 1]), bytes([239, 255, 0, 0]))
    return ip + struct.pack(">HHHH", 4321, dport, 8 + len(payload), 0) + payload


def fft2(block, offset, code=-1, rate=4800.0, log2=8, window=2.0, centre=14.07):
    """One datagram of the peer: the parameters by block parity, values 1.0."""
    param, byte = (rate, code) if block % 2 == 0 else (window, log2)
    head = struct.pack("<d4sfiHbB", centre, b"", param, offset, block & 0xffff, byte, 0)
    return head + struct.pack("<f", 1.0) * 348


def fft2_stream(count, code=-1, log2=8, first_block=0):
    """count datagrams in order; transform offsets modulo V = 2 x channels x N."""
    v = 2 * abs(code) * (1 << log2)
    per = 348 if code < 0 else 696
    return [fft2(first_block + i, (i * per) % v, code=code, log2=log2) for i in range(count)]


def timed(packets, start=1700000000, prefix=b""):
    return [(start + i // 4, 250000 * (i % 4), prefix + p) for i, p in enumerate(packets)]


small = timed([udp(d) for d in fft2_stream(8)])
put("capture", "small_nano", pcap(small, average=1))
put("capture", "truncated_last_packet", pcap(small)[:-700])
ether = bytes([1, 0, 0x5e, 0x7f, 0, 0, 2, 0, 0, 0, 0, 1, 0x08, 0x00])
put("capture", "big_endian_micro_ethernet_two_channels",
    pcap(timed([udp(d) for d in fft2_stream(10, code=2, log2=6)], prefix=ether),
         magic=MICRO, link=ETHERNET, big=True, average=2, mode=8))
peer = fft2_stream(4)
sll = bytes(14) + b"\x08\x00"
foreign = [udp(peer[0]), udp(b"tcp" * 20, proto=6), udp(peer[1]), udp(b"dns" * 10, dport=53),
           udp(peer[2][:1000]), udp(peer[2], flags=0x2000), b"\x60" + bytes(60), udp(peer[2]), udp(peer[3])]
put("capture", "foreign_traffic_linux_cooked", pcap(timed(foreign, prefix=sll), link=SLL))
# caplen above len, caplen above the snapshot length, a cut record, then a
# record whose caplen no packet can have.
odd = [(1, 0, udp(peer[0]), 1444, 1000), (1, 1, udp(peer[1]), 1444, 1444), (1, 2, udp(peer[2])[:600], 600, 1444),
       (1, 3, udp(peer[3]), 1444, 1444), (2, 0, b"", 0x7fffffff, 0x7fffffff)]
put("capture", "odd_lengths_huge_caplen", pcap(odd, magic=MICRO, snaplen=100))
# A bad record in the middle (0xffffffff bytes claimed): the reading goes
# on at the next two plausible headers.
bad = list(small)
bad[3] = (bad[3][0], bad[3][1], bad[3][2], 0xffffffff, 0xffffffff)
put("capture", "bad_record_in_the_middle", pcap(bad))

# The replay: 8 bytes (seed, the faults chosen by bit: loss, duplicate,
# reorder, short, long, hostile, then their rates, or @index with the top
# bit), then a capture file.
put("replay", "plain", bytes([1, 0, 0, 0, 0, 0, 0, 0]) + pcap(small))
put("replay", "every_fault", bytes([7, 0x3f, 20, 30, 40, 20, 20, 30]) + pcap(small))
put("replay", "reorder_then_lost", bytes([3, 0x05, 0x83, 0, 0x82, 0, 0, 0]) + pcap(small))
put("replay", "bad_record", bytes([1, 0x02, 0, 60, 0, 0, 0, 0]) + pcap(bad))
put("replay", "far_ahead", bytes([1, 0, 0, 0, 0, 0, 0, 0])
    + pcap([small[0], (small[1][0] + 100 * 86400, 0, small[1][2])] + small[2:]))

# The worker: the history's size and the picture's, then events: op % 5 is
# transforms (0, 1), a key (2), a retune (3) or failing reads (4).
def worker(size, lines, *ops):
    return bytes([size, lines] + list(ops))


TRANSFORMS_32 = 155   # 1 + 155 / 5 % 32 = 32 transforms
UP, DOWN, E, R = 2, 7, 12, 17
put("worker", "wrap_then_back", worker(0, 0, *[TRANSFORMS_32] * 8, UP, UP, DOWN, DOWN, DOWN))
put("worker", "averages_and_steps", worker(1, 1, *[TRANSFORMS_32] * 20, R, R, UP, E, DOWN, UP, R, DOWN, DOWN))
put("worker", "failing_reads", worker(2, 3, *[TRANSFORMS_32] * 20, 4, 7, UP, R, 9, 3, DOWN, E))
put("worker", "retunes", worker(3, 2, TRANSFORMS_32, 8, 13, 18, TRANSFORMS_32, UP, 23, 28, 33, DOWN))
