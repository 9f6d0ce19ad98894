"""Shared helpers for the end-to-end tests of dulmo.

They drive the real programs under a private X server (Xvfb): start and stop
the server, run a program in a working folder with piped console, find its
window, send keys and mouse actions with xdotool, and read what the screen
shows from an `xwd` screenshot, down to the palette index of a pixel.

Typical use::

    with Xvfb(1280, 1024) as x:
        folder = scratch_folder(self)
        write_par_ui(folder)
        proc = start_program(dulmo_path(), folder, x.display)
        window = find_window(x.display, TITLE)
        send_keys(x.display, window, "Escape")
        status, out, err = finish(proc)

Only the Python standard library is used; the X tools are Xvfb, xdotool and
xwd, and libX11 through ctypes for closing a window the way a window manager
does.
"""

import ctypes
import ctypes.util
import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time

TITLE = "dulmo-01.01"

# 6-bit red, green, blue levels of palette entries 0..57; 58..255 are black.
PALETTE_LEVELS = [
    (0, 0, 0), (0, 0, 42), (0, 42, 0), (0, 42, 42), (42, 0, 0), (42, 0, 42), (42, 21, 0),
    (42, 42, 42), (21, 21, 21), (21, 21, 63), (21, 63, 21), (21, 63, 63), (63, 21, 21),
    (63, 21, 63), (63, 63, 21), (63, 63, 63), (0, 23, 0), (5, 5, 5), (8, 8, 8), (11, 11, 11),
    (14, 14, 14), (17, 17, 17), (20, 20, 20), (24, 24, 24), (28, 28, 28), (32, 32, 32),
    (36, 36, 36), (40, 40, 40), (45, 45, 45), (50, 50, 50), (56, 56, 56), (26, 24, 8),
    (32, 63, 32), (0, 0, 18), (0, 0, 23), (23, 0, 0), (0, 0, 8), (0, 0, 16), (0, 0, 24),
    (0, 10, 26), (0, 15, 28), (0, 22, 29), (0, 28, 23), (0, 33, 20), (0, 35, 5), (10, 40, 0),
    (30, 40, 0), (37, 35, 0), (48, 33, 0), (50, 28, 0), (52, 22, 0), (58, 15, 0), (63, 10, 10),
    (63, 20, 20), (63, 31, 31), (63, 43, 43), (34, 41, 14), (0, 18, 18),
]

# What the window shows for each palette entry: every level times 4.
PALETTE_RGB = [(r * 4, g * 4, b * 4) for (r, g, b) in PALETTE_LEVELS]
_INDEX_OF_RGB = {}
for _index, _rgb in enumerate(PALETTE_RGB):
    _INDEX_OF_RGB.setdefault(_rgb, _index)


def build_folder():
    """The build folder holding the programs (env DULMO_BUILD)."""
    return os.environ.get("DULMO_BUILD") or os.path.join(source_folder(), "build")


def source_folder():
    """The source tree (env DULMO_SOURCE, else two folders up from here)."""
    return os.environ.get("DULMO_SOURCE") or os.path.dirname(os.path.dirname(
        os.path.dirname(os.path.abspath(__file__))))


def dulmo_path():
    """Path of the real viewer: $DULMO_VIEWER (the Windows one, dulmo.exe),
    else $DULMO_BUILD/dulmo."""
    return os.environ.get("DULMO_VIEWER") or os.path.join(build_folder(), "dulmo")


def under_wine():
    """True when the viewer is a Windows program, run through Wine."""
    return dulmo_path().endswith(".exe")


def program_command(path):
    """The command that runs path: a Windows program through Wine."""
    return ["wine", path] if path.endswith(".exe") else [path]


def sim_path():
    """Path of the peer simulator, $DULMO_BUILD/fft2-sim (may not exist)."""
    return os.path.join(build_folder(), "fft2-sim")


def ended_early(proc, what):
    """AssertionError for a program that ended while `what` was awaited,
    with its status and the end of its stderr."""
    out, err = (text.decode("latin-1") for text in _output(proc, None))
    return AssertionError("the program ended (status %s) while waiting for %s; stdout: %r; "
                          "stderr: %s" % (proc.returncode, what, out[-300:], err[-500:]))


