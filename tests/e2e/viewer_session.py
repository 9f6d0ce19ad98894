"""A running viewer fed by the peer simulator, and the picture it must draw.

ViewerSession starts, inside the test's private network namespace, an X
server of a given size, a scratch folder with a par_ui, the real `dulmo` and
(optionally) `fft2-sim` on the same group and port; it finds the window,
reads the screen, and at the end sends Escape and collects the exit status
and console output::

    with ViewerSession(self, base_port=51000, sim_args=["--noise", "0"]) as s:
        s.wait_for_lines(3)
        shot = s.shot()
        self.assertEqual(s.read_box(1, shot), s.axis.dx_text())
        status, out, err = s.close()

Geometry holds the picture layout the viewer derives from the screen size and
par_ui (text cell, waterfall rows, the seven boxes), Axis the frequency axis
(which bins lie in which columns, the X0 and dX box texts, the scale labels)
for a transform size, rate and centre, mirrored in exact arithmetic from the
rules the viewer follows. `colour_index` gives the palette index of a power.

Every test that uses a session must pick its own base port (and keep ports
of one file distinct): the sessions of several test files run at the same
time, each file in a network namespace of its own.
"""

import fractions
import math
import os
import signal
import struct
import subprocess
import time
import unittest

import screen_text
from harness import (TITLE, Xvfb, dulmo_path, find_window, finish, scratch_folder, screenshot,
                     send_keys, sim_path, start_program, stop_program, under_wine, wait_until,
                     write_par_ui)

SCRATCH_FILES = ["$%02d" % i for i in range(1, 17)]

# The simulator's defaults: one channel of float samples, N = 1024, 48000 Hz,
# window 2, centre 14.070 MHz, noise and eight carriers, in real time.
SIM_DEFAULT_CENTRE = "14.070"

# First colour values of the viewer.
COLOUR_GAIN = 20.0
COLOUR_SCALE = [0] + [35 + level for level in range(1, 21)] + [15, 15]


