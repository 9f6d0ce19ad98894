"""fft2-sim, read back through a real multicast socket and parsed with struct."""

import array
import itertools
import json
import math
import os
import socket
import struct
import subprocess
import threading
import time
import unittest

SIM = os.path.join(os.environ.get("DULMO_BUILD", "../../build"), "fft2-sim")

DATAGRAM = 1416
HEADER = struct.Struct("<dIfiHbB")  # centre, bytes 8..11, param_float, offset, block, param_byte, byte 23
IP_RECVTTL = 12  # Linux values; the socket module lacks IP_RECVTTL
IP_TTL = 2

_ports = itertools.count(41000, 10)


def next_base_port():
    return next(_ports)


class Header:
    def __init__(self, datagram):
        (self.centre, self.transform, self.param_float, self.offset, self.block,
         self.param_byte, self.mark) = HEADER.unpack_from(datagram)


class Receiver:
    """Joins the group before the simulator starts and reads on a thread of its own."""

    def __init__(self, offset, base_port, want_ttl=False):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        if want_ttl:
            self.sock.setsockopt(socket.IPPROTO_IP, IP_RECVTTL, 1)
        self.sock.bind(("", (base_port + 5) % 65536))
        group = socket.inet_aton("239.255.0.%d" % offset) + socket.inet_aton("0.0.0.0")
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, group)
        self.sock.settimeout(0.2)
        self.datagrams = []
        self.ttls = []
        self.want_ttl = want_ttl
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        # Loopback delivery is done when the sender's call returns, so once
        # the simulator has ended a short silence means the socket is drained.
        while True:
            try:
                data, ancillary, _, _ = self.sock.recvmsg(70000, 64)
            except socket.timeout:
                if self.done.is_set():
                    return
                continue
            self.datagrams.append(data)
            for level, kind, value in ancillary:
                if level == socket.IPPROTO_IP and kind == IP_TTL:
                    self.ttls.append(struct.unpack("i", value[:4])[0])

    def finish(self):
        self.sock.settimeout(0.05)
        self.done.set()
        self.thread.join()
        self.sock.close()
        return self.datagrams


def run_sim(*args, offset=0, want_ttl=False, timeout=120):
    """Runs the simulator to its end. Returns (datagrams, summary, receiver)."""
    base = next_base_port()
    receiver = Receiver(offset, base, want_ttl)
    command = [SIM, "--offset", str(offset), "--base-port", str(base)] + [str(a) for a in args]
    proc = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    datagrams = receiver.finish()
    if proc.returncode != 0:
        raise AssertionError("fft2-sim failed (%d): %s" % (proc.returncode, proc.stderr))
    lines = proc.stdout.splitlines()
    assert len(lines) == 1, proc.stdout
    return datagrams, json.loads(lines[0]), receiver


def values_of(datagrams, int16):
    """The continuous stream of sample values, datagram after datagram."""
    return array.array("h" if int16 else "f", b"".join(d[24:DATAGRAM] for d in datagrams))


