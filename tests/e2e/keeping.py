"""Helpers for the tests of keeping an observation: the recorder, the pcap
format read with struct, the stream's transforms and powers recomputed from
recorded payloads, and palette PNG files decoded with zlib."""

import json
import os
import struct
import subprocess
import threading
import zlib

import numpy

from harness import build_folder, sim_path, wait_until

DATAGRAM = 1416
HEADER_BYTES = 24


def record_path():
    return os.path.join(build_folder(), "fft2-record")


def export_path():
    return os.path.join(build_folder(), "fft2-export")


class Recorder:
    """fft2-record running on a group and port; ready once it says it records."""

    def __init__(self, add_cleanup, out, offset, base_port, args=()):
        self.proc = subprocess.Popen(
            [record_path(), "--offset", str(offset), "--base-port", str(base_port), "--out", out]
            + [str(a) for a in args],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        add_cleanup(self._kill)
        self.err_lines = []
        self._reader = threading.Thread(target=self._read_err, daemon=True)
        self._reader.start()

        def ready():
            if self.proc.poll() is not None and not self._recording():
                self._reader.join(5)
                raise AssertionError("fft2-record ended (status %s) before recording: %s"
                                     % (self.proc.returncode, "".join(self.err_lines)))
            return self._recording()
        wait_until(ready, 20, what="fft2-record to join the group")

    def _recording(self):
        return any(" recording " in line for line in self.err_lines)

    def _read_err(self):
        for line in iter(self.proc.stderr.readline, b""):
            self.err_lines.append(line.decode("latin-1"))

    def _kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def stop(self, signal_number=15, timeout=30):
        """Signals the recorder (unless it ended already; signal 0: waits for
        it to end by itself) and returns (status, summary dict or None, stderr text)."""
        if signal_number and self.proc.poll() is None:
            self.proc.send_signal(signal_number)
        out = self.proc.stdout.read()
        self.proc.wait(timeout)
        self._reader.join(5)
        text = out.decode("latin-1").strip()
        return self.proc.returncode, json.loads(text) if text else None, "".join(self.err_lines)


def run_sim(offset, base_port, *args, timeout=120):
    """fft2-sim to its end; returns (status, summary dict or None, stderr)."""
    r = subprocess.run([sim_path(), "--offset", str(offset), "--base-port", str(base_port)]
                       + [str(a) for a in args], stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=timeout)
    text = r.stdout.decode("latin-1").strip()
    return r.returncode, json.loads(text) if text else None, r.stderr.decode("latin-1")


def record(add_cleanup, out, offset, base_port, sim_args, record_args=()):
    """Records one whole simulator run; returns (recorder summary, sim summary)."""
    rec = Recorder(add_cleanup, out, offset, base_port, record_args)
    status, sim, err = run_sim(offset, base_port, *sim_args)
    if status != 0:
        raise AssertionError("fft2-sim failed (%d): %s" % (status, err))
    status, summary, err = rec.stop()
    if status != 0:
        raise AssertionError("fft2-record failed (%d): %s" % (status, err))
    return summary, sim


def run_export(*args, timeout=120):
    """fft2-export; returns (status, summary dict or None, stderr)."""
    r = subprocess.run([export_path()] + [str(a) for a in args], stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=timeout)
    text = r.stdout.decode("latin-1").strip()
    return r.returncode, json.loads(text) if text else None, r.stderr.decode("latin-1")


# The pcap format.

MAGIC_NANO = 0xa1b23c4d
LINK_RAW = 101


class Capture:
    """A pcap file parsed: magic, link type, records of (ns, data, original
    length) and whether the file ends inside a record."""

    def __init__(self, data):
        magic, major, minor, _zone, _sigfigs, self.snaplen, self.link = struct.unpack_from(
            "<IHHiIII", data)
        self.magic, self.version = magic, (major, minor)
        self.records, self.truncated = [], False
        at = 24
        while at < len(data):
            if len(data) - at < 16:
                self.truncated = True
                break
            seconds, fraction, captured, length = struct.unpack_from("<IIII", data, at)
            if len(data) - at - 16 < captured:
                self.truncated = True
                break
            scale = 1 if magic == MAGIC_NANO else 1000
            self.records.append((seconds * 10**9 + fraction * scale,
                                 data[at + 16:at + 16 + captured], length))
            at += 16 + captured

    @classmethod
    def read(cls, path):
        with open(path, "rb") as f:
            return cls(f.read())

    def udp(self):
        """(ns, source, destination, destination port, payload) of each record,
        IPv4/UDP as a raw-IP link carries it; None for a record that is not."""
        out = []
        for ns, data, _length in self.records:
            if len(data) < 28 or data[0] >> 4 != 4 or data[9] != 17:
                out.append(None)
                continue
            ihl = (data[0] & 15) * 4
            udp_length = struct.unpack_from(">H", data, ihl + 4)[0]
            out.append((ns, data[12:16], data[16:20], struct.unpack_from(">H", data, ihl + 2)[0],
                        data[ihl + 8:ihl + udp_length]))
        return out

    def payloads(self):
        return [u[4] for u in self.udp() if u is not None and len(u[4]) == DATAGRAM]

    def times(self):
        return [u[0] for u in self.udp() if u is not None and len(u[4]) == DATAGRAM]


def write_capture(path, records, magic=MAGIC_NANO, link=LINK_RAW):
    """A pcap file of (ns, data) records."""
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", magic, 2, 4, 0, 0, 262144, link))
        for ns, data in records:
            f.write(struct.pack("<IIII", ns // 10**9, ns % 10**9, len(data), len(data)))
            f.write(data)


def ipv4_udp(payload, port, protocol=17):
    """An IPv4 packet from 127.0.0.1 to 239.255.0.0 carrying payload after a
    UDP header (checksums left zero: nothing here checks them)."""
    udp = struct.pack(">HHHH", 40000, port, 8 + len(payload), 0) + payload
    return struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0x4000, 1, protocol, 0,
                       bytes([127, 0, 0, 1]), bytes([239, 255, 0, 0])) + udp


# The stream's transforms and their powers, from the recorded payloads.

class Stream:
    """Parameters from the first two datagrams and the stream of values of a
    recording that starts with a transform, lost datagrams (gaps in the block
    numbers) zero-filled as the viewer does."""

    def __init__(self, payloads, times):
        even = next(p for p in payloads[:2] if struct.unpack_from("<H", p, 20)[0] % 2 == 0)
        odd = next(p for p in payloads[:2] if struct.unpack_from("<H", p, 20)[0] % 2 == 1)
        code = struct.unpack_from("<b", even, 22)[0]
        self.channels, self.float_samples = abs(code), code < 0
        self.sample_rate = int(struct.unpack_from("<f", even, 12)[0])
        self.n = 1 << struct.unpack_from("<b", odd, 22)[0]
        self.window = int(struct.unpack_from("<f", odd, 12)[0])
        self.centre = struct.unpack_from("<d", payloads[0], 0)[0]
        assert struct.unpack_from("<i", payloads[0], 16)[0] == 0
        kind = "<f4" if self.float_samples else "<i2"
        self.per_datagram = 348 if self.float_samples else 696
        pieces, self.lost, self.arrival = [], [], []
        block = None
        for p, ns in zip(payloads, times):
            number = struct.unpack_from("<H", p, 20)[0]
            # A lost datagram's values are zeros, taken in when the next one comes.
            for _ in range((number - block - 1) % 65536 if block is not None else 0):
                self.lost.append(len(self.arrival))
                self.arrival.append(ns)
                pieces.append(numpy.zeros(self.per_datagram))
            block = number
            self.arrival.append(ns)
            pieces.append(numpy.frombuffer(p, kind, offset=HEADER_BYTES).astype(numpy.float64))
        self.values = numpy.concatenate(pieces)
        self.v = 2 * self.channels * self.n
        self.count = len(self.values) // self.v

    def transform(self, t):
        return self.values[t * self.v:(t + 1) * self.v]

    def completed_at(self, t):
        """Arrival (ns) of the datagram that completed transform t."""
        return self.arrival[((t + 1) * self.v - 1) // self.per_datagram]

    def lost_in(self, first, end):
        """Lost datagrams with values in transforms first..end-1."""
        p = self.per_datagram
        return sum(1 for i in self.lost if i * p < end * self.v and (i + 1) * p > first * self.v)

    def powers(self, t, mode="TOTAL"):
        x = self.transform(t)
        if self.channels == 1:
            return x[0::2] ** 2 + x[1::2] ** 2
        a, b, c, d = x[0::4], x[1::4], x[2::4], x[3::4]
        total, lin0 = a * a + b * b + c * c + d * d, a * a + b * b
        circular = ((a + d) ** 2 + (b - c) ** 2) * 0.5
        return {"TOTAL": total, "LIN 0": lin0, "LIN 90": total - lin0,
                "C LEFT": circular, "C RIGHT": total - circular}[mode]

    def rows(self, average=1, mode="TOTAL"):
        """(powers, completion ns, lost datagrams) of each whole row of
        `average` transforms."""
        out = []
        for r in range(self.count // average):
            ts = range(r * average, (r + 1) * average)
            out.append((sum(self.powers(t, mode) for t in ts), self.completed_at(ts[-1]),
                        self.lost_in(ts[0], ts[-1] + 1)))
        return out


# Palette PNG files.

def read_png(path):
    """(palette [(r, g, b)], rows as a 2-D uint8 array of indices) of an
    8-bit palette PNG written unfiltered, as the writer does."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    at, idat, palette, size = 8, b"", None, None
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack_from(">IIBB", body)
            assert (depth, colour_type) == (8, 3), "not an 8-bit palette picture"
            size = (width, height)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    assert kind == b"IEND", "the PNG file ends early"
    width, height = size
    raw = numpy.frombuffer(zlib.decompress(idat), numpy.uint8).reshape(height, width + 1)
    assert not raw[:, 0].any(), "rows filtered"
    return palette, raw[:, 1:]


def png_texts(path):
    """{keyword: text} of a PNG file's tEXt and iTXt chunks (uncompressed),
    and the chunk types in file order."""
    with open(path, "rb") as f:
        data = f.read()
    at, texts, kinds = 8, {}, []
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        assert zlib.crc32(data[at + 4:at + 8 + length]) == struct.unpack_from(
            ">I", data, at + 8 + length)[0], "bad CRC in %s" % kind
        kinds.append(kind.decode("latin-1"))
        if kind == b"tEXt":
            key, value = body.split(b"\0", 1)
            texts[key.decode("latin-1")] = value.decode("latin-1")
        elif kind == b"iTXt":
            key, rest = body.split(b"\0", 1)
            assert rest[0] == 0, "compressed iTXt"
            _language, _translated, value = rest[2:].split(b"\0", 2)
            texts[key.decode("latin-1")] = value.decode("utf-8")
        at += 12 + length
    return texts, kinds


class PngPicture:
    """Palette indices of a PNG in the form screen_text reads text from."""

    def __init__(self, pixels):
        self.pixels = pixels
        self.height, self.width = pixels.shape

    def index(self, x, y):
        return int(self.pixels[y, x])
