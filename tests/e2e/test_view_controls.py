"""The viewer's controls, seen on the screen: the parameter boxes, the colour,
mode, zoom and time keys, clicks on the dX box and the help screen.

The real viewer runs under Xvfb, fed by fft2-sim in short runs of a known
number of transforms; between runs the picture stands still, so a key's
effect can be compared pixel by pixel with the picture before it. The
stream has N = 1024 bins at 1024 Hz without overlap: one transform per
second of stream time, so the "Del" box counts transforms in seconds.
"""

import json
import math
import time
import unittest

from harness import click, mouse_down, mouse_up, move_mouse, wait_until
from viewer_session import (COLOUR_SCALE, ViewerSession, first_colour_ref, f32,
                            require_private_network, row_lit_columns)

SCREEN = (1024, 768)
SETTINGS = dict(screen=SCREEN, font_scale=2, width_percent=90, height_percent=85,
                max_lines=64, max_scrfiles=26, n=1024, sample_rate=1024, centre_mhz="14.070")

# Eight carriers, each strongest in the mode of its polarization, over a
# noise floor; a row (two transforms) of the carrier alone lies near level 13.
CARRIERS = [("lin0", -400), ("lin30", -300), ("lin60", -200), ("lin90", -100),
            ("lin120", 100), ("lin150", 200), ("left", 300), ("right", 400)]
CARRIER_POWER = 1100000
STREAM = (["--rate", "1024", "--log2n", "10", "--window", "0", "--noise", "300000"]
          + sum((["--carrier", "%d:%d:%s" % (hz, CARRIER_POWER, pol)] for pol, hz in CARRIERS),
                []))

# Mode name, the carrier it shows at full power, the one it cancels.
MODES = [("LIN 0", "lin0", "lin90"), ("LIN 30", "lin30", "lin120"),
         ("LIN 60", "lin60", "lin150"), ("LIN 90", "lin90", "lin0"),
         ("LIN 120", "lin120", "lin30"), ("LIN 150", "lin150", "lin60"),
         ("C LEFT", "left", "right"), ("C RIGHT", "right", "left"), ("TOTAL", None, None)]

HELP = [
    "dulmo-01.01 A program to wiev and zoom waterfall graphs",
    "Move focus with the arrow keys. Set scales by use of the mouse",
    "or with the alpha-numeric keys as follows:",
    "    Scale   Increase  Decrease   Expand  Contract",
    "X=Frequency   '<-'      '->'       'Q'     'W'",
    "Y=Time        'up'     'dwn'       'E'     'R'",
    "Z=Colour      'A'       'S'        'D'     'F'",
    "Toggle polarization mode with the 'Z' key",
]


