"""The Windows viewer, dulmo.exe, under Wine: what a user sees and does.

scripts/test-windows runs this set inside a private network namespace, with
DULMO_VIEWER naming build-windows/dulmo.exe and DULMO_BUILD the Linux build,
whose fft2-sim feeds the viewer. The sessions, the picture arithmetic and
the screen reading are those of the Linux end-to-end tests (tests/e2e);
Wine draws a frame of its own around the window, so screenshots are taken
of the window's inside, and the pointer is placed in window pixels.
"""

import array
import json
import math
import os
import signal
import subprocess
import sys
import unittest
import zipfile

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import (TITLE, Xvfb, build_folder, close_window, dulmo_path,  # noqa: E402
                     find_window, finish, move_mouse, par_ui_text, scratch_folder, send_keys,
                     start_program, stop_program, under_wine, wait_until, window_exists,
                     window_geometry, write_par_ui)
from keeping import LINK_RAW, MAGIC_NANO, Capture, png_texts, read_png  # noqa: E402
from test_fft2_sim import Receiver, next_base_port  # noqa: E402
from test_shell import DIALOG, SETUP_PROMPT  # noqa: E402
from test_view_controls import (HELP, SETTINGS, ViewTestCase, colour_ref_text,  # noqa: E402
                                delay_text)
from viewer_session import (SCRATCH_FILES, ViewerSession, first_colour_ref,  # noqa: E402
                            require_private_network)
from test_measure import CARRIER_BIN, CARRIER_POWER, MeasureTestCase  # noqa: E402

# What a Windows program of the project may import: the system's own DLLs.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "ws2_32.dll", "winmm.dll",
               "iphlpapi.dll", "msvcrt.dll"}


def console(text):
    """Console output as Linux writes it: Windows' text mode ends lines with CR LF."""
    return text.replace("\r\n", "\n")


def scratch_left(folder):
    return [f for f in SCRATCH_FILES if os.path.exists(os.path.join(folder, f))]


# Wine's desktop, and with it the screen size that GetSystemMetrics gives,
# belongs to the X server of the first window: every test shares that one.
# Wine's server stays for the whole set (-p): a program started while it
# closes down after the one before may show its window only much later.
SCREEN = SETTINGS["screen"]
x_server = None


def setUpModule():
    global x_server
    if not under_wine():
        raise unittest.SkipTest("DULMO_VIEWER does not name dulmo.exe")
    require_private_network()
    x_server = Xvfb(*SCREEN).start()
    subprocess.run(["wineserver", "-p"], check=True)


def tearDownModule():
    subprocess.run(["wineserver", "-k"])
    if x_server:
        x_server.stop()


class ProgramsTest(unittest.TestCase):

    def test_programs_import_only_system_dlls(self):
        for name in ("dulmo.exe", "fft2-sim.exe", "fft2-record.exe", "fft2-export.exe"):
            path = os.path.join(os.path.dirname(dulmo_path()), name)
            dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], check=True,
                                  stdout=subprocess.PIPE).stdout.decode("latin-1")
            dlls = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines()
                    if line.strip().startswith("DLL Name:")}
            with self.subTest(program=name):
                self.assertIn("kernel32.dll", dlls)
                self.assertEqual(dlls - SYSTEM_DLLS, set())


def counts(summary):
    """The simulator's summary line without its times."""
    values = json.loads(summary.strip().splitlines()[-1])
    return {k: v for k, v in values.items() if k not in ("seconds", "per_second")}