def transforms_of(datagrams, v, int16):
    values = values_of(datagrams, int16)
    return [values[t * v:(t + 1) * v] for t in range(len(values) // v)]


def modes(a, b, c, d):
    """The viewer's nine polarization modes of one bin."""
    total = a * a + b * b + c * c + d * d
    lin0 = a * a + b * b
    lin30 = (0.866025403784439 * a + 0.5 * d) ** 2 + (0.866025403784439 * b + 0.5 * c) ** 2
    lin60 = (0.5 * a + 0.866025403784439 * d) ** 2 + (0.5 * b + 0.866025403784439 * c) ** 2
    circular = ((a + d) ** 2 + (b - c) ** 2) * 0.5
    return {"LIN 0": lin0, "LIN 30": lin30, "LIN 60": lin60, "LIN 90": total - lin0,
            "LIN 120": total - lin30, "LIN 150": total - lin60, "C LEFT": circular,
            "C RIGHT": total - circular, "TOTAL": total}


def seconds_per_transform(rate, log2n, window):
    overlap = 0 if window == 0 else math.asin(0.5 ** (1 / window)) * 0.6366197730950255
    return (1 - overlap) * (1 << log2n) / rate


def assert_in_sequence(test, datagrams, first_block=0):
    blocks = [Header(d).block for d in datagrams]
    test.assertEqual(blocks, [(first_block + i) % 65536 for i in range(len(blocks))],
                     "datagrams lost or out of order on the way")


class FormatTest(unittest.TestCase):
    def test_layout_parameters_and_offsets(self):
        # channels, int16, log2n, rate, window, centre, transforms
        cases = [
            (1, False, 10, 48000, 2, 14.070, 20),  # V = 2048: offsets 0, 348, .., 1740, 40
            (2, False, 11, 96000, 1, 7.1, 5),
            (1, True, 12, 192000, 0, 144.3, 4),
            (2, True, 8, 8000, 3, 0.5, 9),
            (1, False, 4, 1000, 2, 1.0, 40),  # transforms shorter than a datagram
            (1, True, 1, 100, 0, 1.0, 500),
        ]
        for channels, int16, log2n, rate, window, centre, count in cases:
            with self.subTest(channels=channels, int16=int16, log2n=log2n):
                args = ["--channels", channels, "--log2n", log2n, "--rate", rate,
                        "--window", window, "--centre", centre, "--transforms", count,
                        "--speed", "max"] + (["--int16"] if int16 else [])
                datagrams, summary, _ = run_sim(*args, offset=15 if int16 else 3)
                v = 2 * channels * (1 << log2n)
                per = 696 if int16 else 348
                self.assertEqual(len(datagrams), -(-count * v // per))
                self.assertEqual((summary["datagrams"], summary["transforms"]),
                                 (len(datagrams), count))
                assert_in_sequence(self, datagrams)
                code = channels if int16 else -channels
                for n, d in enumerate(datagrams):
                    h = Header(d)
                    self.assertEqual(len(d), DATAGRAM)
                    self.assertEqual(h.centre, centre)
                    self.assertEqual(h.offset, n * per % v)
                    self.assertEqual(h.transform, n * per // v)
                    self.assertEqual(h.mark, 0)
                    if n % 2 == 0:
                        self.assertEqual((h.param_float, h.param_byte), (rate, code))
                    else:
                        self.assertEqual((h.param_float, h.param_byte), (window, log2n))
                if (channels, int16, log2n) == (1, False, 10):
                    self.assertEqual([Header(d).offset for d in datagrams[:7]],
                                     [0, 348, 696, 1044, 1392, 1740, 40])

    def test_block_numbers_wrap_and_keep_the_parity_rule(self):
        datagrams, _, _ = run_sim("--start-block", 65533, "--transforms", 2, "--speed", "max")
        headers = [Header(d) for d in datagrams]
        self.assertEqual([h.block for h in headers[:6]], [65533, 65534, 65535, 0, 1, 2])
        self.assertEqual([h.param_byte for h in headers[:6]], [10, -1, 10, -1, 10, -1])
        self.assertEqual([h.param_float for h in headers[:4]], [2.0, 48000.0, 2.0, 48000.0])

    def test_header_claims_change_only_the_header(self):
        clean, _, _ = run_sim("--transforms", 2, "--speed", "max")
        claimed, _, _ = run_sim("--transforms", 2, "--speed", "max", "--header-code", 3,
                                "--header-log2n", 31, "--header-rate", -5, "--header-window", 7)
        self.assertEqual([Header(d).param_byte for d in claimed[:2]], [3, 31])
        self.assertEqual([Header(d).param_float for d in claimed[:2]], [-5.0, 7.0])
        self.assertEqual([d[24:] for d in claimed], [d[24:] for d in clean])


class ContentTest(unittest.TestCase):
    def test_same_options_give_the_same_bytes(self):
        args = ["--channels", 2, "--transforms", 30, "--speed", "max", "--loss", 0.05,
                "--duplicate", 0.05, "--reorder", 0.05, "--hostile", 0.05, "--short", 0.05,
                "--carrier", "1000:1e8:left:drift=30", "--retune", "14.08@0.1"]
        first, _, _ = run_sim(*args)
        second, _, _ = run_sim(*args)
        other, _, _ = run_sim(*(args + ["--seed", 2]))
        self.assertEqual(first, second)
        self.assertNotEqual([d[24:] for d in first], [d[24:] for d in other])

    def test_carrier_and_noise_powers(self):
        noise = 2e5
        bw = 48000 / 1024
        count = 400
        # channels, int16 scale (None: float), carriers as (bin, power)
        cases = [
            (1, None, [(512, 1e8), (612, 1e7), (312, 3e6)]),
            (1, 0.01, [(512, 1e8), (612, 1e7), (312, 3e6)]),
            (2, None, [(700, 1e8), (100, 1e7)]),
        ]
        for channels, scale, carriers in cases:
            with self.subTest(channels=channels, scale=scale):
                args = ["--channels", channels, "--noise", noise, "--transforms", count,
                        "--speed", 20]
                for k, power in carriers:
                    args += ["--carrier", "%r:%r:lin30" % ((k - 512) * bw, power)]
                if scale is not None:
                    args += ["--int16", "--int16-scale", scale]
                datagrams, _, _ = run_sim(*args)
                assert_in_sequence(self, datagrams)
                step = 2 * channels
                values = values_of(datagrams, scale is not None)[:count * step * 1024]
                unit = 1.0 if scale is None else scale * scale
                noise_total = noise * channels
                carrier_sum = 0.0
                for k, power in carriers:
                    bin_sum = sum(x * x for t in range(count)
                                  for x in values[(t * 1024 + k) * step:(t * 1024 + k + 1) * step])
                    carrier_sum += bin_sum
                    self.assertAlmostEqual(bin_sum / count / unit / (power + noise_total), 1,
                                           delta=0.05, msg="carrier bin %d" % k)
                quiet = (sum(x * x for x in values) - carrier_sum) / (count * (1024 - len(carriers)))
                self.assertAlmostEqual(quiet / unit / noise_total, 1, delta=0.03)

    def test_bandpass_tilt_shapes_the_noise_and_not_the_carriers(self):
        noise, tilt, count = 2e5, 6.0, 300
        for channels in (1, 2):
            with self.subTest(channels=channels):
                datagrams, _, _ = run_sim("--channels", channels, "--noise", noise, "--bandpass-tilt", tilt,
                                          "--carrier", "0:1e8", "--transforms", count, "--speed", 20)
                step = 2 * channels
                values = values_of(datagrams, False)[:count * step * 1024]
                # Mean noise power of bins lo .. hi - 1, against the tilt in dB.
                for lo, hi in ((0, 128), (448, 512), (896, 1024)):
                    got = sum(x * x for t in range(count) for x in
                              values[(t * 1024 + lo) * step:(t * 1024 + hi) * step]) / (count * (hi - lo))
                    want = sum(noise * channels * 10 ** (tilt * (k / 1023 - 0.5) / 10)
                               for k in range(lo, hi)) / (hi - lo)
                    self.assertAlmostEqual(got / want, 1, delta=0.03, msg="bins %d..%d" % (lo, hi - 1))
                # The carrier's bin (512) keeps its power over the noise there.
                carrier = sum(x * x for t in range(count)
                              for x in values[(t * 1024 + 512) * step:(t * 1024 + 513) * step]) / count
                self.assertAlmostEqual(carrier / (1e8 + noise * channels * 10 ** (tilt * (512 / 1023 - 0.5) / 10)),
                                       1, delta=0.05)
    def test_a_carrier_stops_at_its_until(self):
        # N = 1024 at 48 kHz without overlap: transform t at t * 1024 / 48000 s.
        datagrams, _, _ = run_sim("--window", 0, "--noise", 0, "--carrier", "0:1e8:until=0.5", "--carrier", "4687.5:1e6",
                                  "--transforms", 40, "--speed", "max")
        values = values_of(datagrams, False)
        def power(t, k):
            return sum(x * x for x in values[(t * 1024 + k) * 2:(t * 1024 + k + 1) * 2])
        for t in range(40):
            self.assertAlmostEqual(power(t, 512) / 1e8, 1 if t * 1024 / 48000 < 0.5 else 0, delta=1e-4, msg=t)
            self.assertAlmostEqual(power(t, 612) / 1e6, 1, delta=1e-4)

    def test_int16_values_clip_at_32767(self):
        datagrams, _, _ = run_sim("--int16", "--int16-scale", 1, "--noise", 0, "--carrier",
                                  "0:1e12", "--transforms", 10, "--speed", "max")
        values = values_of(datagrams, True)
        self.assertEqual(max(abs(x) for x in values), 32767)
        self.assertGreater(min(values), -32768)

    def test_each_polarization_is_strongest_in_its_mode(self):
        power = 1e8
        bw = 48000 / 1024
        # polarization: the mode showing all of its power, the mode showing none, its bin
        carriers = {
            "lin0": ("LIN 0", "LIN 90", 100), "lin30": ("LIN 30", "LIN 120", 200),
            "lin60": ("LIN 60", "LIN 150", 300), "lin90": ("LIN 90", "LIN 0", 400),
            "lin120": ("LIN 120", "LIN 30", 600), "lin150": ("LIN 150", "LIN 60", 700),
            "left": ("C LEFT", "C RIGHT", 800), "right": ("C RIGHT", "C LEFT", 900),
        }
        args = ["--channels", 2, "--noise", 0, "--transforms", 20, "--speed", "max"]
        for name, (_, _, k) in carriers.items():
            args += ["--carrier", "%r:%r:%s" % ((k - 512) * bw, power, name)]
        datagrams, _, _ = run_sim(*args)
        transforms = transforms_of(datagrams, 4096, False)
        self.assertEqual(len(transforms), 20)
        for name, (strongest, none, k) in carriers.items():
            for values in transforms:
                m = {mode: value / power for mode, value in modes(*values[4 * k:4 * k + 4]).items()}
                self.assertAlmostEqual(m["TOTAL"], 1, places=5, msg=name)
                self.assertAlmostEqual(m[strongest], 1, places=4, msg=name)
                self.assertAlmostEqual(m[none], 0, places=4, msg=name)
                others = [value for mode, value in m.items() if mode not in (strongest, "TOTAL")]
                self.assertLess(max(others), 0.94, msg=name)
        self.assertEqual(sum(x * x for x in transforms[0][0:4 * 100]), 0)

    def test_carriers_stay_at_their_radio_frequency_and_drift(self):
        rate, log2n, window = 48000, 10, 2
        bw = rate / 1024
        spt = seconds_per_transform(rate, log2n, window)
        drift = bw / (7.3 * spt)  # one bin every 7.3 transforms
        retune_at = 30.5 * spt
        new_centre = 14.070 + 50 * bw / 1e6
        datagrams, summary, _ = run_sim(
            "--noise", 0, "--carrier", "0:1e8:drift=%r" % drift, "--transforms", 60,
            "--speed", "max", "--retune", "%r@%r" % (new_centre, retune_at))
        self.assertEqual(summary["faults"]["retune"], 1)
        for d in datagrams:
            h = Header(d)
            self.assertEqual(h.centre, new_centre if h.transform >= 31 else 14.070)
        for t, values in enumerate(transforms_of(datagrams, 2048, False)):
            powers = [values[2 * k] ** 2 + values[2 * k + 1] ** 2 for k in range(1024)]
            expected = 512 + round(t / 7.3) - (50 if t >= 31 else 0)
            self.assertEqual(powers.index(max(powers)), expected, "transform %d" % t)


class FaultTest(unittest.TestCase):
    BASE = ["--transforms", 10, "--speed", "max", "--channels", 1]  # 59 datagrams

    @classmethod
    def setUpClass(cls):
        cls.clean, _, _ = run_sim(*cls.BASE)

    def run_faulty(self, *args):
        datagrams, summary, _ = run_sim(*(self.BASE + list(args)))
        return datagrams, summary

    def test_scheduled_faults(self):
        c = self.clean
        marked = marked_prefix
        # arguments, expected datagrams, counts in the summary
        cases = [
            (["--loss", "@5,10-12"], c[:5] + c[6:10] + c[13:], {"loss": 4}),
            (["--duplicate", "@5"], c[:6] + c[5:], {"duplicate": 1}),
            (["--reorder", "@5"], c[:5] + [c[6], c[5]] + c[7:], {"reorder": 1}),
            (["--short", "@5", "--short-bytes", 100], c[:5] + [marked(c[5], 2)[:100]] + c[6:],
             {"short": 1}),
            (["--short", "@5", "--short-bytes", 10], c[:5] + [c[5][:10]] + c[6:], {"short": 1}),
            (["--long", "@5", "--long-bytes", 1500],
             c[:5] + [marked(c[5], 4) + bytes(84)] + c[6:], {"long": 1}),
            (["--loss", "@58", "--reorder", "@57"], c[:58], {"loss": 1, "reorder": 0}),
        ]
        for args, expected, counts in cases:
            with self.subTest(args=args):
                datagrams, summary = self.run_faulty(*args)
                self.assertEqual(datagrams, expected)
                self.assertEqual(summary["generated"], len(c))
                self.assertEqual(summary["datagrams"], len(expected))
                for kind, count in summary["faults"].items():
                    self.assertEqual(count, counts.get(kind, 0), kind)

    def test_short_and_long_at_random_lengths(self):
        datagrams, _ = self.run_faulty("--short", "@3", "--long", "@7")
        self.assertLess(len(datagrams[3]), DATAGRAM)
        self.assertEqual(datagrams[3], marked_prefix(self.clean[3], 2)[:len(datagrams[3])])
        self.assertTrue(1417 <= len(datagrams[7]) <= 1472)

    def test_hostile_offsets(self):
        datagrams, summary = self.run_faulty("--hostile", "@0-58")
        self.assertEqual(summary["faults"]["hostile"], 59)
        seen = set()
        for d, c in zip(datagrams, self.clean):
            h = Header(d)
            self.assertFalse(0 <= h.offset < 2048, h.offset)
            self.assertEqual((h.mark, d[:16], d[20:23], d[24:]), (1, c[:16], c[20:23], c[24:]))
            seen.add(h.offset)
        self.assertTrue({-1, 2048, 4096, -2 ** 31, 2 ** 31 - 1} & seen)

    def test_offset_jump_continues_the_stream_from_the_new_place(self):
        stream = values_of(self.clean, False)
        for jump in (100, -100, 2048 * 2 + 7):
            with self.subTest(jump=jump):
                datagrams, summary = self.run_faulty("--offset-jump", "%d@5" % jump)
                self.assertEqual(summary["faults"]["offset_jump"], 1)
                assert_in_sequence(self, datagrams)
                self.assertEqual(datagrams[:5], self.clean[:5])
                for n, d in enumerate(datagrams[5:], 5):
                    h = Header(d)
                    position = n * 348 + jump
                    self.assertEqual((h.offset, h.transform), (position % 2048, position // 2048))
                    self.assertEqual(h.mark, 8 if n == 5 else 0)
                    if position + 348 <= len(stream):
                        self.assertEqual(array.array("f", d[24:]).tolist(),
                                         stream[position:position + 348].tolist())

    def test_random_faults_match_the_summary(self):
        for kind in ("loss", "duplicate", "reorder", "short", "long", "hostile"):
            with self.subTest(kind=kind):
                datagrams, summary, _ = run_sim("--transforms", 120, "--speed", 50,
                                             "--" + kind, 0.1)
                made = summary["generated"]
                if kind == "short":
                    observed = sum(1 for d in datagrams if len(d) < DATAGRAM)
                elif kind == "long":
                    observed = sum(1 for d in datagrams if len(d) > DATAGRAM)
                elif kind == "duplicate":
                    observed = sum(1 for x, y in zip(datagrams, datagrams[1:]) if x == y)
                else:
                    headers = [Header(d) for d in datagrams]
                    blocks = [h.block for h in headers]
                    observed = {
                        "loss": made - len(set(blocks)),
                        "reorder": sum(1 for x, y in zip(blocks, blocks[1:]) if y == x - 1),
                        "hostile": sum(1 for h in headers if not 0 <= h.offset < 2048),
                    }[kind]
                self.assertEqual(summary["faults"][kind], observed)
                self.assertEqual(summary["datagrams"], len(datagrams))
                self.assertTrue(0.05 * made < observed < 0.15 * made, observed)


def marked_prefix(datagram, mark):
    return datagram[:23] + bytes([mark]) + datagram[24:]


class RunControlTest(unittest.TestCase):
    def start(self, *args, want_ttl=False):
        base = next_base_port()
        receiver = Receiver(0, base, want_ttl)
        proc = subprocess.Popen([SIM, "--base-port", str(base)] + [str(a) for a in args],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return proc, receiver

    def test_sigterm_ends_with_a_summary(self):
        proc, receiver = self.start("--speed", 1)
        deadline = time.monotonic() + 30
        while len(receiver.datagrams) < 20 and time.monotonic() < deadline:
            time.sleep(0.05)
        proc.terminate()
        out, _ = proc.communicate(timeout=30)
        datagrams = receiver.finish()
        self.assertEqual(proc.returncode, 0)
        summary = json.loads(out)
        self.assertEqual(summary["stopped"], "signal")
        self.assertGreaterEqual(summary["datagrams"], 20)
        self.assertEqual(summary["datagrams"], len(datagrams))
        self.assertEqual(summary["transforms"], len(datagrams) * 348 // 2048)

    def test_seconds_limit(self):
        datagrams, summary, _ = run_sim("--seconds", 0.3)
        self.assertEqual(summary["stopped"], "time")
        self.assertGreater(summary["datagrams"], 0)
        self.assertEqual(summary["datagrams"], len(datagrams))
        self.assertGreater(summary["seconds"], 0)

    def test_ttl_loopback_and_interface(self):
        _, _, receiver = run_sim("--transforms", 2, "--speed", "max", want_ttl=True)
        self.assertEqual(set(receiver.ttls), {0})
        _, _, receiver = run_sim("--transforms", 2, "--speed", "max", "--ttl", 5, want_ttl=True)
        self.assertEqual(set(receiver.ttls), {5})
        for interface in ("127.0.0.1", "lo"):
            datagrams, _, _ = run_sim("--transforms", 2, "--speed", "max", "--interface",
                                      interface)
            self.assertEqual(len(datagrams), 12, interface)
        # With the loopback as the outgoing interface the kernel delivers to
        # local members whatever IP_MULTICAST_LOOP says; only the option is checked.
        _, summary, _ = run_sim("--transforms", 2, "--speed", "max", "--no-loopback")
        self.assertEqual(summary["datagrams"], 12)

    def test_bad_options_exit_with_status_2(self):
        cases = [
            ["--offset", 16], ["--offset", -1], ["--base-port", 65531], ["--rate", 0],
            ["--log2n", 0], ["--log2n", 21], ["--channels", 3], ["--window", -1],
            ["--centre", "x"], ["--transforms", 0], ["--seconds", -1], ["--speed", 0],
            ["--speed", "1e-9"], ["--speed", "0.0009"], ["--speed", "2e6"],
            ["--speed", "fast"], ["--noise", -1], ["--bandpass-tilt", 61], ["--carrier", "1000"],
            ["--carrier", "1000:-5"], ["--carrier", "1000:5:lin30x"],
            ["--carrier", "1000:5:drift=1:left"], ["--carrier", "30000:1e8"],
            ["--loss", 1.5], ["--loss", "@"], ["--loss", "@5-3"], ["--duplicate", "x"],
            ["--offset-jump", "100"], ["--offset-jump", "0@5"], ["--offset-jump", "5@rate=2"],
            ["--retune", "14.1"], ["--retune", "14.1@-1"], ["--ttl", 256],
            ["--interface", "10.99.0.1"], ["--interface", "nosuch0"], ["--short-bytes", 1416],
            ["--long-bytes", 1416], ["--start-block", 65536], ["--int16-scale", 0],
            ["--bogus"], ["--rate"], ["stray"], ["--int16=1"],
        ]
        for args in cases:
            with self.subTest(args=args):
                proc = subprocess.run([SIM, "--transforms", "1"] + [str(a) for a in args],
                                      capture_output=True, text=True, timeout=30)
                self.assertEqual(proc.returncode, 2)
                self.assertIn("fft2-sim:", proc.stderr)
                self.assertEqual(proc.stdout, "")

    def test_help(self):
        proc = subprocess.run([SIM, "--help"], capture_output=True, text=True, timeout=30)
        self.assertEqual(proc.returncode, 0)
        for text in ("8..11", "fault marks", "--ttl", "--carrier", "--int16-scale", "--retune"):
            self.assertIn(text, proc.stdout)


if __name__ == "__main__":
    unittest.main()
