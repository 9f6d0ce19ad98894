"""The viewer under load: a fast stream while the time and averaging keys
rebuild the picture from the history again and again.

fft2-sim sends eight times faster than real time (one channel, N = 1024,
48000 Hz, window 2: about 750 transforms and 4400 datagrams a second)
while a script presses up, down, E and R. Every long operation must keep
draining the fft2 ring: the viewer must lose no datagram (no discontinuity)
and no transform (no overrun), and must still answer Escape.
"""

import json
import os
import re
import signal
import subprocess
import time
import unittest

from viewer_session import ViewerSession, require_private_network

# A sanitizer build's worker is many times slower: it is checked for races at
# real time, not for speed.
SPEED = int(os.environ.get("DULMO_LOAD_SPEED", "8"))
RUN_SECONDS = 25
KEY_GAP = 0.25
# Up and down in time, with the average length going from 2 up to 16 and back.
KEYS = ["Up", "Up", "r", "Down", "Up", "e", "Down", "Down", "r", "r", "r", "Up", "Down",
        "e", "Up", "Down", "e", "e", "Down", "Down", "Down"]
AWAITING = ("Awaiting completed average.", "Awaiting new powers computed from disk.")


class LoadTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        require_private_network()

    def last_line(self, shot=None):
        return self.s.read_line(self.s.geometry.screen_last_line, shot)

    def test_fast_stream_while_keys_rebuild_loses_nothing(self):
        s = self.s = ViewerSession(self, screen=(1280, 1024), font_scale=1, width_percent=90,
                                   height_percent=85, max_scrfiles=26, max_lines=500,
                                   base_port=52500, sim_args=None)
        s.start()
        s.wait_line_text(1, "Listening to network for FFT2 input")

        # A slow start, so that nothing is lost while the viewer sets up: 87
        # transforms are exactly 512 datagrams, and the fast run goes on from
        # block 512 at offset 0 without a discontinuity.
        s.start_sim(["--transforms", "87"])
        first = json.loads(s.wait_sim_end())
        self.assertEqual(first["datagrams"], 512)
        s.wait_for_lines(43)
        s.start_sim(["--start-block", "512", "--speed", str(SPEED)])

        seen, averages, delays = [], set(), set()
        deadline = time.monotonic() + RUN_SECONDS
        presses = 0
        while time.monotonic() < deadline:
            s.keys(KEYS[presses % len(KEYS)])
            presses += 1
            time.sleep(KEY_GAP)
            shot = s.shot()
            text = self.last_line(shot)
            # A slow build may be caught drawing a message: a start of one is one.
            if text and not any(a.startswith(text) for a in AWAITING):
                seen.append(text)
            averages.add(s.read_box(2, shot))
            delays.add(s.read_box(5, shot))
        self.assertEqual(seen, [], "last line during the run")
        # The keys took effect: the picture went back in time, and the lines
        # were made of up to 16 transforms.
        self.assertTrue({"Avg 2", "Avg 16"} <= averages, averages)
        self.assertTrue(delays - {"Del 0.0.0", "WAIT"}, delays)
        self.assertIsNone(s.proc.poll(), "the viewer ended during the run")

        # Q after the last key, while the stream still runs (a step forward
        # may wait for transforms): once it has acted, every key has.
        s.keys("q")
        s.axis.expand()
        s.wait_box_text(1, s.axis.dx_text())
        s.sim.send_signal(signal.SIGTERM)
        fast = json.loads(s.wait_sim_end())
        self.assertEqual(fast["stopped"], "signal", fast)

        # Nothing at all on the last line: no message left, no count, not even
        # of the first two discontinuities (which are never shown).
        time.sleep(0.3)
        self.assertEqual(self.last_line(), "")

        # Three new runs, each a new block sequence: the counter shows from the
        # third discontinuity on, so "Network error 1" proves it was at zero.
        block = (512 + fast["datagrams"]) % 65536
        for run in range(3):
            block = (block + 30000) % 65536
            s.start_sim(["--transforms", "3", "--start-block", str(block), "--speed", "max"])
            burst = json.loads(s.wait_sim_end())
            block += burst["datagrams"]
            if run < 2:
                time.sleep(0.3)
                self.assertEqual(self.last_line(), "", "after discontinuity %d" % (run + 1))
        s.wait_line_text(s.geometry.screen_last_line, " " * 15 + "Network error 1")

        status, _, err = s.close()
        self.assertEqual(status, 0, err)


    def test_fast_stream_from_the_first_datagram_loses_nothing(self):
        """The receive buffer takes the stream while the viewer sets up: no
        slow start is needed."""
        s = self.s = ViewerSession(self, screen=(1280, 1024), font_scale=1, width_percent=90,
                                   height_percent=85, max_lines=500, base_port=52600,
                                   sim_args=None)
        s.start()
        s.wait_line_text(1, "Listening to network for FFT2 input")
        # At least 4 MiB granted (the kernel shows twice the size set); a user
        # that may not pass the system's limit gets up to that limit.
        wanted = 4 << 20
        if open("/proc/self/uid_map").read().split() != ["0", "0", "4294967295"]:
            wanted = min(wanted, int(open("/proc/sys/net/core/rmem_max").read()))
        ss = subprocess.run(["ss", "-uamn", "sport = :%d" % (52600 + 5)], capture_output=True,
                            text=True, check=True).stdout
        buffers = [int(b) for b in re.findall(r"rb(\d+)", ss)]
        self.assertTrue(buffers and max(buffers) >= 2 * wanted, ss)

        s.start_sim(["--transforms", "3000", "--speed", str(SPEED)])
        run = json.loads(s.wait_sim_end())
        block = run["datagrams"] % 65536
        # As above: after three new runs "Network error 1" shows that the
        # first run had no discontinuity.
        for _ in range(3):
            block = (block + 30000) % 65536
            s.start_sim(["--transforms", "3", "--start-block", str(block), "--speed", "max"])
            block += json.loads(s.wait_sim_end())["datagrams"]
        s.wait_line_text(s.geometry.screen_last_line, " " * 15 + "Network error 1")
        status, _, err = s.close()
        self.assertEqual(status, 0, err)


if __name__ == "__main__":
    unittest.main()