def wait_until(predicate, timeout=10.0, interval=0.05, what="condition", proc=None):
    """Calls predicate() until it returns a true value, which is returned.

    Raises AssertionError naming `what` when `timeout` seconds pass first,
    and at once when proc (a program that must keep running) has ended.
    """
    deadline = time.monotonic() + timeout
    while True:
        if proc is not None and proc.poll() is not None:
            raise ended_early(proc, what)
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def claim_display():
    """(number, lock file) of a display number for a new X server, held by
    this process until the lock file is closed.

    Test files run at once, each in a network namespace of its own, where an
    X server's abstract socket does not see the others': left to pick a
    number itself (-displayfd alone), every server takes :0, and two that
    start together write the same compiled keymap file (/tmp/server-0.xkm),
    which kills one. The claim is an exclusive lock on a file shared by all
    namespaces; numbers whose socket or lock another server left are passed.
    """
    folder = os.path.join(tempfile.gettempdir(), "dulmo-e2e-displays")
    os.makedirs(folder, exist_ok=True)
    first = os.getpid() % 800
    for k in range(800):
        number = 100 + (first + k) % 800
        if (os.path.exists("/tmp/.X11-unix/X%d" % number)
                or os.path.exists("/tmp/.X%d-lock" % number)):
            continue
        claim = open(os.path.join(folder, "%d" % number), "a")
        try:
            fcntl.flock(claim, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            claim.close()
            continue
        return number, claim
    raise RuntimeError("no free X display number in 100..899")


class Xvfb:
    """A private X server of the given size on a free display number.

    Use as a context manager, or call start() and stop(). `display` is the
    DISPLAY value (":N"); env() gives an environment with it set.
    """

    def __init__(self, width=1280, height=1024, depth=24):
        self.width, self.height, self.depth = width, height, depth
        self.display = None
        self.process = None

    def start(self):
        """Starts the server on a display number no other test's server has
        (claim_display), and waits until it says it is ready (-displayfd).

        -noreset: by default the server resets whenever its last client
        leaves (the readiness probe below, or a viewer that ended), and a
        program that connects during the reset finds no display."""
        number, self._claim = claim_display()
        self._log = tempfile.TemporaryFile()
        read_end, write_end = os.pipe()
        proc = subprocess.Popen(
            ["Xvfb", ":%d" % number, "-displayfd", str(write_end), "-noreset", "-screen", "0",
             "%dx%dx%d" % (self.width, self.height, self.depth), "-nolisten", "tcp"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._log,
            pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.5)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip().isdigit() or not self._wait_ready(proc, int(number)):
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            self._log.seek(0)
            log = self._log.read().decode("latin-1")
            self.stop()
            raise RuntimeError("Xvfb did not start (status %s): %s" % (proc.returncode, log[-800:]))
        self.process, self.display = proc, ":%d" % int(number)
        return self

    def _wait_ready(self, proc, number):
        deadline = time.monotonic() + 10
        env = dict(os.environ, DISPLAY=":%d" % number)
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                return False
            if subprocess.call(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL) == 0:
                return True
            time.sleep(0.05)
        return False

    def stop(self):
        """Ends the server and gives its display number back."""
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None
        for f in (getattr(self, "_claim", None), getattr(self, "_log", None)):
            if f:
                f.close()
        self._claim = self._log = None

    def env(self, **extra):
        """os.environ with DISPLAY set to this server, plus `extra`."""
        return dict(os.environ, DISPLAY=self.display, **extra)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def scratch_folder(test=None):
    """A fresh temporary folder; removed at the test's clean-up when given."""
    path = tempfile.mkdtemp(prefix="dulmo-e2e-")
    if test is not None:
        test.addCleanup(shutil.rmtree, path, True)
    return path


def write_par_ui(folder, font_scale=2, width_percent=90, height_percent=85, offset=0,
                 base_port=50000, max_scrfiles=30, max_lines=500, vga_mode=10):
    """Writes a par_ui in the writer's own form into folder; returns its text."""
    text = par_ui_text(font_scale, width_percent, height_percent, offset, base_port,
                       max_scrfiles, max_lines, vga_mode)
    with open(os.path.join(folder, "par_ui"), "w") as f:
        f.write(text)
    return text


def par_ui_text(font_scale=2, width_percent=90, height_percent=85, offset=0,
                base_port=50000, max_scrfiles=30, max_lines=500, vga_mode=10):
    """The bytes of par_ui as dulmo writes it for these settings."""
    values = [("vga mode", vga_mode), ("font scale", font_scale),
              ("Screen width (%)", width_percent), ("Screen height (%)", height_percent),
              ("Netaddr offset", offset), ("Base port", base_port),
              ("Max scrfiles", max_scrfiles), ("Max lines", max_lines)]
    text = "".join("%s [%d]\n" % kv for kv in values)
    return text + ("\nChange only between brackets."
                   "\nIf file has errors, dulmo will ignore file and prompt"
                   "\nfor a complete set of new parameters\n"
                   "\ndulmo-01.01")


def start_program(path, cwd, display, args=(), stdin_text=None, env=None):
    """Starts path in cwd with DISPLAY=display and piped stdin, stdout, stderr.

    stdin_text, when given, is written and stdin closed. Returns the Popen;
    read its output with finish().
    """
    environment = dict(env if env is not None else os.environ)
    if display:
        environment["DISPLAY"] = display
    # Wine's own processes (its desktop, its services) inherit a Windows
    # program's output and outlive it: a pipe would stay open after the
    # program ended, a file does not.
    files = (tempfile.TemporaryFile(), tempfile.TemporaryFile()) if path.endswith(".exe") else None
    proc = subprocess.Popen(program_command(path) + list(args), cwd=cwd, env=environment,
                            stdin=subprocess.PIPE,
                            stdout=files[0] if files else subprocess.PIPE,
                            stderr=files[1] if files else subprocess.PIPE)
    proc.output_files = files
    if stdin_text is not None:
        proc.stdin.write(stdin_text.encode("latin-1"))
        proc.stdin.close()
        proc.stdin = None  # so that communicate() does not touch it
    return proc


def _output(proc, timeout):
    """(stdout, stderr) bytes of proc once it has ended, within timeout."""
    if getattr(proc, "output_files", None) is None:
        return proc.communicate(timeout=timeout)
    proc.wait(timeout)
    if proc.stdin:
        proc.stdin.close()
    texts = []
    for f in proc.output_files:
        f.seek(0)
        texts.append(f.read())
        f.close()
    proc.output_files = ()
    return tuple(texts) if texts else (b"", b"")


def finish(proc, timeout=15.0):
    """Waits for proc to end; returns (status, stdout text, stderr text).

    Kills it and raises AssertionError when it does not end within timeout.
    """
    try:
        out, err = _output(proc, timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = _output(proc, None)
        raise AssertionError("program did not end within %.1f s; stderr: %s"
                             % (timeout, err.decode("latin-1")))
    return proc.returncode, out.decode("latin-1"), err.decode("latin-1")


def stop_program(proc, sig=signal.SIGTERM):
    """Clean-up helper: signals a still running proc and reaps it."""
    if proc.poll() is None:
        proc.send_signal(sig)
        try:
            _output(proc, 5)
        except subprocess.TimeoutExpired:
            proc.kill()
            _output(proc, None)


def _xdotool(display, *args):
    env = dict(os.environ, DISPLAY=display)
    try:
        result = subprocess.run(["xdotool"] + [str(a) for a in args], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=20)
    except subprocess.TimeoutExpired:
        return 1, "xdotool %s timed out" % " ".join(map(str, args))
    return result.returncode, result.stdout.decode("latin-1")


def find_window(display, title=TITLE, timeout=20.0, proc=None):
    """The id of the window whose name is exactly title, waiting for it to appear.
    With proc, a program that ends before its window shows fails at once."""
    pattern = "^%s$" % re.escape(title)
    # Wine makes a window's X window before it shows it: only a shown one
    # can be read with xwd.
    shown = ["--onlyvisible"] if under_wine() else []

    def search():
        status, out = _xdotool(display, "search", *shown, "--name", pattern)
        ids = [int(line) for line in out.split()] if status == 0 else []
        return ids[0] if ids else None

    return wait_until(search, timeout, what="window %r" % title, proc=proc)


def window_exists(display, title=TITLE):
    """True when a window named exactly title is there now."""
    status, out = _xdotool(display, "search", "--name", "^%s$" % re.escape(title))
    return status == 0 and bool(out.split())


def window_geometry(display, window):
    """(x, y, width, height) of the window, from xdotool getwindowgeometry."""
    status, out = _xdotool(display, "getwindowgeometry", window)
    position = re.search(r"Position:\s*(-?\d+),(-?\d+)", out)
    size = re.search(r"Geometry:\s*(\d+)x(\d+)", out)
    if status != 0 or not position or not size:
        raise AssertionError("no geometry for window %s: %r" % (window, out))
    return (int(position.group(1)), int(position.group(2)),
            int(size.group(1)), int(size.group(2)))


def send_keys(display, window, *keys, delay_ms=20):
    """Sends each xdotool key name ("Escape", "ctrl+m", "KP_Home", "a") to the window.

    A key that ends the program takes the window away before its release is
    sent; that BadWindow is not an error. The press, though, was a real one
    and the release, sent once the window had lost the focus, a synthetic
    one or none: the key is still down in the server, which keeps it for the
    next program (SDL reports the keys held when a window gets the focus).
    Keys left down are released here.
    """
    # xdotool sends real (XTEST) key events only to the focused window, and
    # synthetic ones otherwise, which SDL's text input may drop: focus first.
    _xdotool(display, "windowfocus", "--sync", window)
    status, out = _xdotool(display, "key", "--window", window, "--delay", delay_ms, *keys)
    if status != 0 and "BadWindow" not in out:
        raise AssertionError("xdotool key %s failed: %s" % (keys, out))
    if keys_held(display):
        _xdotool(display, "keyup", *keys)
        held = keys_held(display)
        if held:
            raise AssertionError("keycodes %s still down after xdotool key %s" % (held, keys))


def _x11():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def keys_held(display):
    """Keycodes the server has down now (XQueryKeymap)."""
    x11 = _x11()
    x11.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char * 32]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise AssertionError("cannot open display %s" % display)
    try:
        keymap = (ctypes.c_char * 32)()
        x11.XQueryKeymap(connection, keymap)
    finally:
        x11.XCloseDisplay(connection)
    return [8 * i + bit for i, byte in enumerate(bytes(keymap)) for bit in range(8)
            if byte >> bit & 1]


def _xdotool_checked(display, *args):
    status, out = _xdotool(display, *args)
    if status != 0:
        raise AssertionError("xdotool %s failed: %s" % (" ".join(map(str, args)), out))


def move_mouse(display, x, y, window=None):
    """Moves the pointer to (x, y): screen pixels, or window pixels when window is given.

    Without a window manager the window sits at (0, 0), so both are the same.
    """
    if window is None:
        _xdotool_checked(display, "mousemove", "--sync", x, y)
    else:
        _xdotool_checked(display, "mousemove", "--window", window, "--sync", x, y)


def click(display, button=1):
    """Presses and releases a mouse button (1 left, 3 right) where the pointer is."""
    _xdotool_checked(display, "click", button)


def mouse_down(display, button=1):
    """Presses a mouse button (1 left, 3 right) and holds it."""
    _xdotool_checked(display, "mousedown", button)


def mouse_up(display, button=1):
    """Releases a held mouse button."""
    _xdotool_checked(display, "mouseup", button)


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def close_window(display, window):
    """Asks the window to close as a window manager's close button does
    (a WM_DELETE_WINDOW client message)."""
    x11 = _x11()
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise AssertionError("cannot open display %s" % display)
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


class Screenshot:
    """A parsed XWD image: width, height and pixel(x, y) -> (r, g, b), 0..255."""

    def __init__(self, data):
        fields = struct.unpack(">25I", data[:100])
        (header_size, version, pixmap_format, depth, width, height, _xoffset, byte_order,
         _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual_class,
         red_mask, green_mask, blue_mask, _bits_per_rgb, _entries, ncolors) = fields[:20]
        if version != 7 or pixmap_format != 2 or bits_per_pixel not in (16, 24, 32):
            raise ValueError("unsupported XWD image (version %d, format %d, %d bpp)"
                             % (version, pixmap_format, bits_per_pixel))
        self.width, self.height, self.depth = width, height, depth
        self._stride = bytes_per_line
        self._bytes = bits_per_pixel // 8
        self._order = "little" if byte_order == 0 else "big"
        self._masks = [(m, (m & -m).bit_length() - 1, m >> ((m & -m).bit_length() - 1))
                       for m in (red_mask, green_mask, blue_mask)]
        self._pixels = data[header_size + 12 * ncolors:]

    def pixel(self, x, y):
        """(r, g, b) of screen pixel (x, y), each 0..255."""
        at = y * self._stride + x * self._bytes
        value = int.from_bytes(self._pixels[at:at + self._bytes], self._order)
        rgb = []
        for mask, shift, top in self._masks:
            level = (value & mask) >> shift
            rgb.append(level if top == 255 else level * 255 // top)
        return tuple(rgb)

    def index(self, x, y):
        """Palette index shown at (x, y), or None for a colour not in the palette."""
        return palette_index(self.pixel(x, y))

    def region_indices(self, x0, y0, x1, y1):
        """The set of palette indices (None for foreign colours) in x0..x1-1, y0..y1-1."""
        return {self.index(x, y) for y in range(y0, y1) for x in range(x0, x1)}

    def lit_columns(self, x0, y0, x1, y1, background=0):
        """Columns in x0..x1-1 holding a pixel other than background in rows y0..y1-1."""
        return [x for x in range(x0, x1)
                if any(self.index(x, y) != background for y in range(y0, y1))]


def screenshot(display, window=None):
    """The whole screen of display, from `xwd -root -silent`; with window,
    that window alone (`xwd -id`), pixel (0, 0) its top left corner."""
    env = dict(os.environ, DISPLAY=display)
    source = ["-root"] if window is None else ["-id", str(window)]
    data = subprocess.run(["xwd", "-silent"] + source, env=env, check=True,
                          stdout=subprocess.PIPE).stdout
    return Screenshot(data)


def palette_index(rgb):
    """The lowest palette index shown as rgb (levels x 4), or None when none is."""
    return _INDEX_OF_RGB.get(tuple(rgb))
