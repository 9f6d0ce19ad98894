"""The live waterfall of the real viewer under Xvfb, fed by fft2-sim.

Every session runs the viewer on a 1024 x 768 X screen with font scale 1 and
80 % of it (816 x 614: text cells of 8 x 10, waterfall_top 14), and the
simulator at N = 2048 bins of 23.4375 Hz (48000 Hz, one channel of floats),
so that the picture starts at 2 bins per pixel and Q gives one bin per pixel.
With noise 0 only the carriers light pixels.
"""

import hashlib
import os
import struct
import time
import unittest

from harness import wait_until
from viewer_session import (SCRATCH_FILES, ViewerSession, colour_index, power_for_level,
                            require_private_network)

N = 2048
STREAM = ["--log2n", "11", "--noise", "0"]
CARRIER_HZ = 3000
# Each row sums two transforms: 2 P at colour level 8.5 (palette 43), P at 2.5.
CARRIER_POWER = power_for_level(8.5) / 2
ROW_POWER = 2 * CARRIER_POWER


def carrier(offset_hz=CARRIER_HZ, power=CARRIER_POWER, drift=None):
    text = "%g:%r" % (offset_hz, power)
    return ["--carrier", text + (":drift=%g" % drift if drift is not None else "")]


class LiveWaterfallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_private_network()

    def session(self, port, offset, sim_args, **settings):
        return ViewerSession(self, base_port=port, offset=offset, n=N, sim_args=sim_args,
                             **settings)

    def assert_closed_clean(self, s):
        status, out, err = s.close()
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "")
        self.assertEqual([f for f in SCRATCH_FILES if os.path.exists(os.path.join(s.folder, f))],
                         [])

    def carrier_rows_ok(self, s, shot, column, index):
        """True when every lit picture row shows exactly the carrier, at column
        in palette index."""
        rows = s.lit_rows(shot)
        return bool(rows) and all(lit == [column] and shot.index(column, y) == index
                                  for y, lit in rows.items())

    def assert_labels(self, s, shot):
        """The scale labels of the current axis, each read at its column (give
        or take a pixel of rounding) on row 2."""
        labels = s.axis.scale_labels()
        self.assertGreater(len(labels), 3)
        for lx, text in labels:
            seen = [s.read_at(x, 2, len(text), shot) for x in (lx, lx - 1, lx + 1)]
            self.assertIn(text, seen, "label %s at column %d" % (text, lx))

    def test_waiting_lines_then_lines_move_up_and_scroll(self):
        # 100 lines at most: 96 lines, scroll_step 6, rows 15..109.
        s = self.session(51000, 1, None, max_lines=100)
        s.start()
        g, a = s.geometry, s.axis
        self.assertEqual((g.waterfall_top, g.waterfall_bottom, g.scroll_step), (14, 110, 6))
        s.wait_line_text(1, "Listening to network for FFT2 input")
        self.assertEqual(s.read_line(2), "Group [239.255.0.1]  port [51005]")

        # A fixed carrier for the colour and a drifting one (about one column
        # per line) so that every line differs from the others; half speed.
        s.start_sim(STREAM + carrier() + carrier(-15000, CARRIER_POWER * 2, drift=1200)
                    + ["--speed", "0.5"])
        column = a.column_of_bin(a.bin_of_offset(CARRIER_HZ))
        shot = s.wait_for_lines(1)
        # The waiting lines have given way to the scale and the picture.
        self.assertEqual(s.read_line(2, shot), "")
        self.assert_labels(s, shot)
        for x in (a.first_pixel_column - 1, a.first_pixel_column + 100, a.last_pixel_column):
            self.assertEqual(shot.index(x, g.waterfall_top), 15)
            self.assertEqual(shot.index(x, g.waterfall_bottom), 15)
        for y in (g.waterfall_top, g.waterfall_top + 40, g.waterfall_bottom):
            self.assertEqual(shot.index(a.first_pixel_column - 1, y), 15)
            self.assertEqual(shot.index(a.last_pixel_column, y), 15)

        previous, lines, scrolls = None, None, 0
        deadline = time.monotonic() + 60
        while scrolls < 2:
            self.assertLess(time.monotonic(), deadline, "no second scroll")
            shot = s.shot()
            rows = {y: s.picture_row(shot, y) for y in g.line_rows}
            lit = s.lit_rows(shot)
            newest = min(lit)
            # Lines fill the picture from the newest row down to the bottom;
            # above the newest line it is black.
            self.assertEqual(sorted(lit), list(range(newest, g.waterfall_bottom)))
            for y in lit:
                self.assertIn(column, lit[y])
                # The first line may hold a transform that began before the
                # viewer listened; it stays at the bottom until the first scroll.
                if scrolls or y < g.waterfall_bottom - 1:
                    self.assertEqual(shot.index(column, y), colour_index(ROW_POWER))
            if previous is None:
                lines = g.waterfall_bottom - newest
            else:
                old_newest, old_rows = previous
                # The old lines stand where they stood, or moved down by whole scroll steps.
                shifts = [d for d in range(0, g.waterfall_lines, g.scroll_step)
                          if all(rows[y + d] == old_rows[y]
                                 for y in range(old_newest, g.waterfall_bottom - d))]
                self.assertTrue(shifts, "old lines neither kept nor moved by %d rows"
                                % g.scroll_step)
                scrolls += shifts[0] // g.scroll_step
                lines += old_newest - newest + shifts[0]
            # The newest line's row follows from the number of lines drawn:
            # row by row upwards, and scroll_step down after waterfall_lines - 1.
            self.assertEqual(newest, g.newest_rows(lines)[-1], "after %d lines" % lines)
            previous = (newest, rows)
            time.sleep(0.05)
        self.assertGreater(lines, g.waterfall_lines)
        self.assert_closed_clean(s)

    def test_peer_retune_moves_the_scale_and_not_the_lines_drawn(self):
        # 496 lines: no scroll for the length of this test.
        s = self.session(51100, 2, STREAM + carrier() + ["--speed", "0.5",
                                                         "--retune", "14.080@2"])
        s.start()
        a = s.axis
        old_column = a.column_of_bin(a.bin_of_offset(CARRIER_HZ))
        before = s.wait_for_lines(1)
        self.assertEqual(s.read_box(0, before), "X0=14.070000MHz")
        self.assert_labels(s, before)
        old_labels = a.scale_labels()
        # 10 kHz up: X0 keeps its frequency as far as the 812 bins each side
        # allow, 211 bins below the new centre; the carrier stays at 14.073 MHz.
        a.retune("14.080")
        new_column = a.column_of_bin(a.bin_of_offset(CARRIER_HZ))
        self.assertEqual((old_column, new_column, a.x0_text()),
                         (2 + (1152 - 212) // 2, 2 + (725 - 1) // 2, "X0=14.075055MHz"))

        # The last screenshot before the new X0 shows.
        def retuned():
            nonlocal before
            shot = s.shot()
            if s.read_box(0, shot) == a.x0_text():
                return shot
            before = shot
            return None
        wait_until(retuned, 20, 0.05, "the X0 box after the retune", s.proc)
        old_newest = s.newest_row(before)
        old_rows = {y: s.picture_row(before, y) for y in range(old_newest, s.geometry.waterfall_bottom)}

        def new_line():
            shot = s.shot()
            newest = s.newest_row(shot)
            lit = s.picture_lit(shot, newest)
            return shot if lit == [new_column] else None
        after = wait_until(new_line, 20, 0.05, "a line with the carrier at column %d" % new_column,
                           s.proc)
        self.assertEqual(s.read_box(0, after), a.x0_text())
        self.assertNotEqual(a.scale_labels(), old_labels)
        self.assert_labels(s, after)
        self.assertEqual(after.index(new_column, s.newest_row(after)), colour_index(ROW_POWER))
        for y, row in old_rows.items():
            self.assertEqual(s.picture_row(after, y), row, "row %d was redrawn" % y)
            self.assertIn(old_column, s.picture_lit(after, y))
        self.assert_closed_clean(s)

    def test_carrier_colour_and_column_through_zoom_and_pan(self):
        s = self.session(51200, 3, STREAM + carrier())
        s.start()
        a = s.axis
        k = a.bin_of_offset(CARRIER_HZ)
        self.assertEqual(k, N // 2 + 128)
        row_index = colour_index(ROW_POWER)
        self.assertEqual(row_index, 43)

        def expect_state(box_text, expected_lit, what):
            """Waits for the dX box and X0 box of the axis and a picture whose
            every line shows expected_lit {column: palette index}."""
            def check():
                shot = s.shot()
                if s.read_box(1, shot) != box_text or s.read_box(0, shot) != a.x0_text():
                    return None
                # The first line (bottom row) may hold a transform begun before
                # the viewer listened.
                rows = s.lit_rows(shot)
                rows.pop(s.geometry.waterfall_bottom - 1, None)
                if not rows or any(sorted(lit) != sorted(expected_lit) for lit in rows.values()):
                    return None
                y = min(rows)
                if {x: shot.index(x, y) for x in expected_lit} != expected_lit:
                    return None
                return shot
            shot = wait_until(check, 20, 0.1, what, s.proc)
            self.assert_labels(s, shot)

        # At first 2 bins per pixel: the carrier's group holds it.
        self.assertEqual((a.pixels_per_bin, a.bins_per_pixel, a.first_bin), (0, 2, 212))
        expect_state("dX=46.8750Hz", {a.column_of_bin(k): row_index}, "the first picture")
        self.assertEqual(a.column_of_bin(k), 2 + (k - 212) // 2)

        # (key, the axis change, dX box, X0 box, carrier column)
        steps = [
            # Q: one bin per pixel, 406 bins each side; column = 2 + (k - 618).
            ("q", a.expand, "dX=23.4375Hz", "X0=14.070000MHz", 536),
            # Q: 2 pixels per bin around X0; the pixels beside the bin show half.
            ("q", a.expand, "dX=11.7188Hz", "X0=14.070000MHz", 2 + 2 * (k - 821)),
            ("w", a.contract, "dX=23.4375Hz", "X0=14.070000MHz", 536),
            # The arrows move X0 by a quarter of the shown span, 203 bins.
            ("Left", a.pan_up, "dX=23.4375Hz", "X0=14.074758MHz", 536 - 203),
            ("Right", a.pan_down, "dX=23.4375Hz", "X0=14.070000MHz", 536),
            ("Right", a.pan_down, "dX=23.4375Hz", "X0=14.065242MHz", 536 + 203),
            # W: 2 bins per pixel around the X0 left by the arrows.
            ("w", a.contract, "dX=46.8750Hz", "X0=14.065242MHz", 2 + (k - 9) // 2),
        ]
        for key, change, dx_text, x0_text, column in steps:
            with self.subTest(key=key, dx=dx_text, x0=x0_text):
                change()
                self.assertEqual((a.dx_text(), a.x0_text(), a.column_of_bin(k)),
                                 (dx_text, x0_text, column))
                if a.pixels_per_bin == 2:
                    lit = {column - 1: colour_index(CARRIER_POWER), column: row_index,
                           column + 1: colour_index(CARRIER_POWER)}
                else:
                    lit = {column: row_index}
                s.keys(key)
                expect_state(dx_text, lit, "the picture after %s" % key)
        self.assert_closed_clean(s)

    def test_scratch_files_fill_in_slot_order_and_a_second_viewer_leaves_them(self):
        # Max scrfiles 26: S = 4 MiB; B = 2 * 2048 * 4 = 16 KiB; T = 256 per file.
        # Twice real time: the socket's buffer holds what comes during the set-up.
        transforms = 300
        s = self.session(51300, 4, STREAM + carrier() + ["--speed", "2",
                                                         "--transforms", str(transforms)],
                         max_scrfiles=26)
        s.start()
        S, B = s.scratch_file_size(), 2 * N * 4
        T = S // B
        self.assertEqual(T, 256)

        wait_until(lambda: None not in s.scratch_sizes(), 20, what="the scratch files")
        # While it runs: a file is written only once every earlier one is full.
        while s.sim.poll() is None:
            sizes = s.scratch_sizes()
            self.assertNotIn(None, sizes)
            for i, size in enumerate(sizes):
                self.assertLessEqual(size, S)
                if size:
                    self.assertEqual(sizes[:i], [S] * i, sizes)
            time.sleep(0.05)
        sent = s.wait_sim_end()
        self.assertIn('"transforms":%d' % transforms, sent)

        # On a loaded machine the worker may still be taking in the last
        # transforms: wait for them, then for the files to stand still.
        def settled():
            first = s.scratch_sizes()
            if first[0] != S or (first[0] + first[1]) // B < transforms - 1:
                return None
            time.sleep(0.3)
            return first if first == s.scratch_sizes() else None
        sizes = wait_until(settled, 20, what="the scratch files to settle", proc=s.proc)
        self.assertEqual(sizes[0], S)
        self.assertEqual(sizes[1] % B, 0)
        self.assertEqual(sizes[2:], [0] * 14)
        slots = (sizes[0] + sizes[1]) // B
        self.assertLessEqual(slots, transforms)
        self.assertGreaterEqual(slots, transforms - 1)

        # Slot s lies in file s / T at (s mod T) x B: the carrier bin's two
        # values carry its power and every other value is 0.
        k = s.axis.bin_of_offset(CARRIER_HZ)
        contents = []
        for name in SCRATCH_FILES[:2]:
            with open(os.path.join(s.folder, name), "rb") as f:
                contents.append(f.read())
        for slot in range(slots):
            data = contents[slot // T][(slot % T) * B:(slot % T + 1) * B]
            with self.subTest(slot=slot):
                re_, im = struct.unpack_from("<2f", data, 8 * k)
                self.assertAlmostEqual((re_ * re_ + im * im) / CARRIER_POWER, 1.0, places=3)
                self.assertEqual(data[:8 * k].count(0), 8 * k)
                self.assertEqual(data[8 * k + 8:].count(0), B - 8 * k - 8)
        digest = [hashlib.sha256(c).hexdigest() for c in contents]

        # A second viewer in the same folder (its own screen and peer) stops
        # with its fatal error and leaves the first one's files as they were.
        second = ViewerSession(self, base_port=51400, offset=5, n=N, folder=s.folder,
                               sim_args=STREAM + carrier())
        second.start()
        message = "FATAL ERROR:[Scratch files in use by another dulmo in this folder]"
        second.wait_line_text(0, message)
        status, out, err = second.close(keys=("x",))
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "\n" + message)
        self.assertIsNone(s.proc.poll())
        self.assertEqual(s.scratch_sizes(), sizes)
        for name, d in zip(SCRATCH_FILES, digest):
            with open(os.path.join(s.folder, name), "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), d, name)
        self.assert_closed_clean(s)


if __name__ == "__main__":
    unittest.main()
