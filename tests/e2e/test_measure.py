"""Measuring what the viewer shows: UTC time marks on the lines whose times
first reach each interval (also after Up, Down, E and R), the readout of
frequency, time and power under the pointer, the absolute scale with an
offset, "No data" while the stream is stopped, the choices kept in par_view
across a restart, and everything off as the viewer has always drawn it;
fft2-export's PNG labels against its HDF5 rows' times.

The times the test knows are those at which the datagrams reached the
test's own socket in the same network namespace, stamped by the kernel
(SO_TIMESTAMPNS): the viewer reads its clock as it takes the same datagram,
a little later, never earlier.
"""

import datetime
import glob
import json
import math
import os
import re
import socket
import struct
import threading
import time
import unittest

from harness import move_mouse, scratch_folder, wait_until
from keeping import Stream, read_png, record, run_export
from test_view_controls import Pixels, raw_row
from viewer_session import ViewerSession, absolute_scale_labels, plot_rect, require_private_network

SCREEN = (1024, 768)
# N = 1024 bins of 50 Hz, a transform every 20 ms; one carrier of 1e9 at
# +1000 Hz, bin 532, and nothing else: every other bin is 0.
SETTINGS = dict(screen=SCREEN, font_scale=2, width_percent=90, height_percent=85,
                max_lines=128, max_scrfiles=26, n=1024, sample_rate=51200, centre_mhz="14.070")
SPT = 1024 / 51200
CARRIER_BIN = 512 + 20
CARRIER_POWER = 1e9
STREAM = ["--rate", "51200", "--log2n", "10", "--window", "0", "--noise", "0",
          "--carrier", "1000:%g" % CARRIER_POWER]
S = 1000000000
# The viewer reads its clock this much after the kernel stamped the datagram, at most.
LAG_NS = 15000000
DOT_X, DOTS = 300, 40      # dots checked from this column right of the picture's edge
MARK_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 21600, 43200]
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)


def mark_interval_ns(seconds_per_row, min_rows):
    """The viewer's interval: the first step that keeps marks min_rows apart."""
    for s in MARK_STEPS:
        if s >= seconds_per_row * min_rows:
            return s * S
    return MARK_STEPS[-1] * S


