"""Colour in dB and the colour maps with the real viewer under Xvfb: in dB
(N, --db-colour) E and R leave the noise floor's colour as it was, where
the classic colours move with every R; the dB boxes and the colour bar; M
from one perceptual map to the next changes the palette and not one pixel's
index (the P snapshots say both), and the cycle's return gives the classic
picture exactly; N and M there and back again leave the screen as it was.
"""

import json
import os
import unittest

import numpy

from harness import scratch_folder, wait_until
from keeping import png_texts, read_png, record, run_export
from test_snapshot import screen_rgb
from test_view_controls import colour_ref_text, raw_row
from viewer_session import ViewerSession, first_colour_ref, require_private_network

SCREEN = (1024, 768)
SETTINGS = dict(screen=SCREEN, font_scale=2, width_percent=90, height_percent=85,
                max_lines=128, max_scrfiles=26, n=1024, sample_rate=51200, centre_mhz="14.070")
# Float samples, noise alone of mean bin power 10^6 (60 dB a transform),
# rectangular window: the noise floor stands 5 dB over the first dB
# reference (55 dB), mid-way up the first span (10.5 dB).
NOISE = ["--rate", "51200", "--log2n", "10", "--window", "0", "--noise", "1e6", "--carrier", "none"]
MAP_FIRST, MAP_LEVELS = 58, 168
# The classic colours' levels by palette index: 0 black, the ramp 36..55, 15 white.
LEVEL_OF_INDEX = {0: 0, 15: 21, **{35 + k: k for k in range(1, 21)}}


