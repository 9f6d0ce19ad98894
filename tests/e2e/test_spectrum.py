"""The spectrum plot under the real viewer, fed by fft2-sim: below the
boxes, its newest line at a carrier's column stands at the carrier's dB
on the plot's own axis, the peak hold keeps a carrier that has stopped
and H clears it, K changes the mean's length (shown on the plot, kept in
par_view), and G off leaves the rows it took as they were.
"""

import json
import math
import os
import re
import unittest

from harness import wait_until
from viewer_session import ViewerSession, require_private_network, plot_rect

SCREEN = (1024, 768)
# N = 1024 bins of 50 Hz, a transform every 20 ms; no noise: every bin
# without a carrier is 0.
SETTINGS = dict(screen=SCREEN, font_scale=2, width_percent=90, height_percent=85,
                max_lines=128, max_scrfiles=26, n=1024, sample_rate=51200, centre_mhz="14.070")
STEADY_BIN, STEADY_POWER = 512 + 20, 1e9
STOPPED_BIN, STOPPED_POWER = 512 - 40, 1e8
STREAM = ["--rate", "51200", "--log2n", "10", "--window", "0", "--noise", "0",
          "--carrier", "1000:%g" % STEADY_POWER, "--carrier", "-2000:%g:until=2" % STOPPED_POWER]
NEWEST, PEAK, GRID = 14, 12, 8


class SpectrumPlotTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        require_private_network()

    def run_sim(self, s, transforms, speed=1):
        s.start_sim(STREAM + ["--transforms", str(transforms), "--speed", str(speed)])
        summary = json.loads(s.wait_sim_end().strip().splitlines()[-1])
        self.assertEqual(summary["transforms"], transforms, summary)

    def axis_of(self, s, shot, rect):
        """The plot's dB axis read from the screen: (row, dB) of every
        labelled grid line (a row mostly of the grid's colour, its label
        hanging below or above it)."""
        x, y, width, height = rect
        marks = []
        for row in range(y + 1, y + height):
            grid = sum(1 for c in range(x, x + width) if shot.index(c, row) == GRID)
            if grid < width // 2:
                continue
            for top in (row + 2, row - s.geometry.text_height + 1):
                text = s.read_at(x + 2, top, 8, shot)
                m = re.match(r"(-?\d+) dB", text)
                if m:
                    marks.append((row, int(m.group(1))))
                    break
        return marks

    def row_of_db(self, marks, db):
        (r0, d0), (r1, d1) = marks[0], marks[-1]
        return r0 + (db - d0) * (r1 - r0) / (d1 - d0)

    def column_rows(self, shot, rect, column, colour):
        x, y, width, height = rect
        return [row for row in range(y + 1, y + height) if shot.index(column, row) == colour]

    def test_the_traces_stand_at_their_carriers_decibels(self):
        s = ViewerSession(self, base_port=56100, sim_args=None, args=["--spectrum"], **SETTINGS)
        s.start()
        s.wait_line_text(1, "Listening to network for FFT2 input")
        self.run_sim(s, 2, 0.05)
        s.wait_for_lines(1)
        rect = plot_rect(s.geometry, s.axis)
        self.assertIsNotNone(rect, "room below the boxes")
        x, y, width, height = rect
        # 8 s of stream at twice real time; the stopped carrier ends after 2 s.
        self.run_sim(s, 400, 2)
        shot = s.still()
        # The top edge across the picture's columns.
        self.assertTrue(all(shot.index(c, y) == 15 for c in range(x, x + width)))
        marks = self.axis_of(s, shot, rect)
        self.assertGreaterEqual(len(marks), 2, marks)
        steps = {b[1] - a[1] for a, b in zip(marks, marks[1:])}
        self.assertEqual(len(steps), 1, marks)
        self.assertIn(steps.pop(), (-10, -20, -50))
        steady = s.axis.column_of_bin(STEADY_BIN)
        stopped = s.axis.column_of_bin(STOPPED_BIN)
        want = self.row_of_db(marks, 10 * math.log10(STEADY_POWER))
        rows = self.column_rows(shot, rect, steady, NEWEST)
        self.assertEqual(len(rows), 1, rows)
        self.assertLessEqual(abs(rows[0] - want), 1.0, (rows, want, marks))
        # The peak hold keeps the carrier that stopped 6 s ago.
        want = self.row_of_db(marks, 10 * math.log10(STOPPED_POWER))
        rows = self.column_rows(shot, rect, stopped, PEAK)
        self.assertTrue(any(abs(r - want) <= 1.0 for r in rows), (rows, want))
        self.assertEqual(self.column_rows(shot, rect, stopped, NEWEST), [y + height - 1])

        # H: the holds start again from the newest line.
        s.keys("h")
        def cleared():
            shot = s.shot()
            rows = self.column_rows(shot, rect, stopped, PEAK)
            return shot if all(abs(r - want) > 3 for r in rows) else None
        shot = wait_until(cleared, 15, 0.1, "H to clear the peak hold", s.proc)
        self.assertEqual(len(self.column_rows(shot, rect, steady, NEWEST)), 1)

        # K: the mean's length on the plot and in par_view.
        def legend(text):
            shot = s.shot()
            return any(s.read_at(c, y + 2, len(text), shot) == text for c in range(x + width // 2, x + width - 8))
        self.assertTrue(legend("mean 16"))
        s.keys("k")
        wait_until(lambda: legend("mean 64"), 15, 0.2, "K to make the mean 64 lines", s.proc)
        path = os.path.join(s.folder, "par_view")
        def saved():
            return os.path.exists(path) and "spectrum_mean = 64\n" in open(path).read()
        wait_until(saved, 10, 0.1, "par_view written", s.proc)
        self.assertNotIn("spectrum = on", open(path).read())   # the option is for one run

        # G off: the rows it took are black again, the boxes as they were.
        boxes = [s.read_box(b, shot) for b in range(6)]
        s.keys("g")
        def gone():
            shot = s.shot()
            return shot if all(shot.index(c, r) == 0 for r in range(y, y + height, 3)
                               for c in range(x, x + width, 7)) else None
        shot = wait_until(gone, 15, 0.1, "G to take the plot away", s.proc)
        self.assertEqual([s.read_box(b, shot) for b in range(6)], boxes)
        wait_until(lambda: "spectrum_mean = 64\n" in open(path).read(), 10, 0.1, "par_view kept")
        status, out, err = s.close()
        self.assertEqual((status, out), (0, ""), err)