def clock(ns, with_date=False):
    t = datetime.datetime.fromtimestamp(ns // S, datetime.timezone.utc)
    return t.strftime("%Y-%m-%d %H:%M:%S UTC" if with_date else "%H:%M:%S")


class TimedListener:
    """Joins the group and keeps every datagram with the kernel's arrival time."""

    def __init__(self, offset, base_port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
        self.sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        self.sock.bind(("", base_port + 5))
        group = socket.inet_aton("239.255.0.%d" % offset) + socket.inet_aton("0.0.0.0")
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, group)
        self.sock.settimeout(0.2)
        self.payloads, self.times = [], []
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                data, ancillary, _, _ = self.sock.recvmsg(2000, socket.CMSG_SPACE(16))
            except socket.timeout:
                if self.done.is_set():
                    return
                continue
            stamp = None
            for level, kind, value in ancillary:
                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                    seconds, nanoseconds = struct.unpack("qq", value[:16])
                    stamp = seconds * S + nanoseconds
            self.payloads.append(data)
            self.times.append(stamp if stamp is not None else time.time_ns())

    def stream(self):
        """The datagrams heard until now, as a Stream (which transform ended when)."""
        self.sock.settimeout(0.05)
        self.done.set()
        self.thread.join()
        self.sock.close()
        return Stream(self.payloads, self.times)


class MeasureTestCase(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        require_private_network()

    def open(self, base_port, args=(), folder=None, x=None):
        s = ViewerSession(self, base_port=base_port, sim_args=None, args=args, folder=folder, x=x,
                          **SETTINGS)
        s.start()
        self.s, self.g, self.axis = s, s.geometry, s.axis
        s.wait_line_text(1, "Listening to network for FFT2 input")
        return s

    def run_sim(self, transforms, speed=1):
        self.s.start_sim(STREAM + ["--transforms", str(transforms), "--speed", str(speed)])
        summary = json.loads(self.s.wait_sim_end().strip().splitlines()[-1])
        self.assertEqual(summary["transforms"], transforms, summary)

    def first_line(self):
        """A short slow run for the viewer's set-up: a line on the screen."""
        self.run_sim(2, 0.05)
        return self.s.wait_for_lines(1)

    def timed_run(self, transforms):
        """A run whose every transform's arrival the test knows; the viewer
        takes it all in (nothing of it lost) before this returns."""
        listener = TimedListener(self.s.offset, self.s.base_port)
        self.run_sim(transforms)
        stream = listener.stream()
        self.assertEqual(stream.count, transforms)
        self.assertEqual(stream.lost, [])
        return stream

    def changed_from(self, before):
        """Waits for the picture to differ from before and stand still again."""
        x0, x1 = self.axis.first_pixel_column, self.axis.last_pixel_column

        def differs():
            shot = self.s.still()
            return shot if any(raw_row(shot, y, x0, x1) != raw_row(before, y, x0, x1)
                               for y in self.g.line_rows) else None
        return wait_until(differs, 30, 0.1, "the picture to change", self.s.proc)

    def readout_line(self):
        """The first text line wholly below the boxes."""
        return (self.g.boxes[6][3] + self.g.text_height) // self.g.text_height

    def wait_readout(self, predicate, what, timeout=15):
        """Waits until the readout line's text passes predicate; returns it."""
        def check():
            text = self.s.read_line(self.readout_line())
            return [text] if predicate(text) else None
        return wait_until(check, timeout, 0.1, what, self.s.proc)[0]

    def wait_cursor(self, predicate, what, timeout=15):
        """Waits until the readout's part of the line (what stands before a
        "No data since" the stopped stream adds) passes predicate."""
        return self.wait_readout(lambda t: predicate(t.split("No data since")[0].rstrip()), what,
                                 timeout).split("No data since")[0].rstrip()

    # The marks on a screenshot.

    def marked_rows(self, shot):
        """Rows whose dots run across the picture in colour 7, which no line has."""
        x0 = self.axis.first_pixel_column + 9
        pixels = Pixels(shot)
        return [y for y in self.g.line_rows
                if all(pixels.row(y)[x0 + DOT_X + 4 * k] == 7 for k in range(DOTS))]

    def assert_marks(self, shot, stream, top_transform, average, what):
        """The marks stand on the lines whose times first reach a multiple of
        the interval, labelled with that multiple; the oldest wholly shown
        with the date. Line d (1 the newest) ends with transform top - (d - 1)
        * average."""
        interval = mark_interval_ns(average * SPT, 3 * self.g.text_height)
        newest = self.s.newest_row(shot)
        self.assertIsNotNone(newest, what)
        bottom = self.g.waterfall_bottom - 1
        times = {}
        for y in range(newest, bottom + 2):
            t = top_transform - (y - newest) * average
            times[y] = stream.completed_at(t) if t >= 0 else None
        found = self.marked_rows(shot)
        expected, allowed = [], {}
        for y in range(newest, bottom + 1):
            now, older = times[y], times[y + 1]
            if now is None or older is None or now // interval <= older // interval:
                continue
            boundary = now // interval * interval
            expected.append(boundary)
            # Read a little later by the viewer, the older line may reach it.
            allowed[boundary] = {y, y + 1} if boundary - older <= LAG_NS else {y}
        self.assertGreaterEqual(len(expected), 2, what)
        label_rows = self.g.text_height   # the box of a label under its mark (font 2)
        on = {}
        for boundary in expected:
            rows = [y for y in found if y in allowed[boundary]]
            self.assertEqual(len(rows), 1, "%s: the mark of %s among %s" % (what, clock(boundary), found))
            on[rows[0]] = boundary
        self.assertEqual(sorted(on), found, what + ": marks elsewhere")
        whole = [y for y in on if y + label_rows <= bottom]
        oldest = max(whole)
        x = self.axis.first_pixel_column + 2
        for y, boundary in on.items():
            if y not in whole:
                continue
            want = clock(boundary, with_date=y == oldest)
            self.assertEqual(self.s.read_at(x, y + 2, len(want), shot), want, "%s: row %d" % (what, y))
        return on


class TimeMarksTest(MeasureTestCase):

    def test_marks_stand_on_their_lines_through_up_down_e_and_r(self):
        s = self.open(55000, args=["--time-marks"])
        self.first_line()
        s.keys("e")                      # one transform a line: line d is transform top - d + 1
        stream = self.timed_run(600)
        shot = s.wait_box_text(2, "Avg 1")
        shot = self.s.still()
        last = stream.count - 1
        self.assert_marks(shot, stream, last, 1, "live")

        q = self.g.waterfall_lines // 4
        s.keys("Up")
        shot = self.changed_from(shot)
        self.assert_marks(shot, stream, last - q, 1, "Up")
        s.keys("Down")
        shot = self.changed_from(shot)
        self.assert_marks(shot, stream, last, 1, "Down")
        s.keys("r")
        s.wait_box_text(2, "Avg 2")
        shot = self.s.still()
        self.assert_marks(shot, stream, last, 2, "R")
        s.keys("e")
        s.wait_box_text(2, "Avg 1")
        shot = self.s.still()
        self.assert_marks(shot, stream, last, 1, "E")

        # P saves the screen as it is, marks and all.
        s.keys("p")
        saved = wait_until(lambda: glob.glob(os.path.join(s.folder, "dulmo-*.png")), 15,
                           what="the picture saved", proc=s.proc)
        time.sleep(0.5)
        _, picture = read_png(saved[0])
        pixels = Pixels(shot)
        for y in self.marked_rows(shot)[:3]:
            self.assertEqual(list(picture[y, :self.g.screen_width]),
                             pixels.row(y)[:self.g.screen_width], "row %d of the snapshot" % y)

        # T: off, and the picture is without them.
        s.keys("t")
        shot = self.changed_from(shot)
        self.assertEqual(self.marked_rows(shot), [])
        status, out, err = s.close()
        self.assertEqual(status, 0, err)

    def test_no_data_after_the_sender_stops_and_gone_when_it_starts_again(self):
        s = self.open(55100, args=["--time-marks"])
        self.first_line()
        stream = self.timed_run(50)
        last = stream.arrival[-1]
        text = self.wait_readout(lambda t: t.startswith("No data since"), "No data", 10)
        # The viewer's time of the last datagram: the kernel's or a moment later.
        self.assertIn(text, ["No data since %s UTC" % clock(last),
                             "No data since %s UTC" % clock(last + LAG_NS)])
        s.start_sim(STREAM + ["--seconds", "5"])
        self.wait_readout(lambda t: t == "", "the line cleared", 10)
        s.stop_sim()
        self.wait_readout(lambda t: t.startswith("No data since"), "No data again", 10)
        s.close()


class ReadoutTest(MeasureTestCase):

    def readout_at(self, x, y, pattern):
        """The readout for the pointer at (x, y): first over the boxes, where
        it is empty, so that no earlier text is taken for it."""
        move_mouse(self.s.x.display, x, self.g.waterfall_bottom + 6, self.s.window)
        self.wait_cursor(lambda t: t == "", "the readout empty over the boxes")
        move_mouse(self.s.x.display, x, y, self.s.window)
        return self.wait_cursor(lambda t: re.match(pattern, t) is not None,
                                "a readout matching %r at (%d, %d)" % (pattern, x, y))

    def test_readout_at_the_carrier(self):
        s = self.open(55200, args=["--cursor"])
        self.first_line()
        s.keys("e")
        stream = self.timed_run(300)
        s.wait_box_text(2, "Avg 1")
        shot = self.s.still()
        newest = s.newest_row(shot)
        column = self.axis.column_of_bin(CARRIER_BIN)
        bin_hz = 51200 / 1024
        pattern = (r"^(\d+\.\d{6}) MHz  bin (\d+)  (\d\d):(\d\d):(\d\d)\.(\d) UTC  -(\d+\.\d) s"
                   r"  (-?\d+\.\d|-inf) dB")
        for average, key in ((1, None), (2, "r")):
            if key:
                s.keys(key)
                s.wait_box_text(2, "Avg %d" % average)
                shot = self.s.still()
                newest = s.newest_row(shot)
            for d in (1, 10, 60):
                with self.subTest(average=average, line=d):
                    y = newest + d - 1
                    text = self.readout_at(column, y, pattern)
                    m = re.match(pattern, text)
                    mhz, shown_bin = float(m.group(1)), int(m.group(2))
                    self.assertEqual(shown_bin, CARRIER_BIN)
                    # The carrier's frequency within half a bin.
                    self.assertLessEqual(abs(mhz * 1e6 - (14.070e6 + 1000)), bin_hz / 2)
                    # The line's time: its newest transform's, within one line.
                    t = stream.completed_at(stream.count - 1 - (d - 1) * average)
                    day = t // (86400 * S) * 86400 * S
                    shown = day + (int(m.group(3)) * 3600 + int(m.group(4)) * 60 + int(m.group(5))) * S \
                        + int(m.group(6)) * S // 10
                    line = average * SPT * S
                    self.assertLessEqual(shown - line, t + LAG_NS, text)
                    self.assertGreaterEqual(shown + S // 10 + line, t, text)
                    # The age from the newest line, and the power per transform.
                    age = (stream.completed_at(stream.count - 1) - t) / S
                    self.assertLessEqual(abs(float(m.group(7)) - age), 0.1 + 2 * LAG_NS / S, text)
                    self.assertEqual(m.group(8), "%.1f" % (10 * math.log10(CARRIER_POWER)), text)
        # Beside the carrier nothing: minus infinity. Over the scale the frequency alone.
        text = self.readout_at(column + 40, newest + 5, pattern)
        self.assertTrue(text.endswith("  -inf dB"), text)
        k = CARRIER_BIN + 40
        self.readout_at(column + 40, 5, r"^%.6f MHz  bin %d$" % (14.070 + (k - 512) * bin_hz * 1e-6, k))
        # Out of the window: the line clears.
        move_mouse(s.x.display, SCREEN[0] - 2, SCREEN[1] - 2)
        self.wait_cursor(lambda t: t == "", "the readout cleared")
        # C: off.
        move_mouse(s.x.display, column, newest + 5, s.window)
        self.readout_at(column, newest + 5, pattern)
        s.keys("c")
        self.wait_readout(lambda t: t == "", "the readout and the stream's state gone")
        s.close()

    def test_absolute_scale_with_an_offset(self):
        s = self.open(55300, args=["--frequency-offset", "-9750", "--cursor"])
        self.first_line()
        shot = self.s.still()
        plain = self.axis.scale_labels()
        for x, text in plain[:4]:
            self.assertEqual(s.read_at(x, 2, len(text), shot), text)
        s.keys("l")
        labels, unit_x = absolute_scale_labels(self.axis, -9750)
        self.assertGreaterEqual(len(labels), 5)

        def shown():
            shot = s.shot()
            return shot if all(s.read_at(x, 2, len(t), shot) == t for x, t in labels) else None
        shot = wait_until(shown, 15, 0.1, "the absolute labels", s.proc)
        self.assertTrue(labels[0][1].startswith("-9735.9"), labels)
        self.assertEqual(s.read_at(unit_x, 2, 3, shot), "MHz")
        # The readout has the offset too; the X0 box has not.
        column = self.axis.column_of_bin(CARRIER_BIN)
        move_mouse(s.x.display, column, 5, s.window)
        self.wait_cursor(lambda t: t == "-9735.929000 MHz  bin %d" % CARRIER_BIN, "the offset readout")
        self.assertEqual(s.read_box(0), "X0=14.070000MHz")
        s.keys("l")
        wait_until(lambda: all(s.read_at(x, 2, len(t)) == t for x, t in plain[:4]), 15, 0.1,
                   "the plain labels back", s.proc)
        s.close()


class ChoicesTest(MeasureTestCase):

    def test_choices_are_kept_across_a_restart_and_options_win_for_one_run(self):
        folder = scratch_folder(self)
        s = self.open(55400, folder=folder)
        self.first_line()
        s.keys("t", "c", "l")
        path = os.path.join(folder, "par_view")
        def written():
            if not os.path.exists(path):
                return False
            with open(path) as f:
                return "absolute_scale = on" in f.read()
        wait_until(written, 10, what="par_view written")
        status, out, err = s.close()
        self.assertEqual((status, out), (0, ""), err)
        with open(path) as f:
            text = f.read()
        for line in ("time_marks = on", "cursor = on", "absolute_scale = on", "frequency_offset = 0"):
            self.assertIn(line + "\n", text)
        with open(os.path.join(folder, "par_ui")) as f:
            self.assertNotIn("time_marks", f.read())

        # Started again: all three on.
        s = self.open(55410, folder=folder)
        self.first_line()
        self.run_sim(400, 2)
        shot = self.s.still()
        self.assertNotEqual(self.marked_rows(shot), [])
        labels, unit_x = absolute_scale_labels(self.axis)
        self.assertEqual(s.read_at(unit_x, 2, 3, shot), "MHz")
        move_mouse(s.x.display, self.axis.column_of_bin(CARRIER_BIN), 5, s.window)
        self.wait_cursor(lambda t: t == "14.071000 MHz  bin %d" % CARRIER_BIN, "the readout")
        s.close()

        # An option decides for its run; the file stays as it was.
        s = self.open(55420, folder=folder, args=["--no-time-marks", "--no-absolute-scale"])
        self.first_line()
        self.run_sim(400, 2)
        shot = self.s.still()
        self.assertEqual(self.marked_rows(shot), [])
        for x, label in self.axis.scale_labels()[:3]:
            self.assertEqual(s.read_at(x, 2, len(label), shot), label)
        s.close()
        with open(path) as f:
            self.assertEqual(f.read(), text)

    def test_everything_off_draws_what_the_viewer_always_drew(self):
        s = self.open(55500)
        self.first_line()
        self.run_sim(400, 2)
        shot = self.s.still()
        x0, x1 = self.axis.first_pixel_column, self.axis.last_pixel_column
        # Nothing of colour 7 in the picture (the marks' dots and labels).
        pixels = Pixels(shot)
        self.assertFalse(any(7 in pixels.row(y)[x0:x1] for y in self.g.line_rows))
        for x, label in self.axis.scale_labels():
            self.assertEqual(s.read_at(x, 2, len(label), shot), label)
        self.assertEqual(s.read_line(self.readout_line(), shot), "")
        self.assertFalse(os.path.exists(os.path.join(s.folder, "par_view")))
        self.assertFalse(os.path.exists(os.path.join(s.folder, "par_baseline")))
        # Each on and off again, the pointer over the picture: the same screen
        # (but the right frame column beside rows a scroll cleared, which the
        # next full redraw draws again, as it always has).
        move_mouse(s.x.display, x0 + 100, self.g.waterfall_bottom - 20, s.window)
        before = self.s.still()
        _, unit_x = absolute_scale_labels(self.axis)
        plot_x, plot_y, plot_width, _ = plot_rect(self.g, self.axis)
        shown = {"t": lambda: self.marked_rows(s.shot()) != [],
                 "c": lambda: s.read_line(self.readout_line()) != "",
                 "l": lambda: s.read_at(unit_x, 2, 3) == "MHz",
                 "g": lambda: s.shot().index(plot_x + plot_width // 2, plot_y) == 15}
        for key in ("t", "c", "l", "g"):
            s.keys(key)
            wait_until(shown[key], 15, 0.1, "%s on" % key, s.proc)
            s.keys(key)
            wait_until(lambda: not shown[key](), 15, 0.1, "%s off" % key, s.proc)
        after = self.s.still()
        width, frame = self.g.screen_width, self.axis.last_pixel_column
        differ = [y for y in range(self.g.screen_height)
                  if raw_row(before, y, 0, frame) != raw_row(after, y, 0, frame)
                  or raw_row(before, y, frame + 1, width) != raw_row(after, y, frame + 1, width)]
        self.assertEqual(differ, [])
        status, out, err = s.close()
        self.assertEqual((status, out), (0, ""), err)


class ExportLabelsTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        require_private_network()

    def test_png_labels_mark_the_first_rows_at_or_after_their_times(self):
        folder = scratch_folder(self)
        capture = os.path.join(folder, "run.pcap")
        record(self.addCleanup, capture, 7, 55600, ["--rate", 51200, "--log2n", 10, "--window", 0,
                                                     "--noise", "1e5", "--transforms", 300])
        h5 = os.path.join(folder, "rows.h5")
        status, _, err = run_export(capture, "--hdf5", h5, "--quiet")
        self.assertEqual(status, 0, err)
        import h5py
        with h5py.File(h5, "r") as f:
            times = [round(t * S) for t in f["time"][:]]
            self.assertEqual(float(f.attrs["frequency_offset"]), 0.0)
        interval = mark_interval_ns(SPT, 3 * 14)
        from screen_text import read_at
        margin = 27 * 8 + 8   # the labels' columns: 27 cells and a gap
        for newest_first in (False, True):
            with self.subTest(newest_first=newest_first):
                png = os.path.join(folder, "rows.png")
                status, _, err = run_export(capture, "--png", png, "--frequency-offset", "-9750", "--force",
                                            "--quiet", *(["--newest-first"] if newest_first else []))
                self.assertEqual(status, 0, err)
                _, pixels = read_png(png)
                rows = len(times)
                top = pixels.shape[0] - rows - 1
                left = next(x for x in range(pixels.shape[1]) if all(pixels[top:top + rows, x] == 15))
                # The rows as they stand, and each one's time and the time before it.
                order = list(reversed(range(rows))) if newest_first else list(range(rows))
                # The labels' ticks run from the margin to the picture's left border.
                ticks = [r for r in range(rows) if pixels[top + r, left - 3] == 15]
                # The top row, then each row at or after a multiple, with a text
                # line of rows below it and clear of the label before.
                expected, last = [], -1000
                for r, i in enumerate(order):
                    older = times[i - 1] if i > 0 else None
                    marked = r == 0 or (older is not None and times[i] // interval > older // interval)
                    if marked and rows - r >= 14 and r - last >= 14:
                        expected.append(r)
                        last = r
                self.assertEqual(ticks, expected)
                self.assertGreaterEqual(len(ticks), 4)

                class Shot:   # the PNG read as the screen reader reads screenshots
                    width = pixels.shape[1]

                    @staticmethod
                    def index(x, y):
                        return int(pixels[y, x])
                for r in ticks:
                    i = order[r]
                    if r == 0:
                        # The top row's own time, to the millisecond.
                        boundary = times[i] // 1000000 * 1000000
                        want = "%s.%03d UTC" % (clock(boundary, True)[:-4], boundary // 1000000 % 1000)
                    else:
                        boundary = times[i] // interval * interval
                        want = clock(boundary)
                        self.assertGreater(boundary, times[i - 1])
                    self.assertEqual(read_at(Shot, margin - 6 - len(want) * 8, top + r, len(want)), want)
                    self.assertLessEqual(boundary, times[i])
                # The caption and the scale with the offset.
                caption = "centre -9735.930000 MHz (14.070000 MHz -9750.000000 MHz)"
                self.assertEqual(read_at(Shot, 4, 3, len(caption)), caption)
                scale_row = top - 1 - (14 + 5 & ~1) + 2   # the labels 2 rows below the scale's top
                self.assertTrue(any(read_at(Shot, x, scale_row, 7) == "-9735.9"
                                    for x in range(left, left + 300)), "an absolute label")


if __name__ == "__main__":
    unittest.main()