class ColourTestCase(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        require_private_network()

    def open(self, base_port, args=()):
        s = ViewerSession(self, base_port=base_port, sim_args=None, args=args, **SETTINGS)
        s.start()
        self.s, self.g, self.axis = s, s.geometry, s.axis
        s.wait_line_text(1, "Listening to network for FFT2 input")
        # A short slow run for the set-up, then the noise, all of it taken in.
        self.run_sim(2, 0.05)
        s.wait_for_lines(1)
        return s

    def run_sim(self, transforms, speed=1):
        self.s.start_sim(NOISE + ["--transforms", str(transforms), "--speed", str(speed)])
        summary = json.loads(self.s.wait_sim_end().strip().splitlines()[-1])
        self.assertEqual(summary["transforms"], transforms, summary)

    def changed(self, before):
        """The screen once it differs from before and stands still."""
        def differs():
            shot = self.s.still()
            return shot if shot._pixels != before._pixels else None
        return wait_until(differs, 30, 0.1, "the screen to change", self.s.proc)

    def box_is(self, box, text):
        self.s.wait_box_text(box, text)
        return self.s.still()

    def picture_columns(self):
        """The picture's columns left of the colour bar and its labels."""
        return range(self.axis.first_pixel_column, self.axis.last_pixel_column - 8 * 8)

    def mean_level(self, shot):
        """The mean classic colour level over the middle rows of the picture."""
        rows = list(self.g.line_rows)
        levels = []
        for y in rows[len(rows) // 4:3 * len(rows) // 4]:
            for x in self.picture_columns()[::3]:
                index = shot.index(x, y)
                self.assertIn(index, LEVEL_OF_INDEX, "pixel (%d, %d)" % (x, y))
                levels.append(LEVEL_OF_INDEX[index])
        return sum(levels) / len(levels)

    def snapshot(self, taken):
        """P, then the new picture's (palette, pixels)."""
        self.s.keys("p")
        folder = self.s.folder

        def written():
            names = {f for f in os.listdir(folder) if f.startswith("dulmo-") and f.endswith(".png")}
            new = names - taken
            return new.pop() if new else None
        name = wait_until(written, 15, 0.1, "the picture saved", self.s.proc)
        taken.add(name)
        palette, pixels = read_png(os.path.join(folder, name))
        return numpy.array(palette, numpy.uint32), pixels


class DbColourTest(ColourTestCase):

    def test_e_and_r_leave_the_noise_floor_where_it_was(self):
        s = self.open(56100, args=["--db-colour"])
        self.run_sim(3000, 8)
        live = self.box_is(3, "dB ref 55.0")
        # The picture as the scrolls left it, bar and labels moved with the
        # lines, is the one a full drawing gives (A and S: 3 dB down and up).
        s.keys("a")
        self.box_is(3, "dB ref 52.0")
        s.keys("s")
        shot = self.box_is(3, "dB ref 55.0")
        left, right = self.axis.first_pixel_column, self.axis.last_pixel_column
        differ = [y for y in self.g.line_rows if raw_row(live, y, left, right) != raw_row(shot, y, left, right)]
        self.assertEqual(differ, [])
        self.assertEqual(s.read_box(4, shot), "dB span 10.5")
        # The bar: the top colour at its head, the reference's at its foot.
        x = self.axis.last_pixel_column - 4
        self.assertEqual(shot.index(x, self.g.waterfall_top + 1), 15)
        self.assertEqual(shot.index(x, self.g.waterfall_bottom - 1), 0)
        self.assertIn(shot.index(x, (self.g.waterfall_top + self.g.waterfall_bottom) // 2), range(36, 56))

        s.keys("r")
        level = {4: self.mean_level(self.box_is(2, "Avg 4"))}
        s.keys("r", "r")
        level[16] = self.mean_level(self.box_is(2, "Avg 16"))
        s.keys("e")
        level[8] = self.mean_level(self.box_is(2, "Avg 8"))
        # 5 dB over the reference is 10 levels; a sum of more transforms
        # only narrows the spread around it.
        for avg in (8, 16):
            self.assertLess(abs(level[avg] - level[4]), 1.5, level)
        self.assertGreater(level[4], 7, level)

        # The classic colours of the same rows climb 2 levels a dB with the sum.
        s.keys("n")
        classic8 = self.mean_level(self.box_is(3, colour_ref_text(first_colour_ref())))
        s.keys("e")
        classic4 = self.mean_level(self.box_is(2, "Avg 4"))
        self.assertGreater(classic8 - classic4, 4, (classic4, classic8))
        status, out, err = s.close()
        self.assertEqual(status, 0, err)
        with open(os.path.join(s.folder, "par_view")) as f:
            self.assertNotIn("db_colour", f.read())   # N turned it off again


class ColourMapTest(ColourTestCase):

    def assert_shown_in(self, shot, palette, pixels):
        """The window shows each pixel of the picture in the snapshot's palette."""
        h, w = pixels.shape
        shown = screen_rgb(shot, w, h)
        top, bottom = self.g.waterfall_top + 1, self.g.waterfall_bottom
        left, right = self.axis.first_pixel_column, self.axis.last_pixel_column
        want = palette[pixels[top:bottom, left:right]]
        self.assertTrue((shown[top:bottom, left:right] == want).all())

    def test_m_changes_the_palette_between_maps_and_returns_to_the_classic_picture(self):
        s = self.open(56200)
        self.run_sim(600, 8)
        taken = set()
        shot = self.s.still()
        classic_palette, classic = self.snapshot(taken)
        top, bottom = self.g.waterfall_top + 1, self.g.waterfall_bottom
        left, right = self.axis.first_pixel_column, self.axis.last_pixel_column

        s.keys("m")   # viridis: drawn once in the maps' own entries
        shot = self.changed(shot)
        palette, mapped = self.snapshot(taken)
        # The rows above the newest line stay black; the lines are in the maps' entries alone.
        picture = numpy.array([row for row in mapped[top:bottom, left:right] if row.any()])
        self.assertGreater(len(picture), (bottom - top) // 2)
        self.assertTrue(((picture >= MAP_FIRST) & (picture < MAP_FIRST + MAP_LEVELS)).all())
        self.assertGreater(len(numpy.unique(picture)), 10)
        self.assert_shown_in(shot, palette, mapped)
        for name in ("inferno", "turbo", "grey"):
            s.keys("m")
            shot = self.changed(shot)
            new_palette, pixels = self.snapshot(taken)
            self.assertTrue((pixels == mapped).all(), name + ": the same indices")
            self.assertFalse((new_palette[MAP_FIRST:MAP_FIRST + MAP_LEVELS] ==
                              palette[MAP_FIRST:MAP_FIRST + MAP_LEVELS]).all(), name)
            self.assertTrue((new_palette[:MAP_FIRST] == classic_palette[:MAP_FIRST]).all(), name)
            self.assert_shown_in(shot, new_palette, pixels)
            palette = new_palette

        s.keys("m")   # classic again
        shot = self.changed(shot)
        back_palette, back = self.snapshot(taken)
        self.assertTrue((back_palette == classic_palette).all())
        # The right frame column beside rows a scroll cleared is drawn again
        # by any full drawing, as it always was.
        frame = self.axis.last_pixel_column
        differ = [y for y in range(back.shape[0])
                  if (back[y, :frame] != classic[y, :frame]).any() or (back[y, frame + 1:] != classic[y, frame + 1:]).any()]
        self.assertEqual(differ, [])
        status, out, err = s.close()
        self.assertEqual(status, 0, err)
        with open(os.path.join(s.folder, "par_view")) as f:
            self.assertNotIn("colour_map", f.read())   # back at classic


class ColourOptionsTest(ColourTestCase):

    def test_the_options_start_in_db_and_a_map_for_their_run_only(self):
        s = self.open(56500, args=["--db-colour", "--colour-map", "inferno"])
        self.run_sim(300, 8)
        self.box_is(3, "dB ref 55.0")
        palette, pixels = self.snapshot(set())
        self.assertEqual(tuple(palette[MAP_FIRST]), (0, 0, 4))   # inferno's #000004
        rows = [row for row in pixels[self.g.waterfall_top + 1:self.g.waterfall_bottom,
                                      self.axis.first_pixel_column:self.axis.last_pixel_column - 8 * 8]
                if row.any()]
        self.assertTrue(rows)
        self.assertTrue(all(((row >= MAP_FIRST) & (row < MAP_FIRST + MAP_LEVELS)).all() for row in rows))
        status, out, err = s.close()
        self.assertEqual(status, 0, err)
        self.assertFalse(os.path.exists(os.path.join(s.folder, "par_view")))


class ColourOffTest(ColourTestCase):

    def test_n_and_m_there_and_back_leave_the_screen_as_it_was(self):
        s = self.open(56300)
        self.run_sim(400, 8)
        before = self.s.still()
        s.keys("n")
        self.box_is(3, "dB ref 55.0")
        s.keys("n")
        shot = self.box_is(3, colour_ref_text(first_colour_ref()))
        for _ in range(5):
            s.keys("m")
            shot = self.changed(shot)
        after = self.s.still()
        width, frame = self.g.screen_width, self.axis.last_pixel_column
        differ = [y for y in range(self.g.screen_height)
                  if raw_row(before, y, 0, frame) != raw_row(after, y, 0, frame)
                  or raw_row(before, y, frame + 1, width) != raw_row(after, y, frame + 1, width)]
        self.assertEqual(differ, [])
        status, out, err = s.close()
        self.assertEqual((status, out), (0, ""), err)


class ExportColourTest(ColourTestCase):

    def test_fft2_export_draws_in_the_same_maps_and_db(self):
        folder = scratch_folder(self)
        capture = os.path.join(folder, "run.pcap")
        record(self.addCleanup, capture, 8, 56400, NOISE + ["--transforms", 640, "--speed", 8])
        out = {}
        for name, args in (("viridis", ["--colour-map", "viridis"]), ("grey", ["--colour-map", "grey"]),
                           ("db4", ["--db-colour", "--colour-map", "grey", "--average", "4"]),
                           ("db16", ["--db-colour", "--colour-map", "grey", "--average", "16"])):
            png = os.path.join(folder, name + ".png")
            status, _, err = run_export(capture, "--png", png, "--quiet", *args)
            self.assertEqual(status, 0, err)
            out[name] = read_png(png)
        (viridis_palette, viridis), (grey_palette, grey) = out["viridis"], out["grey"]
        # The lines alike (the captions name their maps).
        self.assertTrue((viridis[-600:] == grey[-600:]).all())
        self.assertEqual(viridis_palette[:MAP_FIRST], grey_palette[:MAP_FIRST])
        self.assertEqual(grey_palette[MAP_FIRST:MAP_FIRST + MAP_LEVELS],
                         [(v * 4,) * 3 for v in (int(k / (MAP_LEVELS - 1) * 63 + 0.5) for k in range(MAP_LEVELS))])
        self.assertEqual(viridis_palette[MAP_FIRST], (68, 0, 84))   # #440154 in 6-bit levels
        # In dB the noise floor's level stays with the average.
        def mean(pixels):
            lines = pixels[(pixels >= MAP_FIRST) & (pixels < MAP_FIRST + MAP_LEVELS)]
            return float(lines.mean()) - MAP_FIRST
        self.assertLess(abs(mean(out["db16"][1]) - mean(out["db4"][1])), 1.5 * 8)
        texts, _ = png_texts(os.path.join(folder, "db4.png"))
        self.assertEqual(texts["Colour map"], "grey")
        self.assertEqual(texts["Colour reference"], "55 dB per transform")


if __name__ == "__main__":
    unittest.main()
