"""The flat baseline (B) on the real viewer fed by fft2-sim: a noise floor
the simulator tilts by 10 dB across the band is drawn flat to within 1 dB
after B, measured on the screen's colours over lines that came after B;
the readout says "dB over baseline"; B again draws exactly the picture
there was; the baseline is kept in par_baseline and used at the next start
for the same stream, and a retune clears it with a notice on the status
line. fft2-export --baseline-from does the same over a time range of a recording.
"""

import json
import math
import os
import time
import unittest

from harness import move_mouse, scratch_folder, wait_until
from keeping import read_png, record, run_export
from test_view_controls import Pixels, raw_row
from viewer_session import COLOUR_SCALE, ViewerSession, require_private_network

SCREEN = (1024, 768)
SETTINGS = dict(screen=SCREEN, font_scale=2, width_percent=90, height_percent=85,
                max_lines=128, max_scrfiles=26, n=1024, sample_rate=51200, centre_mhz="14.070")
# N = 1024 bins, a transform every 20 ms; noise only, its power 10 dB higher
# at the top of the band than at the bottom. At Avg 2 the floor's mean
# stands at colour level 10 of 20 (0.5 dB a level).
TILT_DB = 10.0
STREAM = ["--rate", "51200", "--log2n", "10", "--window", "0", "--noise", "1e6",
          "--bandpass-tilt", str(TILT_DB), "--carrier", "none"]
DB_PER_LEVEL = 0.5
BANDS = 8
LEVEL_OF = {index: level for level, index in enumerate(COLOUR_SCALE[:22])}


