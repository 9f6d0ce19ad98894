"""The viewer's end of the peer's multicast stream, fed with hand-built datagrams.

Runs the real viewer under Xvfb; the datagrams go over the loopback of the
private network namespace that ctest runs this file in.
"""

import math
import socket
import struct
import subprocess
import threading
import time
import unittest

import screen_text
from harness import (Xvfb, dulmo_path, find_window, finish, scratch_folder, screenshot,
                     send_keys, start_program, stop_program, wait_until, write_par_ui)

HEADER = struct.Struct("<d4sfiHbB")  # centre, bytes 8..11, param_float, offset, block, param_byte, 23
FLOATS = 348
V = 2048                             # one channel, N = 1024
TEXT_WIDTH, TEXT_HEIGHT = 8, 10      # font scale 1
SCREEN = (1280, 1024)
HEIGHT_PERCENT = 85


def only_loopback():
    out = subprocess.run(["ip", "-o", "link", "show"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode()
    names = [line.split(": ")[1].split("@")[0] for line in out.splitlines() if ": " in line]
    return names == ["lo"]


def datagram(block, offset, code=-1, rate=48000.0, log2=10, window=2.0, centre=145.5, first=0):
    even = block % 2 == 0
    header = HEADER.pack(centre, b"\0" * 4, rate if even else window, offset, block & 0xffff,
                         code if even else log2, 0)
    values = [math.sin(0.3 * (first + i)) * 1000.0 for i in range(FLOATS)]
    return header + struct.pack("<%df" % FLOATS, *values)


class Sender:
    """Sends datagrams to the viewer's group on a thread until stopped.

    next_datagram(k) gives the k-th datagram; None pauses a moment.
    """

    def __init__(self, offset, base_port, next_datagram, per_burst=10, pause=0.01):
        self.address = ("239.255.0.%d" % offset, (base_port + 5) % 65536)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 0)
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
        self.next_datagram, self.per_burst, self.pause = next_datagram, per_burst, pause
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        k = 0
        while not self.stopped.is_set():
            for _ in range(self.per_burst):
                data = self.next_datagram(k)
                k += 1
                if data is not None:
                    self.sock.sendto(data, self.address)
            time.sleep(self.pause)

    def stop(self):
        self.stopped.set()
        self.thread.join()
        self.sock.close()


def in_order_stream(**parameters):
    def make(k):
        return datagram(k, (k * FLOATS) % V, first=k * FLOATS, **parameters)
    return make


class ReceiverTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not only_loopback():
            raise unittest.SkipTest("needs a private network namespace (scripts/netns-run)")
        cls.x = Xvfb(*SCREEN).start()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def start_viewer(self, offset, base_port):
        folder = scratch_folder(self)
        write_par_ui(folder, font_scale=1, height_percent=HEIGHT_PERCENT, offset=offset,
                     base_port=base_port, max_scrfiles=26, max_lines=200)
        proc = start_program(dulmo_path(), folder, self.x.display)
        self.addCleanup(stop_program, proc)
        return proc, find_window(self.x.display, proc=proc)

    def wait_listening(self, proc):
        """Waits until the viewer shows that it has joined the group."""
        def listening():
            text = screen_text.read_line(screenshot(self.x.display), 1, font_scale=1)
            return text == "Listening to network for FFT2 input"
        wait_until(listening, 20, 0.1, "the viewer to listen", proc)

    def fatal_screen_shown(self):
        """The closing screen: a message on line 0, "Press any key" on line 2."""
        return (self.lit(0, 13, 0) and not self.lit(0, 60, 1) and self.lit(0, 13, 2)
                and not self.lit(13, 40, 2))

    def close_after_fatal_error(self, proc, window):
        """Waits for the closing screen, then presses a key until the viewer
        ends; returns its console output."""
        wait_until(self.fatal_screen_shown, timeout=20, what="the fatal error screen", proc=proc)

        def ended():
            if proc.poll() is not None:
                return True
            send_keys(self.x.display, window, "x")
            return False
        wait_until(ended, timeout=20, interval=0.3, what="the viewer to end")
        status, out, _ = finish(proc)
        self.assertEqual(status, 0)
        return out

    def end_with_escape(self, proc, window):
        """Escape ends the viewer with status 0 and no fatal error."""
        send_keys(self.x.display, window, "Escape")
        status, out, _ = finish(proc)
        self.assertEqual(status, 0)
        self.assertNotIn("FATAL ERROR", out)

    def lit(self, column, columns, line):
        shot = screenshot(self.x.display)
        x0 = column * TEXT_WIDTH
        return shot.lit_columns(x0, line * TEXT_HEIGHT, x0 + columns * TEXT_WIDTH,
                                (line + 1) * TEXT_HEIGHT)

    def test_key_ends_the_wait_for_the_peer(self):
        proc, window = self.start_viewer(4, 50040)
        self.wait_listening(proc)
        time.sleep(0.5)
        self.assertIsNone(proc.poll())  # no peer: the wait goes on
        send_keys(self.x.display, window, "a")
        out = self.close_after_fatal_error(proc, window)
        self.assertIn("FATAL ERROR:[Wait interrupted from keyboard]", out)

    def test_parameters_the_viewer_cannot_use_end_the_set_up(self):
        cases = [
            (dict(code=3), "Unsupported FFT2 channel count 3"),
            (dict(log2=31), "Unsupported FFT2 size log2 31 (2..20)"),
            (dict(rate=float("nan")), "Unsupported FFT2 sample rate nan"),
            (dict(rate=1e30), "Unsupported FFT2 sample rate 1e+30"),
            (dict(window=-3.0), "Unsupported FFT2 window parameter -3"),
        ]
        for n, (parameters, message) in enumerate(cases):
            with self.subTest(message=message):
                proc, window = self.start_viewer(5, 50100 + 10 * n)
                sender = Sender(5, 50100 + 10 * n, in_order_stream(**parameters))
                try:
                    out = self.close_after_fatal_error(proc, window)
                finally:
                    sender.stop()
                self.assertIn("FATAL ERROR:[%s]" % message, out)

    def test_one_half_of_the_parameters_is_not_enough(self):
        proc, window = self.start_viewer(6, 50200)
        sender = Sender(6, 50200, lambda k: datagram(2 * k, 0), per_burst=1, pause=0.02)
        try:
            out = self.close_after_fatal_error(proc, window)
        finally:
            sender.stop()
        self.assertIn("FATAL ERROR:[Failed to get FFT2 parameters]", out)

    def test_wrong_sizes_and_hostile_offsets_never_stop_the_viewer(self):
        proc, window = self.start_viewer(7, 50300)
        ok = in_order_stream()
        wrong = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        wrong.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 0)
        self.wait_listening(proc)
        # Datagrams of the wrong size while waiting are shown on line 4, from column 1.
        # " NET RX ERROR 1    received 1500 expected 1416" ends in column 45;
        # the line for 100 bytes is one shorter and must not keep that last digit.
        wrong.sendto(b"\1" * 1500, ("239.255.0.7", 50305))
        wait_until(lambda: self.lit(45, 1, 4), what="NET RX ERROR for 1500 bytes on line 4", proc=proc)
        wrong.sendto(b"\1" * 100, ("239.255.0.7", 50305))
        wait_until(lambda: not self.lit(45, 1, 4), what="the line for 100 bytes, one shorter", proc=proc)
        self.assertTrue(self.lit(1, 40, 4))
        self.assertEqual(self.lit(0, 1, 4), [])
        wrong.close()

        hostile_offsets = [-1, 2 ** 31 - 1, -2 ** 31, V, 1 << 30]

        def stream(k):
            # After 300 datagrams, five whose offsets lie outside the transform.
            if 300 <= k < 305:
                return datagram(k, hostile_offsets[k - 300], first=k * FLOATS)
            return ok(k)

        last_line = (SCREEN[1] * HEIGHT_PERCENT // 100 - 1) // TEXT_HEIGHT - 1
        sender = Sender(7, 50300, stream)
        try:
            # Five discontinuities: "Network error 3" at column 15 of the last line.
            wait_until(lambda: self.lit(15, 20, last_line), timeout=15,
                       what="Network error on the last line", proc=proc)
            self.assertEqual(self.lit(0, 15, last_line), [])
            time.sleep(0.5)
            self.assertIsNone(proc.poll())
        finally:
            sender.stop()
        self.end_with_escape(proc, window)

    def test_centre_that_is_not_finite(self):
        """A NaN centre is passed over without a word; an infinite one is a
        network error (no axis can be laid out there)."""
        proc, window = self.start_viewer(8, 50400)
        ok = in_order_stream()
        infinities = [float("inf"), -float("inf"), float("inf")]

        def stream(k):
            # In sequence: ten datagrams with a NaN centre, three with an
            # infinite one, then one cut to 100 bytes that shows on line 10
            # once the worker has drawn what came before it; then nothing,
            # so that no line is drawn over line 10.
            if 300 <= k < 313:
                centre = float("nan") if k < 310 else infinities[k - 310]
                return datagram(k, (k * FLOATS) % V, first=k * FLOATS, centre=centre)
            if k == 313:
                return ok(k)[:100]
            return ok(k) if k < 313 else None

        last_line = (SCREEN[1] * HEIGHT_PERCENT // 100 - 1) // TEXT_HEIGHT - 1

        def line_text(line, column, count):
            return screen_text.read_line(screenshot(self.x.display), line, column, count, font_scale=1)

        sender = Sender(8, 50400, stream)
        try:
            wait_until(lambda: line_text(10, 0, 45) == "NET RX ERROR. Received 100  Expected 1416",
                       timeout=15, what="the short datagram on line 10", proc=proc)
            # Three errors, the first two of a stream never shown: "Network error 1".
            wait_until(lambda: line_text(last_line, 0, 40) == " " * 15 + "Network error 1",
                       timeout=5, what="Network error 1 on the last line", proc=proc)
            self.assertIsNone(proc.poll())
        finally:
            sender.stop()
        self.end_with_escape(proc, window)

if __name__ == "__main__":
    unittest.main()