def delay_text(seconds):
    return "Del %d.%d.%d" % (seconds // 3600, seconds % 3600 // 60, seconds % 60)


def colour_ref_text(ref):
    return "Color ref %.2f" % (10 * math.log10(ref))


def level_of_index(index):
    """The colour level a palette index stands for (black 0, white 21)."""
    if index == 15:
        return 21
    return index - 35 if 36 <= index <= 55 else 0


def level_interval(index):
    """The levels (low, high) that the viewer draws with this palette index."""
    if index == 15:
        return 21.0, math.inf
    if 36 <= index <= 55:
        return float(index - 35), float(index - 34)
    return -math.inf, 1.0


def indices_for(low, high):
    """Palette indices of the levels in low .. high."""
    first = 0 if low < 0 else min(22, int(low))
    last = 22 if high >= 22 else max(0, int(high))
    return {COLOUR_SCALE[level] for level in range(first, last + 1)}


class Pixels:
    """Palette indices of one screenshot, decoded row by row on demand."""

    def __init__(self, shot):
        self.shot = shot
        self._rows = {}
        self._known = {}

    def row(self, y):
        if y not in self._rows:
            shot, size = self.shot, self.shot._bytes
            data = shot._pixels[y * shot._stride:y * shot._stride + shot.width * size]
            out = []
            for x in range(shot.width):
                raw = data[x * size:(x + 1) * size]
                if raw not in self._known:
                    self._known[raw] = shot.index(x, y)
                out.append(self._known[raw])
            self._rows[y] = out
        return self._rows[y]


def raw_row(shot, y, x0, x1):
    size = shot._bytes
    start = y * shot._stride
    return shot._pixels[start + x0 * size:start + x1 * size]


class ViewTestCase(unittest.TestCase):
    """Helpers shared by the sessions below."""

    @classmethod
    def setUpClass(cls):
        require_private_network()

    def open_session(self, base_port, channels=2, **options):
        s = ViewerSession(self, base_port=base_port, sim_args=None, **SETTINGS, **options)
        s.start()
        self.s = s
        self.stream = STREAM + ["--channels", str(channels)]
        self.g, self.axis = s.geometry, s.axis
        s.wait_line_text(1, "Listening to network for FFT2 input")
        return s

    def send(self, transforms, speed):
        """One simulator run of `transforms` transforms; a new run starts a new
        block sequence, which the viewer takes up as a discontinuity."""
        self.s.start_sim(self.stream + ["--transforms", str(transforms), "--speed", str(speed)])
        summary = json.loads(self.s.wait_sim_end().strip().splitlines()[-1])
        self.assertEqual(summary["transforms"], transforms, summary)
        return summary

    def first_line(self):
        """A first run slow enough for the viewer's set-up: one line."""
        self.send(2, 2)
        return self.s.wait_for_lines(1)

    def click(self, button):
        """A click held for 0.3 s, then up for 0.3 s."""
        mouse_down(self.s.x.display, button)
        time.sleep(0.3)
        mouse_up(self.s.x.display, button)
        time.sleep(0.3)

    def box(self, box, text, timeout=15):
        """Waits for the box text, then for the rest of the change to be shown
        (the window paints at most once a frame); returns that screen."""
        self.s.wait_box_text(box, text, timeout)
        return self.s.still(timeout=10)

    def picture_columns(self):
        return self.axis.first_pixel_column, self.axis.last_pixel_column

    def rows_equal(self, before, after, shift=0, first=None):
        """Compares rows y of after, from row first on, with rows y + shift of
        before (picture columns); returns the rows that differ."""
        x0, x1 = self.picture_columns()
        if first is None:
            first = self.g.waterfall_top + 1
        rows = [y for y in range(first, self.g.waterfall_bottom)
                if y + shift in self.g.line_rows]
        self.assertGreater(len(rows), 10, "rows to compare")
        return [y for y in rows
                if raw_row(after, y, x0, x1) != raw_row(before, y + shift, x0, x1)]

    def assert_screen_equal(self, a, b, what):
        """The scale, the picture and the boxes are the same in a and b. The
        right frame column of the picture is left out: a scroll blackens it
        in the rows it clears, and only a redraw puts the frame back."""
        last, width = self.g.boxes[6][3] + 1, self.g.screen_width
        frame = self.axis.last_pixel_column
        differ = []
        for y in range(last):
            if y in self.g.line_rows:
                parts = ((0, frame), (frame + 1, width))
            else:
                parts = ((0, width),)
            if any(raw_row(a, y, *p) != raw_row(b, y, *p) for p in parts):
                differ.append(y)
        self.assertEqual(differ, [], "%s: rows that differ" % what)

    def lit_rows(self, shot):
        return sorted(self.s.lit_rows(shot))

    def assert_full_picture(self, shot, lines):
        """`lines` lines have been drawn: the newest where the scroll arithmetic
        puts it, every row below it showing a line."""
        newest = self.g.newest_rows(lines)[-1]
        self.assertEqual(self.lit_rows(shot), list(range(newest, self.g.waterfall_bottom)),
                         "rows showing lines after %d lines" % lines)

    def carrier_column(self, polarization):
        offset = dict(CARRIERS)[polarization]
        return self.axis.column_of_bin(self.axis.bin_of_offset(offset))

    def column_level(self, shot, column):
        """Median colour level of a picture column over the rows showing lines."""
        pixels = Pixels(shot)
        levels = sorted(level_of_index(pixels.row(y)[column]) for y in self.lit_rows(shot))
        return levels[len(levels) // 2]

    def assert_levels_moved(self, before, after, scale, shift, what):
        """Every picture pixel of after has the palette index of its level in
        before times scale plus shift."""
        old, new = Pixels(before), Pixels(after)
        x0, x1 = self.picture_columns()
        wrong, changed, seen = [], 0, 0
        for y in self.g.line_rows:
            a, b = old.row(y), new.row(y)
            for x in range(x0, x1):
                low, high = level_interval(a[x])
                allowed = indices_for(low * scale + shift - 0.01, high * scale + shift + 0.01)
                if b[x] not in allowed:
                    wrong.append((x, y, a[x], b[x]))
                changed += a[x] != b[x]
                seen += a[x] not in (0, 15)
        self.assertEqual(wrong[:5], [], "%s: pixels (x, y, before, after) off the mapping"
                         % what)
        self.assertGreater(seen, 2000, "%s: too few coloured pixels to tell" % what)
        self.assertGreater(changed, 1000, "%s: the picture hardly changed" % what)

    def assert_boxes_framed(self, shot):
        pixels = Pixels(shot)
        for number, (x1, x2, y1, y2) in enumerate(self.g.boxes):
            edges = ([pixels.row(y1)[x] for x in range(x1, x2 + 1)]
                     + [pixels.row(y2)[x] for x in range(x1, x2 + 1)]
                     + [pixels.row(y)[x1] for y in range(y1, y2 + 1)]
                     + [pixels.row(y)[x2] for y in range(y1, y2 + 1)])
            self.assertEqual(set(edges), {10}, "frame of box %d" % number)


class TwoChannelTest(ViewTestCase):

    def full_picture(self, base_port):
        """A session with 300 transforms taken in: 150 lines, the picture full."""
        self.open_session(base_port)
        self.first_line()
        self.send(298, 100)
        shot = self.s.still(timeout=10)
        self.assert_full_picture(shot, 150)
        return shot

    def test_boxes_at_start_then_help_while_the_stream_goes_on(self):
        s = self.open_session(52100)
        shot = self.first_line()
        self.assertEqual(self.lit_rows(shot), [self.g.waterfall_bottom - 1])

        self.assert_boxes_framed(shot)
        texts = [s.read_box(i, shot) for i in range(7)]
        self.assertEqual(texts, ["X0=14.070000MHz", "dX=1.0000Hz", "Avg 2",
                                 colour_ref_text(first_colour_ref()), "Color gain 20.00",
                                 "Del 0.0.0", "C LEFT"])
        self.assertEqual(texts[3], "Color ref 7.64")

        # F1: the eight help lines, nothing else.
        s.keys("F1")
        s.wait_line_text(0, HELP[0])
        shot = self.s.still(timeout=10)
        self.assertEqual([s.read_line(line, shot) for line in range(len(HELP))], HELP)
        th, sw = self.g.text_height, self.g.screen_width
        pixels = Pixels(shot)
        self.assertEqual(set().union(*(pixels.row(y)[:sw] for y in range(len(HELP) * th))),
                         {0, 7})
        self.assertEqual([y for y in range(len(HELP) * th, self.g.screen_height)
                          if row_lit_columns(shot, y, 0, sw)], [])

        # 298 more transforms while it is shown: nothing is drawn.
        self.send(298, 100)
        time.sleep(0.3)
        self.assert_screen_equal(shot, s.shot(), "help screen after 149 lines came in")

        # Any key closes it, unused: S would raise the colour reference.
        s.keys("s")
        self.box(3, "Color ref 7.64")
        s.keys("q")
        shot = self.box(1, "dX=0.5000Hz")
        self.assertEqual(s.read_box(3, shot), "Color ref 7.64")
        s.keys("w")
        shot = self.box(1, "dX=1.0000Hz")
        self.assert_full_picture(shot, 150)
        self.assertEqual([s.read_box(i, shot) for i in (2, 4, 5, 6)],
                         ["Avg 2", "Color gain 20.00", "Del 0.0.0", "C LEFT"])
        status, _, err = s.close()
        self.assertEqual(status, 0, err)

    def test_z_cycles_the_modes_and_the_dx_box_zooms_once_per_click(self):
        picture = self.full_picture(52110)
        s = self.s

        # Z: each mode shows its own carrier and hides the orthogonal one.
        start = MODES.index(("C LEFT", "left", "right"))
        for step in range(1, 10):
            name, shown, hidden = MODES[(start + step) % 9]
            s.keys("z")
            self.box(6, name)
            shot = self.s.still(timeout=10)
            levels = {pol: self.column_level(shot, self.carrier_column(pol))
                      for pol, _ in CARRIERS}
            with self.subTest(mode=name):
                if shown is None:
                    self.assertTrue(all(level >= 10 for level in levels.values()), levels)
                else:
                    self.assertGreaterEqual(levels[shown], 10, levels)
                    self.assertLessEqual(levels[hidden], 4, levels)
        self.assertEqual(s.read_box(6, shot), "C LEFT")
        self.assert_screen_equal(picture, shot, "after nine presses of Z")

        # The dX box: a right press zooms in once however long it is held.
        x1, x2, y1, y2 = self.g.boxes[1]
        away = (SCREEN[0] - 10, SCREEN[1] - 10)
        for button, text in ((3, "dX=0.5000Hz"), (1, "dX=2.0000Hz")):
            with self.subTest(button=button):
                move_mouse(s.x.display, x1 + 20, y1 + 5)
                mouse_down(s.x.display, button)
                self.box(1, text)
                for x, y in ((x2 - 3, y2 - 2), (x1, y1), (x2, y2), (x1 + 60, y1 + 7)):
                    move_mouse(s.x.display, x, y)
                    time.sleep(0.3)
                mouse_up(s.x.display, button)
                move_mouse(s.x.display, *away)
                clicked = self.s.still(timeout=10)
                self.assertEqual(s.read_box(1, clicked), text)
                # The same as the key: back with the other key, then the key itself.
                key, back = ("q", "w") if button == 3 else ("w", "q")
                s.keys(back)
                self.assert_screen_equal(picture, self.box(1, "dX=1.0000Hz"),
                                         "zoomed by a click and back by key")
                s.keys(key)
                self.box(1, text)
                self.assert_screen_equal(clicked, self.s.still(timeout=10), "click and key %s" % key)
                s.keys(back)
                self.box(1, "dX=1.0000Hz")

        # Every click acts once, also when its press and release come together
        # and the clicks follow one another at once: on the frame's corner,
        # four right clicks, then seven left ones. Then held clicks in another
        # box, which do nothing.
        move_mouse(s.x.display, x1, y2)
        for button, count, text in ((3, 4, "dX=0.0625Hz"), (1, 7, "dX=8.0000Hz")):
            with self.subTest(button=button, clicks=count):
                for _ in range(count):
                    click(s.x.display, button)
                self.box(1, text)
                self.assertEqual(s.read_box(1, self.s.still(timeout=10)), text)
        s.keys(*"qqq")
        self.box(1, "dX=1.0000Hz")
        x1, _, y1, _ = self.g.boxes[2]
        move_mouse(s.x.display, x1 + 5, y1 + 5)
        self.click(1)
        self.click(3)
        move_mouse(s.x.display, *away)
        self.assert_screen_equal(picture, self.s.still(timeout=10), "after the clicks")
        status, _, err = s.close()
        self.assertEqual(status, 0, err)

    def test_colour_keys_move_every_pixel_by_the_arithmetic(self):
        picture = self.full_picture(52120)
        s = self.s
        ref, gain = first_colour_ref(), f32(20.0)
        step = f32(5.75 / gain)
        up, down = f32(ref + step), f32(ref - step)

        s.keys("s")
        shot = self.box(3, colour_ref_text(up))
        self.assertEqual(s.read_box(3, shot), "Color ref 7.85")
        self.assert_levels_moved(picture, self.s.still(timeout=10), 1.0, -5.75, "S")
        s.keys("a")
        self.box(3, colour_ref_text(f32(up - step)))
        self.assert_screen_equal(picture, self.s.still(timeout=10), "S then A")
        s.keys("a")
        self.box(3, colour_ref_text(down))
        self.assert_levels_moved(picture, self.s.still(timeout=10), 1.0, 5.75, "A")
        s.keys("s")
        self.box(3, colour_ref_text(f32(down + step)))
        self.assert_screen_equal(picture, self.s.still(timeout=10), "A then S")

        s.keys("d")
        self.box(4, "Color gain 25.00")
        self.assert_levels_moved(picture, self.s.still(timeout=10), 1.25, 0.0, "D")
        s.keys("f")
        shot = self.box(4, "Color gain 18.75")
        self.assertEqual(s.read_box(3, shot), "Color ref 7.64")
        self.assert_levels_moved(picture, self.s.still(timeout=10), 0.9375, 0.0, "D then F")

        # The reference step follows the gain: 5.75 levels at 18.75 too.
        s.keys("s")
        self.box(3, colour_ref_text(f32(ref + f32(5.75 / f32(18.75)))))
        self.assert_levels_moved(picture, self.s.still(timeout=10), 0.9375, -5.75, "D, F then S")
        status, _, err = s.close()
        self.assertEqual(status, 0, err)

    def test_up_and_down_move_through_the_history_and_e_r_rebuild_it(self):
        picture = self.full_picture(52130)
        s, g = self.s, self.g
        q = g.waterfall_lines // 4
        top = g.waterfall_top
        newest = g.newest_rows(150)[-1]

        # Up: the picture a quarter back: the row q lines below the newest on
        # top (row top + 2); the age of the top line is 32 transforms.
        s.keys("Up")
        self.box(5, delay_text(2 * q))
        back1 = self.s.still(timeout=10)
        self.assertEqual(self.lit_rows(back1)[0], top + 2)
        self.assertEqual(self.rows_equal(picture, back1, newest + q - (top + 2), top + 2), [])

        # Not live: four more transforms draw nothing.
        self.send(4, 8)
        time.sleep(0.3)
        self.assert_screen_equal(back1, s.shot(), "not live, after 4 transforms")

        # Up again: 32 further back, now 68 transforms behind the newest.
        s.keys("Up")
        self.box(5, delay_text(4 * q + 4))
        back2 = self.s.still(timeout=10)
        self.assertEqual(self.rows_equal(back1, back2, q, top + 2), [])

        # Down: forward by 32 transforms twice, then the last 4 return to live.
        s.keys("Down")
        self.box(5, delay_text(2 * q + 4))
        self.assertEqual(self.rows_equal(back1, self.s.still(timeout=10)), [], "one step forward")
        s.keys("Down")
        self.box(5, delay_text(4))
        s.keys("Down")
        self.box(5, "Del 0.0.0")
        live = self.s.still(timeout=10)
        # Top: the two lines from the 4 transforms, then the picture of before.
        self.assertEqual(self.lit_rows(live)[0], top + 2)
        self.assertEqual(self.rows_equal(picture, live, newest - (top + 4), top + 4), [])
        self.assertNotEqual(raw_row(live, top + 2, *self.picture_columns()),
                            raw_row(live, top + 4, *self.picture_columns()))

        # Live again: new lines are drawn.
        self.send(4, 8)
        before, live = live, self.s.still(timeout=10)
        self.assertEqual(self.lit_rows(live)[0], top + 4)
        self.assertEqual(self.rows_equal(before, live, -4, top + 6), [])

        # E: one transform per line, recomputed from the history; R: back to
        # two, the same lines as those drawn while they came in.
        s.keys("e")
        self.box(2, "Avg 1")
        single = self.s.still(timeout=10)
        self.assertEqual(self.lit_rows(single)[0], self.lit_rows(live)[0])
        self.assertGreater(len(self.rows_equal(live, single)), len(list(g.line_rows)) // 2)
        s.keys("r")
        self.box(2, "Avg 2")
        self.assert_screen_equal(live, self.s.still(timeout=10), "E then R")
        status, _, err = s.close()
        self.assertEqual(status, 0, err)


class OneChannelTest(ViewTestCase):

    def test_z_does_nothing_up_waits_for_85_rows_and_r_stops_at_half_the_history(self):
        s = self.open_session(52140, channels=1)
        self.first_line()
        self.send(38, 20)
        picture = self.s.still(timeout=10)
        self.assert_full_picture(picture, 20)
        self.assert_boxes_framed(picture)
        x1, x2, y1, y2 = self.g.boxes[6]
        self.assertEqual([y for y in range(y1 + 1, y2) if row_lit_columns(picture, y, x1 + 1, x2)],
                         [], "inside of box 6")

        # Z, then a zoom there and back to know Z was taken: nothing changed.
        s.keys("z", "q")
        self.box(1, "dX=0.5000Hz")
        s.keys("w")
        self.box(1, "dX=1.0000Hz")
        self.assert_screen_equal(picture, self.s.still(timeout=10), "Z with one channel")

        # Up needs 5 * 16 + 5 = 85 complete rows: with 84 it does nothing.
        self.send(128, 50)
        full = self.s.still(timeout=10)
        s.keys("Up", "q")
        self.box(1, "dX=0.5000Hz")
        s.keys("w")
        self.box(1, "dX=1.0000Hz")
        self.assert_screen_equal(full, self.s.still(timeout=10), "Up with 84 rows")
        self.send(2, 8)
        s.keys("Up")
        self.box(5, "Del 0.0.32")
        s.keys("Down")
        self.box(5, "Del 0.0.0")

        # The history holds H = 8192 transforms (float samples, V = 2048,
        # "Max scrfiles" 26): R doubles up to 4096 and no further.
        s.keys(*["r"] * 12)
        self.box(2, "Avg 4096", timeout=30)
        s.keys("q")
        shot = self.box(1, "dX=0.5000Hz")
        self.assertEqual(s.read_box(2, shot), "Avg 4096")
        status, _, err = s.close()
        self.assertEqual(status, 0, err)


if __name__ == "__main__":
    unittest.main()
