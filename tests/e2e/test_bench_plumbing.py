"""The benchmarks' own plumbing, where a figure could come from the wrong
window: a CPU window holds the work it names, the drop count is the port's
own, the floors draw the redraw's pixels over every colour level, and a
replay's baseline reads what the operation read."""

import json
import os
import socket
import subprocess
import sys
import time
import unittest

from harness import build_folder, source_folder
from viewer_session import require_private_network

sys.path.insert(0, os.path.join(source_folder(), "bench"))
import bench_common  # noqa: E402


def bench_program(name):
    path = os.path.join(build_folder(), "bench", name)
    if not os.path.exists(path):
        raise unittest.SkipTest(f"{name} is built only with Google Benchmark")
    return path


class BenchPlumbingTest(unittest.TestCase):

    def test_a_cpu_window_holds_the_work_it_names(self):
        # Busy, then idle, each said as it begins: a window inside each.
        child = subprocess.Popen([sys.executable, "-c",
                                  "import time\nprint('busy', flush=True)\nt = time.time()\n"
                                  "while time.time() - t < 0.6: pass\nprint('idle', flush=True)\n"
                                  "time.sleep(0.6)"], stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(child.stdout.readline().strip(), "busy")
            c0, t0 = bench_common.cpu_seconds(child.pid), time.monotonic()
            time.sleep(0.3)
            c1, t1 = bench_common.cpu_seconds(child.pid), time.monotonic()
            self.assertEqual(child.stdout.readline().strip(), "idle")
            c2, t2 = bench_common.cpu_seconds(child.pid), time.monotonic()
            time.sleep(0.3)
            c3, t3 = bench_common.cpu_seconds(child.pid), time.monotonic()
        finally:
            child.wait()
        self.assertGreater((c1 - c0) / (t1 - t0), 0.5)
        self.assertLess((c3 - c2) / (t3 - t2), 0.2)

    def test_drops_are_counted_on_their_own_port(self):
        require_private_network()
        full = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        full.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        full.bind(("127.0.0.1", 0))
        port = full.getsockname()[1]
        other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        other.bind(("127.0.0.1", 0))
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            self.assertEqual(bench_common.sockets_on_port(port), 1)
            for _ in range(200):
                sender.sendto(b"x" * 1416, ("127.0.0.1", port))
            self.assertGreater(bench_common.kernel_drops(port), 0)
            self.assertEqual(bench_common.kernel_drops(other.getsockname()[1]), 0)
        finally:
            for s in (full, other, sender):
                s.close()

    def test_the_floors_draw_the_redraws_pixels_over_every_level(self):
        result = subprocess.run([bench_program("bench_redraw"), "--benchmark_filter=BM_floor$",
                                 "--benchmark_min_time=0.01"], capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        levels = [line for line in result.stderr.splitlines() if line.startswith("levels drawn")]
        self.assertEqual(len(levels), 2)
        # One bin a pixel: every level, none more than a few times its share.
        shares = [float(part.split(":")[1].rstrip("%")) for part in levels[0].split("): ")[1].split()]
        self.assertEqual(len(shares), 22)
        self.assertTrue(all(0 < s < 15 for s in shares), levels[0])

    def test_a_replays_baseline_reads_what_the_operation_read(self):
        result = subprocess.run([bench_program("replay_load"), "1"], capture_output=True, text=True,
                                timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        figures = json.loads(result.stdout.strip().splitlines()[-1])
        for name in ("rebuild", "down", "halve", "recompute"):
            self.assertGreater(figures[f"{name}_read_mb"], 0)
            self.assertGreater(figures[f"{name}_vs_read"], 0)


if __name__ == "__main__":
    unittest.main()