def f32(value):
    """value rounded to single precision."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def first_colour_ref(float_samples=True):
    """log10(2) + 1 in single precision, 4.5 more for float samples (5.80103)."""
    ref = f32(math.log10(2.0) + 1.0)
    return f32(ref + 4.5) if float_samples else ref


def colour_level(power, ref=None, gain=COLOUR_GAIN):
    """The colour level 0..22 of a bin power (a row's sum) under ref and gain."""
    if ref is None:
        ref = first_colour_ref()
    if not power > 0:
        return 0
    level = (f32(math.log10(power)) - f32(ref)) * f32(gain)
    if not level >= 0:
        return 0
    return 22 if level >= 23 else int(level)


def colour_index(power, ref=None, gain=COLOUR_GAIN):
    """The palette index the viewer draws for a bin power under ref and gain."""
    return COLOUR_SCALE[colour_level(power, ref, gain)]


def power_for_level(level, ref=None, gain=COLOUR_GAIN):
    """The row power whose colour level is `level` (a real: 8.5 lies mid-level)."""
    if ref is None:
        ref = first_colour_ref()
    return 10.0 ** (ref + level / gain)


def only_loopback():
    """True inside a network namespace whose only interface is lo."""
    out = subprocess.run(["ip", "-o", "link", "show"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode()
    names = [line.split(": ")[1].split("@")[0] for line in out.splitlines() if ": " in line]
    return names == ["lo"]


def require_private_network():
    """Raises SkipTest unless running in a private namespace with the programs built."""
    if not only_loopback():
        raise unittest.SkipTest("needs a private network namespace (scripts/netns-run)")
    for path in (dulmo_path(), sim_path()):
        if not os.path.exists(path):
            raise unittest.SkipTest("%s is not built" % path)


class Geometry:
    """The screen layout the viewer computes from the X screen size and par_ui.

    Attributes: screen_width, screen_height, text_width, text_height,
    screen_last_column, screen_last_line, waterfall_top, waterfall_lines,
    scroll_step, waterfall_bottom, boxes (seven (x1, x2, y1, y2) tuples:
    X0, dX, Avg, Color ref, Color gain, Del, mode).
    """

    def __init__(self, display_width, display_height, font_scale=1, width_percent=80,
                 height_percent=80, max_lines=500):
        self.font_scale = font_scale
        self.screen_width = (display_width * width_percent // 100) & ~3
        self.screen_height = display_height * height_percent // 100
        _, _, _, tw, th = screen_text.FONT_SETTINGS[font_scale]
        self.text_width, self.text_height = tw, th
        self.screen_last_column = self.screen_width // tw - 1
        self.screen_last_line = (self.screen_height - 1) // th - 1
        bottom_limit = self.screen_height - 4 * th - 16
        self.waterfall_top = (th + 5) & ~1
        lines = bottom_limit - self.waterfall_top
        if lines < 50:
            raise ValueError("picture of %d rows: the viewer reports Screen too small" % lines)
        lines = min(lines, max_lines)
        self.scroll_step = lines // 16
        self.waterfall_lines = 16 * self.scroll_step
        self.waterfall_bottom = self.waterfall_top + self.waterfall_lines
        b = self.waterfall_bottom
        self.boxes = [
            (0, 22 * tw + 2, b + 2, b + th + 2),
            (24 * tw + 2, 40 * tw + 4, b + 2, b + th + 2),
            (42 * tw + 4, 53 * tw + 6, b + 2, b + th + 2),
            (0, 22 * tw + 2, b + th + 4, b + 2 * th + 4),
            (23 * tw + 4, 45 * tw + 6, b + th + 4, b + 2 * th + 4),
            (46 * tw + 8, 68 * tw + 10, b + th + 4, b + 2 * th + 4),
            (0, 15 * tw + 2, b + 2 * th + 4, b + 3 * th + 4),
        ]

    @property
    def line_rows(self):
        """The rows lines are drawn on: waterfall_top + 1 .. waterfall_bottom - 1."""
        return range(self.waterfall_top + 1, self.waterfall_bottom)

    def newest_rows(self, count):
        """Rows of the newest line after each of `count` lines, scrolls included:
        bottom - 1, bottom - 2, .., top + 2, then (the line drawn on top + 1
        scrolls the picture) top + step + 1, top + step, .."""
        rows, waterfall_row = [], self.waterfall_bottom - 1
        for _ in range(count):
            waterfall_row -= 1
            if waterfall_row <= self.waterfall_top:
                waterfall_row += self.scroll_step
            rows.append(waterfall_row + 1)
        return rows


class Axis:
    """The viewer's frequency axis for N bins at sample_rate Hz around centre_mhz.

    Kept in exact arithmetic (Fractions): X0 in MHz, bin_width in Hz. The zoom
    starts as the viewer starts it (screen_width / N, N / screen_width); call
    expand() (Q), contract() (W), pan_up() (left arrow), pan_down() (right
    arrow) and retune(mhz) as the viewer is made to. Read first_bin, end_bin,
    half_bins, half_width, first_pixel_column, last_pixel_column,
    pixels_per_bin, bins_per_pixel; column_of_bin(k), x0_text(), dx_text(),
    scale_labels().
    """

    def __init__(self, geometry, n=1024, sample_rate=48000, centre_mhz=SIM_DEFAULT_CENTRE):
        self.geometry, self.n = geometry, n
        self.bin_width = fractions.Fraction(sample_rate, n)
        self.centre = fractions.Fraction(centre_mhz)
        self.first_centre = self.centre
        sw = geometry.screen_width
        p, b = sw // n, n // sw
        if p == 1 or b == 1 or (p == 0 and b == 0):
            p = b = 1
        self.pixels_per_bin, self.bins_per_pixel = p, (0 if p > 1 else b)
        self.X0 = self.centre
        self.update()

    def _bins(self, mhz):
        return (mhz - self.centre) * 1000000 / self.bin_width

    def _mhz(self, bins):
        return self.centre + bins * self.bin_width / 1000000

    def update(self):
        """update_frequency_axis: span, edges, X0 on a whole bin, columns."""
        n, sw = self.n, self.geometry.screen_width
        half_width = sw // 2 - 2
        # The viewer shows at most N/2 - 1 bins on each side, so that a line
        # never reads past the transform; then it centres the whole transform.
        limit = n // 2 - 1
        if self.pixels_per_bin:
            half_bins = min(half_width // self.pixels_per_bin, limit)
            half_width = half_bins * self.pixels_per_bin
        else:
            half_bins = min(half_width * self.bins_per_pixel, limit)
            half_width = half_bins // self.bins_per_pixel
            half_bins = half_width * self.bins_per_pixel
        self.half_bins, self.half_width = half_bins, half_width
        first_bin, end_bin = n // 2 - half_bins, n // 2 + half_bins
        if half_bins >= limit:
            self.X0 = self.centre
        else:
            l = math.trunc(self._bins(self.X0))
            if first_bin + l <= 1:
                self.X0 = self._mhz(-(first_bin - 1))
            if end_bin + l >= n - 2:
                self.X0 = self._mhz(n - end_bin - 2)
        v = math.trunc(self._bins(self.X0))
        self.offset_bins = v
        self.first_bin, self.end_bin = first_bin + v, end_bin + v
        self.X0 = self._mhz(v)
        self.first_pixel_column = sw // 2 - half_width
        self.last_pixel_column = sw // 2 + half_width
        self.waterfall_width = 2 * half_width

    @property
    def dX(self):
        """Hertz per pixel (float)."""
        if self.pixels_per_bin:
            return float(self.bin_width) / self.pixels_per_bin
        return self.bins_per_pixel * float(self.bin_width)

    def x0_double(self):
        """X0 as the viewer holds it: centre + v bins, in double precision."""
        return float(self.centre) + self.offset_bins * (float(self.bin_width) * 0.000001)

    def x0_text(self):
        """The X0 box text."""
        return "X0=%.6fMHz" % self.x0_double()

    def dx_text(self):
        """The dX box text."""
        return "dX=%3.4fHz" % self.dX

    def expand(self):
        """Q: twice the pixels per bin, or half the bins per pixel."""
        if self.pixels_per_bin > 0:
            self.pixels_per_bin, self.bins_per_pixel = 2 * self.pixels_per_bin, 0
        else:
            self.bins_per_pixel //= 2
            if self.bins_per_pixel == 1:
                self.pixels_per_bin = 1
        self.update()

    def contract(self):
        """W: half the pixels per bin, or twice the bins per pixel."""
        if self.pixels_per_bin > 1:
            self.pixels_per_bin //= 2
            if self.pixels_per_bin == 1:
                self.bins_per_pixel = 1
        else:
            self.bins_per_pixel, self.pixels_per_bin = 2 * self.bins_per_pixel, 0
        self.update()

    def pan_up(self):
        """Left arrow: X0 up by a quarter of the shown span."""
        self.X0 += self.half_bins * self.bin_width / 2 / 1000000
        self.update()

    def pan_down(self):
        """Right arrow: X0 down by a quarter of the shown span."""
        self.X0 -= self.half_bins * self.bin_width / 2 / 1000000
        self.update()

    def retune(self, centre_mhz):
        """The peer's new passband centre; X0 keeps its frequency where it can."""
        self.centre = fractions.Fraction(centre_mhz)
        self.update()

    def bin_of_offset(self, offset_hz):
        """The bin nearest to a frequency offset_hz from the first centre (the
        simulator's --carrier OFFSET_HZ), under the current centre."""
        hz = (self.first_centre - self.centre) * 1000000 + fractions.Fraction(offset_hz)
        return self.n // 2 + round(hz / self.bin_width)

    def column_of_bin(self, k):
        """The column that shows bin k by itself: one-to-one F + x - x0; expanded,
        the pixel on the bin; contracted, the pixel whose group holds k."""
        x0, f = self.first_pixel_column, self.first_bin
        if self.pixels_per_bin == 1 or self.bins_per_pixel == 1:
            return x0 + k - f
        if self.bins_per_pixel == 0:
            return x0 + (k - f) * self.pixels_per_bin
        return x0 + (k - f) // self.bins_per_pixel

    def scale_labels(self):
        """[(left column, text)] of the labels over the picture, drawn at row 2."""
        tw = self.geometry.text_width
        dx = self.dX
        step = tw * dx * 8.0
        n = 0
        while step > 10:
            step *= 0.1
            n += 1
        while step < 1:
            step *= 10
            n -= 1
        s = 2.0 if step <= 2 else 5.0 if step <= 5 else 10.0
        for _ in range(n):
            s *= 10
        for _ in range(-n):
            s *= 0.1
        step = s
        left = self.x0_double() * 1000000.0 - self.half_bins * float(self.bin_width)
        rem = left - math.trunc(left * 0.00001) * 100000
        value = math.trunc(rem / step + 0.5) * step
        x = self.first_pixel_column + (value - rem) / dx
        spacing = step / dx
        lo, hi = self.first_pixel_column, self.last_pixel_column - 1
        labels = []
        if math.trunc(x) >= hi:
            return labels
        while True:
            if value >= 100000:
                value -= 100000
            text = "%.1f" % value
            lx = math.trunc(x - (len(text) * tw) // 2)
            fits = lx + len(text) * tw + 2 < hi
            if fits and lx > lo + 2:
                labels.append((lx, text))
            value += step
            x += spacing
            if not fits:
                return labels


def absolute_scale_labels(axis, offset_mhz=0.0):
    """[(left column, text)] of the absolute scale's labels (key L) and the
    column of its "MHz", as the viewer draws them at row 2: multiples of the
    plain scale's step, widened until the longest label and two cells fit between
    two, in MHz with the decimals the step needs, the offset added."""
    tw = axis.geometry.text_width
    dx = axis.dX
    left, right = axis.first_pixel_column, axis.last_pixel_column - 1
    unit_x = right - 3 * tw - 2
    low = axis.x0_double() * 1000000.0 - axis.half_bins * float(axis.bin_width) + offset_mhz * 1e6
    high = low + (right - left) * dx

    def rounded_step(x):
        n = 0
        while x > 10:
            x *= 0.1
            n += 1
        if x < 0.00001:
            x = 0.00001
        while x < 1:
            x *= 10
            n -= 1
        s = 2.0 if x <= 2 else 5.0 if x <= 5 else 10.0
        for _ in range(n):
            s *= 10
        for _ in range(-n):
            s *= 0.1
        return s

    def decimals(step):
        n = math.floor(math.log10(step) + 1e-9)
        return 0 if n >= 6 else 6 - n

    def text(hz, places):
        return "%.*f" % (places, hz * 0.000001)

    step = rounded_step(tw * dx * 8.0)
    for _ in range(60):
        places = decimals(step)
        longest = max(len(text(low, places)), len(text(high, places)))
        if (longest + 2) * tw <= step / dx:
            break
        step = rounded_step(step * 1.000001)
    places = decimals(step)
    labels = []
    k = math.ceil(low / step - 1e-9)
    while True:
        value = k * step
        x = left + (value - low) / dx
        label = text(value, places)
        lx = math.trunc(x - (len(label) * tw) // 2)
        if lx + len(label) * tw + 2 >= unit_x:
            break
        if lx > left + 2:
            labels.append((lx, label))
        k += 1
    return labels, unit_x + 2


def row_lit_columns(shot, y, x0, x1):
    """Columns x0..x1-1 of row y that are not black, read from the raw image."""
    size = shot._bytes
    start = y * shot._stride + x0 * size
    data = shot._pixels[start:start + (x1 - x0) * size]
    if data.count(0) == len(data):
        return []
    return [x0 + i for i in range(x1 - x0) if any(data[i * size:(i + 1) * size])]


class ViewerSession:
    """dulmo under a private X server, fed by fft2-sim on group offset / base_port.

    screen: the X screen size; font_scale, width_percent, height_percent,
    offset, base_port, max_scrfiles, max_lines: the par_ui settings.
    sim_args: the simulator's options besides --offset and --base-port (a
    list), or None to start no simulator yet (start_sim() later). The
    simulator starts once the viewer shows that it listens, unless
    wait_listening is False. n,
    sample_rate and centre_mhz must match sim_args: they give `axis`.
    folder: an existing folder to run in (a second viewer in the same folder);
    its par_ui is replaced by this session's unless write_setup is False.
    x: a running Xvfb of the screen size to use instead of one of its own.
    args: the viewer's command-line options.

    Use as a context manager (start() on entry, close() on exit unless the
    test closed it already). Clean-ups are registered on the test, so a
    failing test leaves nothing running.
    """

    def __init__(self, test, screen=(1024, 768), font_scale=1, width_percent=80,
                 height_percent=80, offset=0, base_port=50000, max_scrfiles=26, max_lines=500,
                 sim_args=(), n=1024, sample_rate=48000, centre_mhz=SIM_DEFAULT_CENTRE,
                 folder=None, write_setup=True, wait_listening=True, x=None, args=()):
        self.test = test
        self.args = list(args)
        self.wait_listening = wait_listening
        self.write_setup = write_setup
        self.screen = screen
        self.offset, self.base_port, self.max_scrfiles = offset, base_port, max_scrfiles
        self.settings = dict(font_scale=font_scale, width_percent=width_percent,
                             height_percent=height_percent, offset=offset,
                             base_port=base_port, max_scrfiles=max_scrfiles,
                             max_lines=max_lines)
        self.geometry = Geometry(screen[0], screen[1], font_scale, width_percent,
                                 height_percent, max_lines)
        self.axis = Axis(self.geometry, n, sample_rate, centre_mhz)
        self.font_scale = font_scale
        self.sim_args = None if sim_args is None else list(sim_args)
        self.folder = folder
        self.proc = self.sim = self.window = None
        self.x = x
        self.result = None

    # Start and stop.

    def start(self):
        """X server, folder with par_ui, viewer, its window, then the simulator."""
        require_private_network()
        if self.x is None:
            self.x = Xvfb(*self.screen).start()
            self.test.addCleanup(self.x.stop)
        if self.folder is None:
            self.folder = scratch_folder(self.test)
            write_par_ui(self.folder, **self.settings)
        elif self.write_setup:
            write_par_ui(self.folder, **self.settings)
        self.proc = start_program(dulmo_path(), self.folder, self.x.display, self.args)
        self.test.addCleanup(stop_program, self.proc, signal.SIGKILL)
        self.window = find_window(self.x.display, TITLE, timeout=20, proc=self.proc)
        if self.sim_args is not None:
            # Joined before the peer starts: the stream is taken from its first datagram.
            if self.wait_listening:
                self.wait_line_text(1, "Listening to network for FFT2 input")
            self.start_sim(self.sim_args)
        return self

    def start_sim(self, args=()):
        """Starts fft2-sim with args on this session's group and port; it stops
        by itself after ten minutes at the latest."""
        self.stop_sim()
        command = [sim_path(), "--offset", str(self.offset), "--base-port", str(self.base_port)]
        if not any(a.startswith(("--seconds", "--transforms")) for a in args):
            command += ["--seconds", "600"]
        self.sim = subprocess.Popen(command + list(args), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.test.addCleanup(stop_program, self.sim)
        return self.sim

    def wait_sim_end(self, timeout=60):
        """Waits for a simulator run with --transforms or --seconds to end;
        returns its stdout (one JSON line)."""
        out, _ = self.sim.communicate(timeout=timeout)
        return out.decode("latin-1")

    def stop_sim(self):
        """Stops the simulator if it runs."""
        if self.sim is not None:
            stop_program(self.sim)

    def close(self, keys=("Escape",), timeout=15.0):
        """Sends keys (Escape), waits for the viewer to end, stops the
        simulator; returns and keeps (status, stdout, stderr) in `result`."""
        if self.result is None:
            if self.proc.poll() is None:
                send_keys(self.x.display, self.window, *keys)
            self.result = finish(self.proc, timeout)
            self.stop_sim()
        return self.result

    def __enter__(self):
        return self.start()

    def __exit__(self, kind, *rest):
        if kind is None:
            self.close()
        else:
            stop_program(self.proc, signal.SIGKILL)
            self.stop_sim()

    # Input.

    def keys(self, *names, delay_ms=20):
        """Sends xdotool key names to the window."""
        send_keys(self.x.display, self.window, *names, delay_ms=delay_ms)

    # The screen.

    def shot(self):
        """A screenshot of the whole X screen (the window lies at 0, 0).
        Wine draws a frame of its own around the window: there the window's
        inside alone."""
        return screenshot(self.x.display, self.window if under_wine() else None)

    def still(self, timeout=20, pause=0.15):
        """Two screenshots in a row alike, pause s apart: the screen as it stands."""
        last = [self.shot()]

        def same():
            time.sleep(pause)
            shot = self.shot()
            if shot._pixels == last[0]._pixels:
                return shot
            last[0] = shot
            return None
        return wait_until(same, timeout, 0, "the screen to stand still", self.proc)

    def read_line(self, line, shot=None, column=0, count=None):
        """The text on grid line `line`, trailing blanks removed."""
        shot = shot or self.shot()
        return screen_text.read_line(shot, line, column, count, self.font_scale,
                                     self.geometry.screen_width)

    def read_box(self, box, shot=None):
        """The text in parameter box 0..6."""
        shot = shot or self.shot()
        return screen_text.read_box(shot, self.geometry.boxes[box], self.font_scale)

    def read_at(self, x, y, count, shot=None):
        """count characters drawn from pixel (x, y) on."""
        return screen_text.read_at(shot or self.shot(), x, y, count, self.font_scale)

    def wait_line_text(self, line, text, timeout=20.0, column=0):
        """Waits until grid line `line` reads exactly `text`; returns the screenshot."""
        def check():
            shot = self.shot()
            return shot if self.read_line(line, shot, column) == text else None
        return wait_until(check, timeout, 0.1, "%r on line %d" % (text, line), self.proc)

    def wait_box_text(self, box, text, timeout=20.0):
        """Waits until box `box` reads `text`; returns the screenshot."""
        def check():
            shot = self.shot()
            return shot if self.read_box(box, shot) == text else None
        return wait_until(check, timeout, 0.1, "%r in box %d" % (text, box), self.proc)

    def picture_lit(self, shot, y):
        """Non-black columns of picture row y, between the frame columns."""
        return row_lit_columns(shot, y, self.axis.first_pixel_column,
                               self.axis.last_pixel_column)

    def picture_row(self, shot, y):
        """The raw pixels of picture row y between the frame columns, for
        comparing a row between two screenshots."""
        size = shot._bytes
        start = y * shot._stride + self.axis.first_pixel_column * size
        return shot._pixels[start:start + self.axis.waterfall_width * size]

    def lit_rows(self, shot):
        """{row: lit columns} for the picture rows that show something."""
        rows = {}
        for y in self.geometry.line_rows:
            lit = self.picture_lit(shot, y)
            if lit:
                rows[y] = lit
        return rows

    def newest_row(self, shot):
        """The highest picture row that shows something, or None."""
        for y in self.geometry.line_rows:
            if self.picture_lit(shot, y):
                return y
        return None

    def frame_shown(self, shot):
        """True when the picture's frame (colour 15) stands at its four corners."""
        g, a = self.geometry, self.axis
        return all(shot.index(x, y) == 15
                   for x in (a.first_pixel_column - 1, a.last_pixel_column)
                   for y in (g.waterfall_top, g.waterfall_bottom))

    def wait_for_lines(self, count, timeout=30.0):
        """Waits until the picture is drawn and at least `count` of its rows
        show something; returns the screenshot. Before the first scroll that
        is `count` lines."""
        def check():
            shot = self.shot()
            return shot if self.frame_shown(shot) and len(self.lit_rows(shot)) >= count else None
        return wait_until(check, timeout, 0.1, "%d waterfall lines" % count, self.proc)

    # The scratch files.

    def scratch_sizes(self):
        """Sizes of "$01".."$16" (None for a missing file), read from "$16" down
        so that a file seen written implies every earlier one is complete."""
        sizes = [None] * 16
        for i in reversed(range(16)):
            try:
                sizes[i] = os.path.getsize(os.path.join(self.folder, SCRATCH_FILES[i]))
            except OSError:
                pass
        return sizes

    def scratch_file_size(self):
        """S = 2^(Max scrfiles - 4) bytes."""
        return 1 << (self.max_scrfiles - 4)


def plot_rect(geometry, axis):
    """The spectrum plot's rect below the boxes as (x, y, width, height),
    or None where the viewer would put it over the picture: the first 128
    of the rows from the readout line's end to the status line, across the
    picture's columns."""
    th = geometry.text_height
    readout = (max(geometry.waterfall_bottom, geometry.boxes[6][3]) + th) // th
    if readout >= geometry.screen_last_line:
        return None
    top = (readout + 1) * th
    rows = geometry.screen_last_line * th - top
    if rows < 128:
        return None
    x = axis.first_pixel_column
    return (x, top, axis.last_pixel_column - x, 128)
