"""Keeping an observation: fft2-record writes the stream to pcap files that
tcpdump and the tests' own parser read, fft2-sim --replay sends them again,
fft2-export turns them into HDF5 rows (read with h5py) and a PNG waterfall,
all with real multicast in the test's private network namespace."""

import datetime
import json
import os
import resource
import shutil
import struct
import subprocess
import time
import unittest

import h5py
import numpy

from keeping import (DATAGRAM, LINK_RAW, MAGIC_NANO, Capture, PngPicture, Recorder, Stream,
                     export_path, ipv4_udp, png_texts, read_png, record, record_path, run_export,
                     run_sim, write_capture)
from harness import scratch_folder
from screen_text import read_at
from test_fft2_sim import Receiver
from viewer_session import require_private_network

N_LOG2 = 8  # N = 256: small files, quick tests
N = 1 << N_LOG2


def utc_iso(ns):
    """UTC nanoseconds as the tools write them: 2024-05-01T21:07:03.123456789Z."""
    when = datetime.datetime.fromtimestamp(ns // 10**9, datetime.timezone.utc)
    return when.strftime("%Y-%m-%dT%H:%M:%S") + ".%09dZ" % (ns % 10**9)


def utc_clock(ns):
    """2024-05-01 21:07:03, as the picture's labels and caption have it."""
    return datetime.datetime.fromtimestamp(ns // 10**9, datetime.timezone.utc).strftime(
        "%Y-%m-%d %H:%M:%S")


def caption_lines(pixels, count, cell_height=14, top=3):
    """The first count text lines of a picture, its caption, read in the viewer's font."""
    shot = PngPicture(pixels)
    return [read_at(shot, 4, top + i * cell_height, (shot.width - 8) // 8).rstrip()
            for i in range(count)]


def in_small_tmpfs(folder, size, command, keep):
    """command with a tmpfs of size mounted on folder (a mount namespace of
    its own); afterwards the files named in keep are copied out to
    folder + ".kept". Returns the CompletedProcess."""
    kept = folder + ".kept"
    os.makedirs(kept, exist_ok=True)
    script = ('mount -t tmpfs -o size=%s tmpfs "$1" || exit 99; shift; "$@"; rc=$?; '
              'for f in %s; do [ -e "$f" ] && cp "$f" "%s/"; done; exit $rc'
              % (size, " ".join('"%s"' % os.path.join(folder, k) for k in keep), kept))
    return subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", folder] + command,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)


class RecordReplayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_private_network()

    def test_record_read_by_tcpdump_and_replayed_byte_for_byte(self):
        folder = scratch_folder(self)
        first = os.path.join(folder, "night.pcap")
        listener = Receiver(2, 43000)
        summary, sim = record(self.addCleanup, first, 2, 43000,
                              ["--transforms", 400, "--speed", "max", "--log2n", N_LOG2])
        heard = listener.finish()
        self.assertEqual(len(heard), sim["datagrams"])

        self.assertEqual((summary["datagrams"], summary["bytes"], summary["gaps"]),
                         (sim["datagrams"], sim["datagrams"] * DATAGRAM, 0))
        capture = Capture.read(first)
        self.assertEqual((capture.magic, capture.link, capture.truncated),
                         (MAGIC_NANO, LINK_RAW, False))
        self.assertEqual(capture.payloads(), heard)
        udp = capture.udp()
        self.assertEqual({(bytes(u[2]), u[3]) for u in udp}, {(bytes([239, 255, 0, 2]), 43005)})
        times = capture.times()
        self.assertEqual(times, sorted(times))
        start = datetime.datetime.fromisoformat(summary["first"].replace("Z", "+00:00"))
        self.assertEqual(int(start.timestamp()), times[0] // 10**9)
        self.assertAlmostEqual(summary["seconds"], (times[-1] - times[0]) * 1e-9, places=6)

        dump = subprocess.run(["tcpdump", "-nn", "-r", first], capture_output=True, timeout=60)
        self.assertEqual(dump.returncode, 0, dump.stderr)
        lines = dump.stdout.decode().splitlines()
        self.assertEqual(len(lines), sim["datagrams"])
        self.assertTrue(all("> 239.255.0.2.43005: UDP, length 1416" in l for l in lines), lines[0])

        # The replay, on another group and port, recorded again.
        second = os.path.join(folder, "again.pcap")
        rec = Recorder(self.addCleanup, second, 7, 43010)
        status, replay, err = run_sim(7, 43010, "--replay", first, "--speed", "max")
        self.assertEqual(status, 0, err)
        self.assertEqual((replay["datagrams"], replay["skipped"]), (sim["datagrams"], 0))
        status, again, err = rec.stop()
        self.assertEqual(status, 0, err)
        self.assertEqual(Capture.read(second).payloads(), heard)

    def test_limits_rotation_and_refusals(self):
        folder = scratch_folder(self)
        out = os.path.join(folder, "part.pcap")
        rec = Recorder(self.addCleanup, out, 3, 43020, ["--datagrams", 500, "--rotate-mb", 0.2])
        run_sim(3, 43020, "--transforms", 400, "--speed", "max", "--log2n", N_LOG2)
        status, summary, err = rec.stop()
        self.assertEqual((status, summary["datagrams"], summary["stopped"]), (0, 500, "count"), err)
        parts = sorted(f for f in os.listdir(folder) if f.startswith("part-"))
        self.assertEqual(parts, ["part-%04d.pcap" % i for i in range(1, len(parts) + 1)])
        self.assertEqual(len(parts), summary["files"])
        self.assertGreater(len(parts), 1)
        payloads = []
        for p in parts:
            path = os.path.join(folder, p)
            self.assertLessEqual(os.path.getsize(path), 200000)
            self.assertEqual(subprocess.run(["tcpdump", "-r", path], capture_output=True).returncode, 0)
            payloads += Capture.read(path).payloads()
        self.assertEqual(len(payloads), 500)

        # A time limit with nothing sent: an empty, readable file.
        quiet = os.path.join(folder, "quiet.pcap")
        status, summary, err = Recorder(self.addCleanup, quiet, 3, 43025, ["--seconds", 0.3]).stop(
            signal_number=0)
        self.assertEqual((status, summary["datagrams"], summary["first"], summary["stopped"]),
                         (0, 0, None, "time"), err)
        self.assertEqual(Capture.read(quiet).records, [])

        existing = os.path.join(folder, "kept.pcap")
        with open(existing, "wb") as f:
            f.write(b"keep me")
        cases = [
            ("existing file", ["--out", existing], existing),
            ("unwritable folder", ["--out", os.path.join(folder, "no", "such.pcap")], None),
            ("no --out", [], None),
            ("bad offset", ["--out", os.path.join(folder, "x.pcap"), "--offset", "16"], "x.pcap"),
            ("unknown option", ["--out", os.path.join(folder, "y.pcap"), "--fast"], "y.pcap"),
        ]
        for what, args, path in cases:
            with self.subTest(what):
                r = subprocess.run([record_path()] + args, capture_output=True, timeout=20)
                self.assertEqual(r.returncode, 2)
                self.assertIn(b"fft2-record: ", r.stderr)
                self.assertEqual(r.stdout, b"")
                if path == existing:
                    with open(existing, "rb") as f:
                        self.assertEqual(f.read(), b"keep me")
                elif path:
                    self.assertFalse(os.path.exists(os.path.join(folder, path)))

    def test_full_disk_ends_the_file_at_a_whole_packet(self):
        folder = scratch_folder(self)
        disk = os.path.join(folder, "disk")
        os.mkdir(disk)
        # The recorder in a mount namespace with a 300 kB disk; the simulator
        # sends more than that once it says it records.
        command = [record_path(), "--offset", "4", "--base-port", "43030", "--out",
                   os.path.join(disk, "full.pcap"), "--seconds", "60"]
        proc = subprocess.Popen(["unshare", "-m", "sh", "-c",
                                 'mount -t tmpfs -o size=300k tmpfs "$1" || exit 99; shift; "$@"; '
                                 'rc=$?; cp "$0/full.pcap" "$0.kept.pcap"; exit $rc',
                                 disk, disk] + command,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        line = b" "
        while line and b" recording " not in line:   # said once the group is joined
            line = proc.stderr.readline()
        self.assertTrue(line, "fft2-record ended before recording")
        run_sim(4, 43030, "--transforms", 2000, "--speed", "max", "--log2n", N_LOG2)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 1, err)
        self.assertIn(b"No space left on device", err)
        summary = json.loads(out)
        self.assertEqual(summary["stopped"], "error")
        capture = Capture.read(disk + ".kept.pcap")
        self.assertFalse(capture.truncated)
        self.assertEqual(len(capture.payloads()), summary["datagrams"])
        self.assertGreater(summary["datagrams"], 100)
        self.assertEqual(subprocess.run(["tcpdump", "-r", disk + ".kept.pcap"],
                                        capture_output=True).returncode, 0)


class ExportTest(unittest.TestCase):
    """Recordings made once: one channel of floats, the same with lost
    datagrams, two channels of int16."""

    @classmethod
    def setUpClass(cls):
        require_private_network()
        cls.folder = scratch_folder()
        cls.one = os.path.join(cls.folder, "one.pcap")
        cls.two = os.path.join(cls.folder, "two.pcap")
        cls.lossy = os.path.join(cls.folder, "lossy.pcap")
        # In real time (0.4 s each), so that rows lie apart in time.
        common = ["--transforms", 150, "--log2n", N_LOG2]
        record(cls.addClassCleanup, cls.one, 5, 43040, common + ["--carrier", "2812.5:1e9"])
        record(cls.addClassCleanup, cls.two, 5, 43040, common + ["--channels", 2, "--int16"])
        # One lost datagram inside a transform, two running across a border
        # (V = 512 values, 348 a datagram), one at the end of a row of two.
        record(cls.addClassCleanup, cls.lossy, 5, 43040,
               common + ["--speed", "max", "--loss", "@40,100,101,147"])
        cls.streams = {}
        for path in (cls.one, cls.two, cls.lossy):
            c = Capture.read(path)
            cls.streams[path] = Stream(c.payloads(), c.times())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def run_ok(self, *args):
        status, summary, err = run_export(*args)
        self.assertEqual(status, 0, err)
        return summary, err

    def test_hdf5_rows_equal_the_powers_of_the_recorded_payloads(self):
        self.assertEqual(self.streams[self.lossy].lost, [40, 100, 101, 147])
        cases = [(self.one, 1, None), (self.one, 3, None), (self.two, 1, "TOTAL"),
                 (self.two, 2, "C LEFT"), (self.two, 2, "LIN 90"), (self.lossy, 1, None),
                 (self.lossy, 2, None)]
        for path, average, mode in cases:
            with self.subTest(path=os.path.basename(path), average=average, mode=mode):
                stream = self.streams[path]
                out = os.path.join(self.folder, "rows.h5")
                args = [path, "--hdf5", out, "--average", average, "--force"]
                if mode:
                    args += ["--mode", mode]
                summary, _ = self.run_ok(*args)
                expected = stream.rows(average, mode or "TOTAL")
                with h5py.File(out, "r") as f:
                    power = f["power"][:]
                    self.assertEqual(power.dtype, numpy.float32)
                    self.assertEqual(power.shape, (len(expected), N))
                    self.assertEqual(summary["rows"], len(expected))
                    scale = max(float(numpy.max(numpy.abs(e))) for e, _, _ in expected)
                    for r, (powers, _, _) in enumerate(expected):
                        numpy.testing.assert_allclose(power[r], powers, rtol=1e-5,
                                                      atol=1e-6 * scale)
                    self.assertEqual(list(f["time"][:]), [ns * 1e-9 for _, ns, _ in expected])
                    self.assertEqual(list(f["lost"][:]), [lost for _, _, lost in expected])
                    self.assertEqual(summary["lost"], sum(lost for _, _, lost in expected))
                    self.assertEqual(f["lost"].dtype, numpy.uint32)
                    self.assertTrue(numpy.all(f["centre_frequency"][:] == stream.centre))
                    bin_hz = stream.sample_rate / N
                    numpy.testing.assert_allclose(
                        f["frequency"][:], stream.centre * 1e6 + (numpy.arange(N) - N // 2) * bin_hz)
                    self.assertEqual(f["frequency"][N // 2], stream.centre * 1e6)
                    a = f.attrs
                    self.assertEqual(
                        (a["sample_rate"], a["fft_size"], a["channels"], a["window_parameter"],
                         a["average"], a["mode"], list(a["source"]), a["format_version"]),
                        (stream.sample_rate, N, stream.channels, stream.window, average,
                         mode or ("POWER" if stream.channels == 1 else "TOTAL"), [path], 1))
                    self.assertAlmostEqual(float(a["overlap"]), 0.5)
                    self.assertIsNotNone(f["power"].compression)

    def test_from_to_choose_rows_by_their_utc_time(self):
        whole = os.path.join(self.folder, "whole.h5")
        part = os.path.join(self.folder, "part.h5")
        self.run_ok(self.one, "--hdf5", whole, "--force")
        with h5py.File(whole, "r") as f:
            times = list(f["time"][:])

        def just_after(t):
            """The whole millisecond after t, as text and in seconds."""
            ms = int(t * 1000) + 1
            when = datetime.datetime.fromtimestamp(ms // 1000, datetime.timezone.utc)
            return when.strftime("%Y-%m-%dT%H:%M:%S") + ".%03dZ" % (ms % 1000), ms / 1000

        (start, start_s), (end, end_s) = just_after(times[20]), just_after(times[90])
        self.run_ok(self.one, "--hdf5", part, "--from", start, "--to", end, "--force")
        expected = [t for t in times if start_s <= t <= end_s]
        with h5py.File(part, "r") as f:
            self.assertEqual(list(f["time"][:]), expected)
        self.assertTrue(0 < len(expected) < len(times) - 40)

    def test_png_shows_the_carrier_in_its_column(self):
        out = os.path.join(self.folder, "night.png")
        summary, _ = self.run_ok(self.one, "--png", out, "--force")
        palette, pixels = read_png(out)
        self.assertEqual(palette[15], (252, 252, 252))
        height = pixels.shape[0]
        rows = summary["rows"]
        top = height - rows - 1   # data rows end above the bottom border
        data = pixels[top:top + rows]
        full = [x for x in range(pixels.shape[1]) if numpy.all(data[:, x] == 15)]
        # The two borders and the carrier: bin N/2 + 15, shown one bin per column
        # from bin 1 on, right of the left border.
        self.assertEqual(len(full), 3, full)
        left, carrier, right = full
        self.assertEqual(carrier - left, N // 2 + 15)
        self.assertEqual(right - left - 1, N - 2)
        self.assertTrue(numpy.all(pixels[top - 1, left:right + 1] == 15))
        self.assertTrue(numpy.all(pixels[-1, left:right + 1] == 15))
        # The first time label stands left of the picture, the scale above it.
        self.assertTrue(numpy.any(pixels[top:top + 12, :left - 2] != 0))
        self.assertTrue(numpy.any(pixels[:top - 1, left:right] != 0))

        narrow = os.path.join(self.folder, "narrow.png")
        self.run_ok(self.one, "--png", narrow, "--width", N // 2, "--force")
        _, merged = read_png(narrow)
        self.assertLess(merged.shape[1], pixels.shape[1])
        self.assertEqual(merged.shape[0], height)

    def test_png_says_what_it_shows_in_its_caption_and_its_text_chunks(self):
        stream = self.streams[self.two]
        rows = stream.rows(2, "C LEFT")
        first, last = rows[0][1], rows[-1][1]
        average = "2 transforms = %.4g s" % (2 * 0.5 * N / stream.sample_rate)
        oldest = os.path.join(self.folder, "described.png")
        newest = os.path.join(self.folder, "newest.png")
        common = [self.two, "--average", 2, "--mode", "C LEFT", "--ref", 0.5, "--gain", 10, "--force"]
        self.run_ok(*common, "--png", oldest)
        self.run_ok(*common, "--png", newest, "--newest-first")
        end = utc_clock(last)
        end = end[11:] if end[:10] == utc_clock(first)[:10] else end
        caption = ["centre %.6f MHz, bin %g Hz" % (stream.centre, stream.sample_rate / N),
                   "C LEFT, average " + average, "%s to %s UTC" % (utc_clock(first), end),
                   "colour ref 0.5 decades, gain 10 levels/decade"]
        texts = {"Centre frequency": "%.6f MHz" % stream.centre,
                 "Bin width": "%g Hz" % (stream.sample_rate / N), "Mode": "C LEFT",
                 "Average": average, "Colour reference": "0.5 decades",
                 "Colour gain": "10 levels per decade", "Oldest line": utc_iso(first),
                 "Newest line": utc_iso(last), "Source": self.two}
        pictures = {}
        for path, direction in ((oldest, "down: oldest at the top"), (newest, "up: newest at the top")):
            with self.subTest(direction):
                _, pixels = pictures[direction[:2]] = read_png(path)
                self.assertEqual(caption_lines(pixels, 5), caption + ["time runs " + direction])
                found, kinds = png_texts(path)
                self.assertEqual({k: found.get(k) for k in texts}, texts)
                self.assertEqual(found["Time direction"], direction.split(": ")[1])
                self.assertTrue(found["Software"].startswith("fft2-export "), found)
                self.assertIn("--average 2", found["Comment"])
                # The texts come before the pixels, where readers look first.
                self.assertLess(kinds.index("tEXt"), kinds.index("IDAT"))
        # The lines waited beside the output; nothing of that is left.
        self.assertEqual([f for f in os.listdir(self.folder) if ".lines-" in f], [])

        # The same lines in the other order; each first label names the top line's time.
        _, a = pictures["do"]
        _, b = pictures["up"]
        self.assertEqual(a.shape, b.shape)
        count = len(rows)
        top = a.shape[0] - count - 1
        # The picture's left border, right of the labels and their ticks.
        left = min(x for x in range(a.shape[1]) if numpy.all(a[top:top + count, x] == 15))
        numpy.testing.assert_array_equal(b[top:top + count, left:], a[top:top + count, left:][::-1])
        self.assertFalse(numpy.array_equal(a[top:top + count, left:], b[top:top + count, left:]))
        for pixels, time in ((a, first), (b, last)):
            self.assertEqual(read_at(PngPicture(pixels), 2, top, 19), utc_clock(time))

    def test_replay_keeps_the_recorded_pace_and_takes_faults(self):
        capture = Capture.read(self.one)
        payloads, times = capture.payloads(), capture.times()
        span = (times[-1] - times[0]) * 1e-9
        self.assertGreater(span, 0.3)   # recorded in real time
        listener = Receiver(6, 43080)
        status, replay, err = run_sim(6, 43080, "--replay", self.one, "--speed", 2,
                                      "--loss", "@5,6")
        heard = listener.finish()
        self.assertEqual(status, 0, err)
        self.assertEqual(heard, payloads[:5] + payloads[7:])
        self.assertEqual((replay["datagrams"], replay["faults"]["loss"]), (len(payloads) - 2, 2))
        # Sent no faster than half the recorded pace.
        self.assertGreaterEqual(replay["seconds"], span / 2 * 0.95)

    def test_replay_of_a_time_stamp_far_ahead_waits_quietly(self):
        # The second datagram is due 100 days after the first: more
        # milliseconds than an int holds. The replay waits without spinning
        # (little CPU time) and ends at --seconds, with no report of
        # undefined behaviour from a sanitizer build.
        records = [(ns, d) for ns, d, _ in Capture.read(self.one).records[:2]]
        records[1] = (records[1][0] + 100 * 86400 * 10**9, records[1][1])
        ahead = os.path.join(self.folder, "ahead.pcap")
        write_capture(ahead, records)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        started = time.monotonic()
        status, replay, err = run_sim(5, 43085, "--replay", ahead, "--seconds", 1)
        took = time.monotonic() - started
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        self.assertEqual((status, replay["stopped"], replay["datagrams"]), (0, "time", 1), err)
        self.assertNotIn("runtime error", err)
        self.assertLess(took, 20)
        self.assertLess(cpu, 0.5 * took)

    def test_bad_input_and_options(self):
        garbage = os.path.join(self.folder, "garbage.pcap")
        with open(garbage, "wb") as f:
            f.write(b"this is not a capture file at all" * 4)
        out = os.path.join(self.folder, "never.h5")
        cases = [
            ("not pcap", [garbage, "--hdf5", out]),
            ("missing file", [os.path.join(self.folder, "nothing.pcap"), "--hdf5", out]),
            ("mode on one channel", [self.one, "--hdf5", out, "--mode", "C LEFT"]),
            ("unknown mode", [self.two, "--hdf5", out, "--mode", "SIDEWAYS"]),
            ("no output", [self.one]),
            ("bad average", [self.one, "--hdf5", out, "--average", "0"]),
            ("to before from", [self.one, "--hdf5", out, "--from", "2030-01-01T00:00",
                                "--to", "2020-01-01T00:00"]),
        ]
        for what, args in cases:
            with self.subTest(what):
                status, summary, err = run_export(*args)
                self.assertEqual(status, 2, err)
                self.assertIn("fft2-export: ", err)
                self.assertFalse(os.path.exists(out))
        status, _, err = run_sim(5, 43050, "--replay", garbage)
        self.assertEqual(status, 2, err)
        # An empty value is named for what the option takes.
        status, _, err = run_export(self.two, "--hdf5", out, "--mode", "")
        self.assertEqual(status, 2, err)
        self.assertIn('--mode: a mode name, got ""', err)

    def test_truncated_capture_and_other_traffic(self):
        with open(self.one, "rb") as f:
            data = f.read()
        cut = os.path.join(self.folder, "cut.pcap")
        with open(cut, "wb") as f:
            f.write(data[:-700])   # the last packet cut in its middle
        whole, _ = self.run_ok(self.one, "--hdf5", os.path.join(self.folder, "w.h5"), "--force")
        summary, err = self.run_ok(cut, "--hdf5", os.path.join(self.folder, "c.h5"), "--force")
        self.assertIn("truncated", err)
        self.assertEqual(summary["truncated"], 1)
        self.assertGreaterEqual(summary["transforms"], whole["transforms"] - 1)
        status, replay, err = run_sim(5, 43060, "--replay", cut, "--speed", "max")
        self.assertEqual(status, 0, err)
        self.assertEqual(replay["datagrams"], len(Capture.read(cut).payloads()))

        # Other traffic among the stream: a short UDP datagram, a TCP packet,
        # a 1416-byte datagram in a fragment-free packet of another protocol.
        capture = Capture.read(self.one)
        records = [(ns, d) for ns, d, _ in capture.records]
        ns = records[0][0]
        foreign = [(ns, ipv4_udp(b"hello", 43045)), (ns, ipv4_udp(b"x" * 60, 80, protocol=6)),
                   (ns, ipv4_udp(bytes(DATAGRAM), 43045, protocol=6))]
        mixed = os.path.join(self.folder, "mixed.pcap")
        write_capture(mixed, records[:10] + foreign + records[10:])
        clean_h5, mixed_h5 = (os.path.join(self.folder, n) for n in ("clean.h5", "mixed.h5"))
        self.run_ok(self.one, "--hdf5", clean_h5, "--force")
        summary, _ = self.run_ok(mixed, "--hdf5", mixed_h5, "--force")
        self.assertEqual(summary["skipped"], 3)
        with h5py.File(clean_h5, "r") as a, h5py.File(mixed_h5, "r") as b:
            self.assertTrue(numpy.array_equal(a["power"][:], b["power"][:]))
        status, replay, err = run_sim(5, 43070, "--replay", mixed, "--speed", "max")
        self.assertEqual((status, replay["skipped"]), (0, 3))

        only_foreign = os.path.join(self.folder, "foreign.pcap")
        write_capture(only_foreign, foreign)
        status, _, err = run_export(only_foreign, "--hdf5", os.path.join(self.folder, "f.h5"))
        self.assertEqual(status, 2, err)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "f.h5")))

    def test_bad_record_is_passed_over(self):
        # The fourth record's header claims 0xffffffff bytes: the reading goes
        # on at the fifth, and the summary says what it passed over.
        with open(self.one, "rb") as f:
            data = bytearray(f.read())
        at = 24
        for _ in range(3):
            at += 16 + struct.unpack_from("<I", data, at + 8)[0]
        record = 16 + struct.unpack_from("<I", data, at + 8)[0]
        struct.pack_into("<I", data, at + 8, 0xffffffff)
        bad = os.path.join(self.folder, "bad.pcap")
        with open(bad, "wb") as f:
            f.write(data)
        whole, _ = self.run_ok(self.one, "--hdf5", os.path.join(self.folder, "whole.h5"), "--force")
        summary, err = self.run_ok(bad, "--hdf5", os.path.join(self.folder, "bad.h5"), "--force")
        self.assertEqual((summary["damaged"], summary["damaged_bytes"], summary["truncated"]),
                         (1, record, 0), err)
        self.assertIn("1 bad records", err)
        self.assertGreaterEqual(summary["rows"], whole["rows"] - 1)
        status, replay, err = run_sim(5, 43075, "--replay", bad, "--speed", "max")
        self.assertEqual((status, replay["damaged"], replay["datagrams"]),
                         (0, 1, len(Capture.read(self.one).payloads()) - 1), err)

    def test_a_stream_that_changes_size_is_said(self):
        # One channel of floats, then two channels of int16 (another size).
        first = [(ns, d) for ns, d, _ in Capture.read(self.one).records]
        second = [(ns, d) for ns, d, _ in Capture.read(self.two).records]
        changing = os.path.join(self.folder, "changing.pcap")
        write_capture(changing, first + second)
        alone, _ = self.run_ok(self.one, "--hdf5", os.path.join(self.folder, "alone.h5"), "--force")
        summary, err = self.run_ok(changing, "--hdf5", os.path.join(self.folder, "changing.h5"),
                                   "--force")
        self.assertEqual((summary["rows"], summary["bins"], summary["channels"], summary["other_size"]),
                         (alone["rows"], N, 1, len(second)), err)
        self.assertIn("the stream changes size at", err)
        self.assertIn("%d datagrams of another size are left out" % len(second), err)

    def test_full_disk_removes_the_output(self):
        # Colours that the noise changes from pixel to pixel: no small PNG.
        for kind, name, extra in (("--hdf5", "full.h5", []),
                                  ("--png", "full.png", ["--ref", "4.5", "--gain", "10"])):
            with self.subTest(kind):
                disk = os.path.join(self.folder, "disk" + kind.strip("-"))
                os.makedirs(disk, exist_ok=True)
                r = in_small_tmpfs(disk, "8k", [export_path(), self.one, kind,
                                                os.path.join(disk, name), "--quiet"] + extra,
                                   [name])
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(b"No space left on device", r.stderr)
                self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(disk + ".kept", name)))


if __name__ == "__main__":
    unittest.main()