class BaselineTestCase(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        require_private_network()

    def open(self, base_port, args=(), folder=None):
        s = ViewerSession(self, base_port=base_port, sim_args=None, args=args, folder=folder, **SETTINGS)
        s.start()
        self.s, self.g, self.axis = s, s.geometry, s.axis
        s.wait_line_text(1, "Listening to network for FFT2 input")
        return s

    def run_sim(self, transforms, seed, extra=()):
        self.s.start_sim(STREAM + ["--transforms", str(transforms), "--speed", "4", "--seed", str(seed)]
                         + list(extra))
        summary = json.loads(self.s.wait_sim_end().strip().splitlines()[-1])
        self.assertEqual(summary["transforms"], transforms, summary)

    def bands_db(self, shot):
        """The mean colour level of each eighth of the picture's columns over
        every line row, in dB."""
        x0, x1 = self.axis.first_pixel_column, self.axis.last_pixel_column
        pixels = Pixels(shot)
        sums, counts = [0.0] * BANDS, [0] * BANDS
        for y in self.g.line_rows:
            row = pixels.row(y)
            for x in range(x0, x1):
                level = LEVEL_OF.get(row[x])
                if level is None:
                    continue
                band = (x - x0) * BANDS // (x1 - x0)
                sums[band] += level
                counts[band] += 1
        self.assertTrue(all(c > 1000 for c in counts), counts)
        return [DB_PER_LEVEL * s / c for s, c in zip(sums, counts)]

    def readout_unit(self, y):
        """The end of the readout for the pointer over picture row y."""
        line = (self.g.boxes[6][3] + self.g.text_height) // self.g.text_height
        x = (self.axis.first_pixel_column + self.axis.last_pixel_column) // 2
        move_mouse(self.s.x.display, x, y, self.s.window)

        def shown():
            # What stands before the "No data since" a stopped stream adds.
            text = self.s.read_line(line).split("No data since")[0].rstrip()
            return text if text.endswith(" dB") or text.endswith("dB over baseline") else None
        return wait_until(shown, 15, 0.1, "a readout with a power", self.s.proc)

    def assert_flat(self, bands, what):
        self.assertLess(max(bands) - min(bands), 1.0, "%s: %s" % (what, bands))


class BaselineTest(BaselineTestCase):

    def test_b_flattens_a_tilted_floor_and_b_again_draws_what_was_there(self):
        folder = scratch_folder(self)
        s = self.open(56100, args=["--cursor"], folder=folder)
        self.run_sim(400, 1)
        move_mouse(s.x.display, 2, self.g.waterfall_bottom + 6, s.window)
        before = self.s.still(pause=0.2)
        tilted = self.bands_db(before)
        # The tilt shows: the top band stands well above the bottom one.
        self.assertGreater(tilted[-1] - tilted[0], 5.0, tilted)
        self.assertFalse(os.path.exists(os.path.join(folder, "par_baseline")))

        # B and B again: the picture as it was, pixel for pixel (but the right
        # frame column beside rows a scroll cleared, which the redraw draws).
        s.keys("b")
        flat = wait_until(lambda: (lambda shot: shot if shot._pixels != before._pixels else None)(self.s.still(pause=0.2)),
                          20, 0.1, "the picture redrawn over the baseline", s.proc)
        self.assert_flat(self.bands_db(flat), "the lines B was taken from")
        s.keys("b")
        width, frame = self.g.screen_width, self.axis.last_pixel_column

        def as_before():
            shot = self.s.still(pause=0.2)
            return shot if all(raw_row(before, y, 0, frame) == raw_row(shot, y, 0, frame) and
                               raw_row(before, y, frame + 1, width) == raw_row(shot, y, frame + 1, width)
                               for y in range(self.g.screen_height)) else None
        wait_until(as_before, 20, 0.1, "the picture without the baseline", s.proc)

        # B: lines that come afterwards, of other noise, are flat too.
        s.keys("b")
        wait_until(lambda: os.path.exists(os.path.join(folder, "par_baseline")), 10, 0.1, "par_baseline written")
        self.run_sim(400, 2)
        self.assert_flat(self.bands_db(self.s.still(pause=0.2)), "the lines after B")
        self.assertTrue(self.readout_unit(self.g.waterfall_bottom - 10).endswith("dB over baseline"))
        status, out, err = s.close()
        self.assertEqual((status, out), (0, ""), err)
        with open(os.path.join(folder, "par_view")) as f:
            self.assertIn("baseline = on\n", f.read())
        with open(os.path.join(folder, "par_baseline")) as f:
            head = f.read(400)
        self.assertIn("bins = 1024\nchannels = 1\ncentre = 14.07", head)

        # The next start on the same stream uses it without a key; a retune clears it.
        s = self.open(56110, args=["--cursor"], folder=folder)
        self.run_sim(400, 3)
        self.assert_flat(self.bands_db(self.s.still(pause=0.2)), "the saved baseline")
        self.assertTrue(self.readout_unit(self.g.waterfall_bottom - 10).endswith("dB over baseline"))
        self.run_sim(100, 4, ["--retune", "14.1@0.5"])
        wait_until(lambda: "Baseline cleared: retuned" in s.read_line(self.g.screen_last_line), 15, 0.1,
                   "the notice of the retune", s.proc)
        self.assertTrue(self.readout_unit(self.g.waterfall_bottom - 10).endswith(" dB"))
        s.close()

    def test_an_option_takes_one_by_itself_and_the_other_refuses_the_saved_one(self):
        folder = scratch_folder(self)
        s = self.open(56200, args=["--baseline"], folder=folder)
        self.run_sim(400, 1)
        self.assert_flat(self.bands_db(self.s.still(pause=0.2)), "--baseline")
        wait_until(lambda: os.path.exists(os.path.join(folder, "par_baseline")), 10, 0.1, "par_baseline written")
        s.close()
        s = self.open(56210, args=["--no-baseline"], folder=folder)
        self.run_sim(400, 2)
        tilted = self.bands_db(self.s.still(pause=0.2))
        self.assertGreater(tilted[-1] - tilted[0], 5.0, tilted)
        s.close()


class ExportBaselineTest(BaselineTestCase):

    def test_baseline_from_a_time_range_flattens_the_export(self):
        import datetime
        import h5py
        import numpy
        folder = scratch_folder(self)
        capture = os.path.join(folder, "run.pcap")
        record(self.addCleanup, capture, 9, 56300, STREAM + ["--transforms", 600, "--speed", 4])
        plain, flat = os.path.join(folder, "plain.h5"), os.path.join(folder, "flat.h5")
        status, _, err = run_export(capture, "--hdf5", plain, "--quiet")
        self.assertEqual(status, 0, err)
        with h5py.File(plain, "r") as f:
            power, times = f["power"][:].astype(numpy.float64), f["time"][:]
            self.assertNotIn("baseline", f.attrs)

        def utc(seconds, up):
            ms = math.ceil(seconds * 1000) if up else math.floor(seconds * 1000)
            t = datetime.datetime.fromtimestamp(ms // 1000, datetime.timezone.utc)
            return t.strftime("%Y-%m-%dT%H:%M:%S") + ".%03d" % (ms % 1000)
        # The first 200 rows give the baseline; the others are measured.
        taken = slice(0, 200)
        span = "%s..%s" % (utc(times[0], False), utc(times[199], True))
        status, summary, err = run_export(capture, "--hdf5", flat, "--baseline-from", span, "--quiet")
        self.assertEqual(status, 0, err)
        self.assertEqual(summary["rows"], len(times))
        with h5py.File(flat, "r") as f:
            over = f["power"][:].astype(numpy.float64)
            self.assertIn("200 rows", f.attrs["baseline"].decode() if isinstance(f.attrs["baseline"], bytes)
                          else str(f.attrs["baseline"]))
        # Divided by the mean of those rows, normalised to mean 1 over the band.
        mean = power[taken].mean(axis=0)
        numpy.testing.assert_allclose(over, power / (mean / mean.mean()), rtol=1e-5)

        def bands(rows):
            return [10 * math.log10(b.mean()) for b in numpy.array_split(rows[200:].mean(axis=0), BANDS)]
        tilted = bands(power)
        self.assertGreater(tilted[-1] - tilted[0], 0.8 * TILT_DB, tilted)
        self.assert_flat(bands(over), "the rows after the baseline's")

        # The picture too, at 1 dB a colour level: its rows after the
        # baseline's flat, without it tilted.
        def png_bands(*args):
            png = os.path.join(folder, "rows.png")
            status, _, err = run_export(capture, "--png", png, "--ref", "5", "--gain", "10", "--force",
                                        "--quiet", *args)
            self.assertEqual(status, 0, err)
            _, pixels = read_png(png)
            rows = len(times)
            top = pixels.shape[0] - rows - 1
            left = next(x for x in range(pixels.shape[1]) if all(pixels[top:top + rows, x] == 15))
            levels = numpy.vectorize(lambda i: LEVEL_OF.get(int(i), 0))(pixels[top + 200:top + rows,
                                                                                left + 1:left + 1025])
            return [b.mean() for b in numpy.array_split(levels.mean(axis=0), BANDS)]
        tilted = png_bands()
        self.assertGreater(tilted[-1] - tilted[0], 0.6 * TILT_DB, tilted)
        self.assert_flat(png_bands("--baseline-from", span), "the PNG's rows after the baseline's")
        # A range without rows is refused.
        status, _, err = run_export(capture, "--png", os.path.join(folder, "none.png"), "--baseline-from",
                                    "2001-01-01T00:00..2001-01-01T00:01", "--quiet")
        self.assertEqual(status, 2, err)
        self.assertIn("no whole row", err)
        self.assertFalse(os.path.exists(os.path.join(folder, "none.png")))


if __name__ == "__main__":
    unittest.main()