class SimulatorTest(unittest.TestCase):

    def sent(self, path, args):
        """The datagrams and the summary line of one simulator run."""
        base = next_base_port()
        receiver = Receiver(0, base)
        proc = start_program(path, scratch_folder(self), x_server.display,
                             ["--offset", "0", "--base-port", str(base)] + args)
        status, out, err = finish(proc, 120)
        datagrams = receiver.finish()
        self.assertEqual(status, 0, err)
        return datagrams, console(out)

    def test_the_windows_simulator_sends_what_the_linux_one_sends(self):
        # The same stream, to the last header byte; sample values may differ
        # in their last bits, the two C libraries' sin and log not being one.
        args = ["--channels", "2", "--transforms", "20", "--speed", "max", "--loss", "0.05",
                "--short", "0.05", "--carrier", "1000:1e8:left:drift=30"]
        windows, windows_summary = self.sent(
            os.path.join(os.path.dirname(dulmo_path()), "fft2-sim.exe"), args)
        linux, linux_summary = self.sent(os.path.join(build_folder(), "fft2-sim"), args)
        self.assertEqual(counts(windows_summary), counts(linux_summary))
        self.assertEqual(len(windows), len(linux))
        self.assertEqual([d[:24] for d in windows], [d[:24] for d in linux])
        self.assertEqual([len(d) for d in windows], [len(d) for d in linux])
        ours = array.array("f", b"".join(d[24:24 + (len(d) - 24) // 4 * 4] for d in windows))
        theirs = array.array("f", b"".join(d[24:24 + (len(d) - 24) // 4 * 4] for d in linux))
        scale = max(abs(v) for v in theirs)
        self.assertLess(max(abs(a - b) for a, b in zip(ours, theirs)), scale * 1e-5)


class KeepTest(unittest.TestCase):
    """fft2-record.exe keeps the Linux simulator's stream, fft2-export.exe
    draws it: the files the Linux tools make of the same datagrams."""

    def windows_tool(self, name):
        return os.path.join(os.path.dirname(dulmo_path()), name)

    def run_windows(self, folder, name, args, timeout=120):
        proc = start_program(self.windows_tool(name), folder, x_server.display, args)
        self.addCleanup(stop_program, proc, signal.SIGKILL)
        return finish(proc, timeout)

    def test_record_and_export_a_png_as_on_linux(self):
        folder = scratch_folder(self)
        base = next_base_port()
        count = 300
        recorder = start_program(self.windows_tool("fft2-record.exe"), folder, x_server.display,
                                 ["--offset", "4", "--base-port", str(base), "--out", "night.pcap",
                                  "--datagrams", str(count), "--seconds", "60"])
        self.addCleanup(stop_program, recorder, signal.SIGKILL)
        err_file = recorder.output_files[1]
        # Read without moving the offset the program writes at.
        wait_until(lambda: b" recording " in os.pread(err_file.fileno(), 4096, 0) or
                   recorder.poll() is not None, 60, what="fft2-record.exe to join the group")
        sim = subprocess.run([os.path.join(build_folder(), "fft2-sim"), "--offset", "4",
                              "--base-port", str(base), "--log2n", "8", "--transforms", "400",
                              "--speed", "4", "--carrier", "2812.5:1e9"],
                             capture_output=True, timeout=120)
        self.assertEqual(sim.returncode, 0, sim.stderr)
        status, out, err = finish(recorder, 60)
        self.assertEqual(status, 0, err)
        summary = json.loads(console(out).strip().splitlines()[-1])
        self.assertEqual((summary["datagrams"], summary["stopped"]), (count, "count"))
        pcap = os.path.join(folder, "night.pcap")
        capture = Capture.read(pcap)
        self.assertEqual((capture.magic, capture.link, capture.truncated), (MAGIC_NANO, LINK_RAW, False))
        self.assertEqual(len(capture.payloads()), count)
        # Windows does not tell the destination: the group the socket joined.
        self.assertEqual({(bytes(u[2]), u[3]) for u in capture.udp()},
                         {(bytes([239, 255, 0, 4]), base + 5)})
        dump = subprocess.run(["tcpdump", "-nn", "-r", pcap], capture_output=True, timeout=60)
        self.assertEqual(dump.returncode, 0, dump.stderr)

        args = ["night.pcap", "--average", "2", "--quiet"]
        status, out, err = self.run_windows(folder, "fft2-export.exe", args + ["--png", "win.png"])
        self.assertEqual(status, 0, err)
        linux = subprocess.run([os.path.join(build_folder(), "fft2-export")] + args +
                               ["--png", "linux.png"], cwd=folder, capture_output=True, timeout=120)
        self.assertEqual(linux.returncode, 0, linux.stderr)
        self.assertEqual(json.loads(console(out)), json.loads(linux.stdout))
        windows_png, linux_png = (read_png(os.path.join(folder, n)) for n in ("win.png", "linux.png"))
        self.assertEqual(windows_png[0], linux_png[0])
        numpy.testing.assert_array_equal(windows_png[1], linux_png[1])
        # The carrier in its column, under the caption.
        pixels = windows_png[1]
        rows = json.loads(console(out))["rows"]
        top = pixels.shape[0] - rows - 1
        full = [x for x in range(pixels.shape[1]) if numpy.all(pixels[top:top + rows, x] == 15)]
        self.assertEqual(full[1] - full[0], 128 + 15)
        texts, _ = png_texts(os.path.join(folder, "win.png"))
        linux_texts, _ = png_texts(os.path.join(folder, "linux.png"))
        for key in ("Creation Time", "Comment"):
            texts.pop(key), linux_texts.pop(key)
        self.assertEqual(texts, linux_texts)

        status, _, err = self.run_windows(folder, "fft2-export.exe", ["night.pcap", "--hdf5", "x.h5"])
        self.assertEqual(status, 2, err)
        self.assertIn("--hdf5 is not available on Windows", err)
        self.assertFalse(os.path.exists(os.path.join(folder, "x.h5")))

    def test_the_zip_holds_the_tools_a_ready_par_ui_and_the_quick_start(self):
        with zipfile.ZipFile(os.path.join(os.path.dirname(dulmo_path()),
                                          "dulmo-windows-x86_64.zip")) as z:
            names = set(z.namelist())
            self.assertEqual(names, {"dulmo.exe", "fft2-sim.exe", "fft2-record.exe", "fft2-export.exe",
                                     "README.md", "README-Windows.txt", "par_ui", "demo.bat"})
            # The settings dulmo --defaults writes, in dulmo's own bytes.
            self.assertEqual(z.read("par_ui").decode("latin-1"), par_ui_text())
            for name in ("README-Windows.txt", "demo.bat"):
                text = z.read(name).decode("ascii")
                self.assertEqual(text.count("\r\n"), text.count("\n"), name)
            readme = z.read("README-Windows.txt").decode("ascii")
            for word in ("par_ui", "Firewall", "fft2-record", "fft2-export", "demo.bat"):
                self.assertIn(word, readme)


def no_window_left():
    """Waits for the window of the test before to be gone from the shared
    screen, so that a search finds the new one."""
    wait_until(lambda: not window_exists(x_server.display), 10, what="the last window to go")


class StartTest(unittest.TestCase):
    """The start and the setup file, as the Linux shell tests have them."""

    def setUp(self):
        no_window_left()

    def start(self, folder, stdin_text=None):
        self.x = x_server
        proc = start_program(dulmo_path(), folder, self.x.display, stdin_text=stdin_text)
        self.addCleanup(stop_program, proc, signal.SIGKILL)
        return proc, find_window(self.x.display, TITLE, proc=proc)

    def assert_ends_clean(self, proc, folder, output=""):
        status, out, err = finish(proc, 30)
        self.assertEqual(status, 0, err)
        self.assertEqual(console(out), output)
        self.assertEqual(scratch_left(folder), [])
        wait_until(lambda: not window_exists(self.x.display), 10, what="the window to go")

    def test_without_par_ui_the_dialog_writes_it_and_the_window_opens(self):
        folder = scratch_folder(self)
        answers = "S\n2\n50\n50000\n0\n40\n30\n500\n"
        proc, window = self.start(folder, stdin_text=answers)
        # The whole window is 1024 * 50 % + 51 by 768 * 40 % + 38 (307 + 38):
        # its inside holds the picture, 512 x 307, and Wine's frame the rest.
        _, _, width, height = window_geometry(self.x.display, window)
        self.assertTrue(512 <= width < 563 and 307 <= height < 345, (width, height))
        # Written as it is read, in binary: the same bytes as on Linux.
        with open(os.path.join(folder, "par_ui"), "rb") as f:
            self.assertEqual(f.read().decode("latin-1"),
                             par_ui_text(width_percent=50, height_percent=40))
        send_keys(self.x.display, window, "Escape")
        self.assert_ends_clean(proc, folder, SETUP_PROMPT + DIALOG)

    def test_par_ui_with_cr_lf_is_taken_and_rewritten(self):
        folder = scratch_folder(self)
        text = write_par_ui(folder, width_percent=60, height_percent=50)
        with open(os.path.join(folder, "par_ui"), "wb") as f:
            f.write(text.replace("\n", "\r\n").encode("latin-1"))
        proc, window = self.start(folder)
        with open(os.path.join(folder, "par_ui"), "rb") as f:
            self.assertEqual(f.read().decode("latin-1"), text)
        send_keys(self.x.display, window, "Escape")
        self.assert_ends_clean(proc, folder)

    def test_demo_bat_shows_the_simulator_and_ends_it_with_the_viewer(self):
        folder = scratch_folder(self)
        with zipfile.ZipFile(os.path.join(os.path.dirname(dulmo_path()),
                                          "dulmo-windows-x86_64.zip")) as z:
            z.extractall(folder)

        def simulators():
            found = subprocess.run(["pgrep", "-f", r"fft2-sim\.exe"], capture_output=True)
            return found.stdout.split()
        self.assertEqual(simulators(), [], "an fft2-sim.exe runs already")
        # Its stream on par_ui's group and port, heard from outside.
        listener = Receiver(0, 50000)
        self.x = x_server
        proc = start_program("cmd.exe", folder, self.x.display, ["/c", "demo.bat"])
        self.addCleanup(stop_program, proc, signal.SIGKILL)
        window = find_window(self.x.display, TITLE, timeout=60, proc=proc)
        wait_until(simulators, 30, what="fft2-sim.exe to run")
        send_keys(self.x.display, window, "Escape")
        status, _, err = finish(proc, 60)
        self.assertEqual(status, 0, err)
        wait_until(lambda: not simulators(), 30, what="fft2-sim.exe to end")
        heard = listener.finish()
        self.assertGreater(len(heard), 0)
        self.assertEqual(scratch_left(folder), [])


class ViewerTest(ViewTestCase):
    """A two-channel stream, eight carriers (test_view_controls' session)."""

    def setUp(self):
        no_window_left()

    def level(self, shot, polarization):
        return self.column_level(shot, self.carrier_column(polarization))

    def test_picture_boxes_keys_click_second_viewer_and_escape(self):
        s = self.open_session(53100, x=x_server)
        shot = self.first_line()
        self.assert_boxes_framed(shot)
        self.assertEqual([s.read_box(i, shot) for i in range(7)],
                         ["X0=14.070000MHz", "dX=1.0000Hz", "Avg 2",
                          colour_ref_text(first_colour_ref()), "Color gain 20.00",
                          "Del 0.0.0", "C LEFT"])
        # "$01".."$16": ordinary names on Windows too.
        self.assertEqual(scratch_left(s.folder), SCRATCH_FILES)

        # A full picture: each carrier in its own column, in the colour of
        # its level; C LEFT shows the left-hand carrier and cancels the right.
        # Wine costs the viewer time of its own: a pace that a busy two-core
        # machine keeps up with.
        self.send(298, 40)
        picture = self.s.still()
        self.assert_full_picture(picture, 150)
        self.assertGreaterEqual(self.level(picture, "left"), 10)
        self.assertLessEqual(self.level(picture, "right"), 4)
        self.assertGreaterEqual(self.level(picture, "lin0"), 5)

        # Z: the next mode, C RIGHT, the other way round.
        s.keys("z")
        shot = self.box(6, "C RIGHT")
        self.assertGreaterEqual(self.level(shot, "right"), 10)
        self.assertLessEqual(self.level(shot, "left"), 4)

        # (key, box, its text after it); each pair returns to the picture.
        q = self.g.waterfall_lines // 4
        steps = [("q", 1, "dX=0.5000Hz"), ("w", 1, "dX=1.0000Hz"),
                 ("Up", 5, delay_text(2 * q)), ("Down", 5, "Del 0.0.0"),
                 ("e", 2, "Avg 1"), ("r", 2, "Avg 2")]
        for key, box, text in steps:
            with self.subTest(key=key):
                s.keys(key)
                self.box(box, text)
        s.keys(*"zzzzzzzz")
        self.assert_screen_equal(picture, self.box(6, "C LEFT"), "after the keys")

        # F1: the help screen; any key closes it, unused.
        s.keys("F1")
        s.wait_line_text(0, HELP[0])
        shot = self.s.still()
        self.assertEqual([s.read_line(line, shot) for line in range(len(HELP))], HELP)
        s.keys("s")
        shot = self.box(3, colour_ref_text(first_colour_ref()))
        self.assertEqual(self.rows_equal(picture, shot), [], "after the help screen")
        self.assertEqual([s.read_box(i, shot) for i in range(7)],
                         [s.read_box(i, picture) for i in range(7)])

        # The arrows: X0 by a quarter of the span, within the transform, and
        # the carrier with it.
        for key, change in (("Left", self.axis.pan_up), ("Right", self.axis.pan_down)):
            with self.subTest(key=key):
                change()
                s.keys(key)
                shot = self.box(0, self.axis.x0_text())
                self.assertGreaterEqual(self.level(shot, "left"), 10)
        self.assertEqual(self.axis.x0_text(), "X0=14.069947MHz")

        # The dX box: a right click zooms in, a left one out.
        x1, _, y1, _ = self.g.boxes[1]
        for button, text in ((3, "dX=0.5000Hz"), (1, "dX=1.0000Hz")):
            with self.subTest(button=button):
                move_mouse(s.x.display, x1 + 20, y1 + 5, s.window)
                self.click(button)
                self.box(1, text)
        move_mouse(s.x.display, 5, 5, s.window)

        # A second viewer in the same folder is refused and leaves the files.
        second = ViewerSession(self, base_port=53110, offset=5, folder=s.folder,
                               sim_args=self.stream, **SETTINGS)
        second.start()
        message = "FATAL ERROR:[Scratch files in use by another dulmo in this folder]"
        second.wait_line_text(0, message)
        status, out, err = second.close(keys=("x",), timeout=30)
        self.assertEqual((status, console(out)), (0, "\n" + message), err)
        self.assertIsNone(s.proc.poll())
        self.assertEqual(scratch_left(s.folder), SCRATCH_FILES)

        # Escape: the window goes, the scratch files with it.
        status, out, err = s.close(timeout=30)
        self.assertEqual((status, console(out)), (0, ""), err)
        self.assertEqual(scratch_left(s.folder), [])


    def end_like_escape(self, port, end):
        s = self.open_session(port, x=x_server)
        self.first_line()
        self.assertEqual(scratch_left(s.folder), SCRATCH_FILES)
        end(s)
        status, out, err = finish(s.proc, 30)
        self.assertEqual((status, console(out)), (0, ""), err)
        self.assertEqual(scratch_left(s.folder), [])

    def test_ctrl_c_ends_like_escape(self):
        # Wine turns SIGINT into the console's Ctrl+C event.
        self.end_like_escape(53120, lambda s: s.proc.send_signal(signal.SIGINT))

    def test_closing_the_window_ends_like_escape(self):
        # Wine turns a window manager's close request into WM_CLOSE.
        self.end_like_escape(53130, lambda s: close_window(s.x.display, s.window))

class MeasureTest(MeasureTestCase):
    """T and C on the Windows viewer: marks on the lines, the readout at the
    carrier, both kept in par_view."""

    def setUp(self):
        no_window_left()

    def test_time_marks_and_the_readout(self):
        s = self.open(53140, x=x_server)
        self.first_line()
        s.keys("t", "c")
        self.run_sim(300)
        shot = self.s.still()
        marked = self.marked_rows(shot)
        self.assertGreaterEqual(len(marked), 2, marked)
        x = self.axis.first_pixel_column + 2
        for y in marked:
            if y + self.g.text_height <= self.g.waterfall_bottom - 1:
                # The oldest wholly shown has the date.
                self.assertRegex(s.read_at(x, y + 2, 23, shot),
                                 r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC|\d\d:\d\d:\d\d)")
        newest = s.newest_row(shot)
        column = self.axis.column_of_bin(CARRIER_BIN)
        move_mouse(s.x.display, column, newest + 5, s.window)
        text = self.wait_cursor(lambda t: t.startswith("14.071000 MHz  bin %d  " % CARRIER_BIN),
                                "the readout at the carrier")
        self.assertRegex(text, r" UTC  -\d+\.\d s  %.1f dB$" % (10 * math.log10(CARRIER_POWER)))
        status, out, err = s.close(timeout=30)
        self.assertEqual((status, console(out)), (0, ""), err)
        with open(os.path.join(s.folder, "par_view")) as f:
            text = f.read()
        self.assertIn("time_marks = on\n", text)
        self.assertIn("cursor = on\n", text)


class ColourMapTest(MeasureTestCase):
    """M on the Windows viewer: the window shows each new palette (the DIB's
    colour table replaced), and between two maps no pixel changes."""

    def setUp(self):
        no_window_left()

    def snapshot(self, taken):
        self.s.keys("p")

        def written():
            new = {f for f in os.listdir(self.s.folder) if f.endswith(".png")} - taken
            return new.pop() if new else None
        name = wait_until(written, 30, 0.1, "the picture saved", self.s.proc)
        taken.add(name)
        palette, pixels = read_png(os.path.join(self.s.folder, name))
        return numpy.array(palette, numpy.uint32), pixels

    def assert_shown_in(self, shot, palette, pixels):
        from test_snapshot import screen_rgb
        top, bottom = self.g.waterfall_top + 1, self.g.waterfall_bottom
        left, right = self.axis.first_pixel_column, self.axis.last_pixel_column
        shown = screen_rgb(shot, pixels.shape[1], pixels.shape[0])
        self.assertTrue((shown[top:bottom, left:right] == palette[pixels[top:bottom, left:right]]).all())

    def test_m_changes_the_palette_the_window_shows(self):
        s = self.open(53150, x=x_server)
        self.first_line()
        self.run_sim(300)
        taken = set()
        shot = self.s.still()
        s.keys("m")   # viridis
        shot = self.changed_from(shot)
        viridis_palette, viridis = self.snapshot(taken)
        self.assert_shown_in(shot, viridis_palette, viridis)
        s.keys("m")   # inferno: the palette alone
        shot = self.changed_from(shot)
        inferno_palette, inferno = self.snapshot(taken)
        self.assertTrue((inferno == viridis).all())
        self.assertFalse((inferno_palette == viridis_palette).all())
        self.assert_shown_in(shot, inferno_palette, inferno)
        status, out, err = s.close(timeout=30)
        self.assertEqual(status, 0, err)


if __name__ == "__main__":
    unittest.main()
