#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into tests/fuzz/corpus/: small
valid inputs of each kind and the inputs of the faults mended so far, so
that the short runs of scripts/test start from them."""

import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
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
