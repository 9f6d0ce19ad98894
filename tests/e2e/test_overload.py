"""The viewer under a stream faster than it can draw, and under every fault
the simulator can put into a stream sent as fast as the socket goes.

A stream of N = 4 transforms at full speed brings tens of thousands of
transforms a second: the worker can never drain the ring. Keys must still be
acted on, Escape and SIGTERM must still end the viewer at once, and no
scratch file may be left behind. The same must hold for a stream that
carries every fault kind, retunes among them to a centre where adjacent
doubles lie further apart than a bin.
"""

import os
import signal
import time
import unittest

from harness import finish, wait_until
from viewer_session import SCRATCH_FILES, ViewerSession, require_private_network

POL_MODES = ["LIN 0", "LIN 30", "LIN 60", "LIN 90", "LIN 120", "LIN 150", "C LEFT", "C RIGHT",
             "TOTAL"]
# Two channels of N = 4 (Z steps their modes) as fast as the socket goes.
OVERLOAD = ["--channels", "2", "--log2n", "2", "--speed", "max"]
# Two channels, N = 1024, every fault kind; retunes to a centre of 1.4e12 MHz
# and back (stream seconds: the stream runs far faster than real time).
ALL_FAULTS = ["--channels", "2", "--log2n", "10", "--loss", "0.001", "--duplicate", "0.001",
              "--reorder", "0.001", "--short", "0.0005", "--long", "0.0005",
              "--hostile", "0.001", "--offset-jump", "700@rate=0.0005",
              "--offset-jump", "-348@rate=0.0002",
              "--retune", "1.4e12@2", "--retune", "14.07@6", "--retune", "-5.96e8@10",
              "--retune", "8.8e12@14", "--retune", "14.08@18"]
# Viewer end: Escape goes through the 3 s wait for the worker at most; a
# viewer whose worker does not stop waits it out, so 2 s tells them apart.
END_LIMIT = 2.0


def socket_drops(pid):
    """Datagrams the kernel dropped on pid's UDP sockets for want of room."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    drops = 0
    with open("/proc/%d/net/udp" % pid) as table:
        for row in table.readlines()[1:]:
            fields = row.split()
            if fields[9] in inodes:
                drops += int(fields[12])
    return drops


class OverloadTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        require_private_network()

    def session(self, base_port, sim_args, n):
        s = ViewerSession(self, screen=(1280, 1024), font_scale=1, width_percent=90,
                          height_percent=85, max_scrfiles=26, max_lines=500,
                          base_port=base_port, sim_args=sim_args, n=n)
        s.start()
        s.wait_for_lines(20, timeout=60)
        return s

    def wait_overrun(self, s):
        """The stream is faster than the worker: the ring ran full and
        transforms were dropped ("Overrun"), or the viewer's socket is
        dropping datagrams while the network thread waits on the full ring.
        A sanitizer build's worker takes tens of seconds to drain the
        socket's buffer before the first loss reaches the stream."""
        wait_until(lambda: "Overrun" in s.read_line(s.geometry.screen_last_line)
                   or socket_drops(s.proc.pid) > 0, timeout=20,
                   what="Overrun on the last line or datagrams dropped by the viewer's socket")

    def assert_keys_answered(self, s, presses=3):
        """Z steps the mode box each time: the worker comes back to its keys."""
        for _ in range(presses):
            before = s.read_box(6)
            s.keys("z")
            wait_until(lambda: s.read_box(6) not in (before, "") and s.read_box(6) in POL_MODES,
                       timeout=10, what="Z acted on (mode box after %r)" % before)

    def assert_ends_and_leaves_nothing(self, s, end):
        """end() asks the viewer to end; it must within END_LIMIT, status 0,
        no sanitizer report, no scratch file left."""
        asked = time.monotonic()
        end()
        status, out, err = finish(s.proc, timeout=15)
        took = time.monotonic() - asked
        s.result = (status, out, err)
        s.stop_sim()
        self.assertEqual(status, 0, err[-2000:])
        for marker in ("runtime error:", "ERROR: AddressSanitizer", "WARNING: ThreadSanitizer"):
            self.assertNotIn(marker, err)
        self.assertLess(took, END_LIMIT, "the viewer took %.1f s to end" % took)
        left = [name for name in SCRATCH_FILES if os.path.exists(os.path.join(s.folder, name))]
        self.assertEqual(left, [])

    def test_stream_faster_than_the_worker_keys_and_escape(self):
        s = self.session(53600, OVERLOAD, 4)
        self.wait_overrun(s)
        self.assert_keys_answered(s)
        self.assert_ends_and_leaves_nothing(s, lambda: s.keys("Escape"))

    def test_stream_faster_than_the_worker_sigterm(self):
        s = self.session(53610, OVERLOAD, 4)
        self.wait_overrun(s)
        self.assert_ends_and_leaves_nothing(s, lambda: s.proc.send_signal(signal.SIGTERM))

    def test_every_fault_kind_at_full_speed(self):
        s = self.session(53620, ALL_FAULTS + ["--speed", "max"], 1024)
        # Zoom in, pan both ways, zoom out, each key acted on before the next
        # is sent, while the retunes pass (stream seconds go by far faster
        # than real ones).
        deadline = time.monotonic() + 8
        rounds = 0
        while time.monotonic() < deadline or rounds == 0:
            for key, box in (("q", 1), ("Right", 0), ("Left", 0), ("w", 1)):
                self.assertIsNone(s.proc.poll(), "the viewer ended during the run")
                before = s.read_box(box)
                s.keys(key)
                wait_until(lambda: s.read_box(box) not in (before, ""), timeout=10,
                           what="%s acted on (box %d after %r)" % (key, box, before))
            rounds += 1
        self.assert_keys_answered(s, presses=2)
        self.assert_ends_and_leaves_nothing(s, lambda: s.keys("x", "Escape"))

if __name__ == "__main__":
    unittest.main()
