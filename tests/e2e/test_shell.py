"""The real viewer's start-up, window and ways of ending, under Xvfb."""

import os
import shlex
import signal
import subprocess
import time
import unittest

from harness import (TITLE, Xvfb, dulmo_path, find_window, finish, par_ui_text, scratch_folder,
                     source_folder,
                     screenshot, send_keys, sim_path, start_program, stop_program, wait_until,
                     window_exists, window_geometry, write_par_ui, close_window)

SCRATCH_FILES = ["$%02d" % i for i in range(1, 17)]

SETUP_PROMPT = ("\nSetup file par_ui missing."
                "\nUse W to create a new par_ui file after setup."
                "\n\nPress S for setup routines"
                "\nAny other key to exit."
                "\nThen press enter\n\n=>")

DIALOG = ("\nEnter font scale (1 to 5), then press Enter: "
          "\nPercentage of screen width to use(33 to 98):\n=>"
          "\nNetwork base port (50000 to 65000) =>\n=>"
          "\n[239.255.0.00] New last byte (0 to 15)\n=>"
          "\nPercentage of screen height to use (25 to 92):\n=>"
          "\nMax scratch file size in powers of two(26 to 36):\n=>"
          "\nWaterfall lines limitation (50 and above)):\n=>")


class ShellTest(unittest.TestCase):
    """One X server of 1280 x 1024 for the tests of the normal start."""

    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb(1280, 1024).start()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def start(self, folder, stdin_text=None, args=()):
        proc = start_program(dulmo_path(), folder, self.x.display, args=args, stdin_text=stdin_text)
        self.addCleanup(stop_program, proc, signal.SIGKILL)
        return proc

    def wait_gone(self):
        wait_until(lambda: not window_exists(self.x.display), 10, what="the window to go")

    def test_window_has_the_title_and_the_size_of_the_start_up_arithmetic(self):
        folder = scratch_folder(self)
        write_par_ui(folder, width_percent=90, height_percent=85)
        proc = self.start(folder)
        window = find_window(self.x.display, TITLE, proc=proc)
        # 1280 * 90 % = 1152 (a multiple of 4) + 64; 1024 * 85 % = 870 + 51.2.
        self.assertEqual(window_geometry(self.x.display, window), (0, 0, 1216, 921))
        send_keys(self.x.display, window, "Escape")
        status, out, err = finish(proc)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "")
        self.wait_gone()

    def test_without_par_ui_the_dialog_writes_it_and_the_window_opens(self):
        folder = scratch_folder(self)
        answers = "S\n2\n50\n50000\n0\n40\n30\n500\n"
        proc = self.start(folder, stdin_text=answers)
        window = find_window(self.x.display, TITLE, proc=proc)
        # 1280 * 50 % = 640 + 64; 1024 * 40 % = 409 (truncated) + 51.2.
        self.assertEqual(window_geometry(self.x.display, window), (0, 0, 704, 460))
        with open(os.path.join(folder, "par_ui"), "rb") as f:
            self.assertEqual(f.read().decode("latin-1"),
                             par_ui_text(width_percent=50, height_percent=40))
        send_keys(self.x.display, window, "Escape")
        status, out, err = finish(proc)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, SETUP_PROMPT + DIALOG)

    def test_defaults_in_an_empty_folder_write_the_dialogs_file_and_start(self):
        # What the dialog writes when given the values --defaults uses.
        dialog_folder = scratch_folder(self)
        proc = self.start(dialog_folder, stdin_text="S\n2\n90\n50000\n0\n85\n30\n500\n")
        send_keys(self.x.display, find_window(self.x.display, TITLE, proc=proc), "Escape")
        self.assertEqual(finish(proc)[0], 0)
        self.wait_gone()
        with open(os.path.join(dialog_folder, "par_ui"), "rb") as f:
            dialog_file = f.read()

        folder = scratch_folder(self)
        proc = self.start(folder, args=["--defaults"])
        window = find_window(self.x.display, TITLE, proc=proc)
        # 90 % and 85 % of 1280 x 1024, as for any par_ui of these values.
        self.assertEqual(window_geometry(self.x.display, window), (0, 0, 1216, 921))
        with open(os.path.join(folder, "par_ui"), "rb") as f:
            self.assertEqual(f.read(), dialog_file)
        send_keys(self.x.display, window, "Escape")
        status, out, err = finish(proc)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "\nNo par_ui here: wrote one with the default settings.")
        self.assertEqual(os.listdir(folder), ["par_ui"])
        self.wait_gone()

    def test_defaults_leave_an_existing_par_ui_as_it_is(self):
        # A valid file of other values: the viewer starts with them.
        folder = scratch_folder(self)
        text = write_par_ui(folder, width_percent=50, height_percent=40)
        proc = self.start(folder, args=["--defaults"])
        window = find_window(self.x.display, TITLE, proc=proc)
        self.assertEqual(window_geometry(self.x.display, window), (0, 0, 704, 460))
        send_keys(self.x.display, window, "Escape")
        status, out, err = finish(proc)
        self.assertEqual((status, out), (0, ""), err)
        with open(os.path.join(folder, "par_ui"), "rb") as f:
            self.assertEqual(f.read().decode("latin-1"), text)
        self.wait_gone()

        # An invalid one: the usual prompt, and the file stays byte for byte.
        folder = scratch_folder(self)
        invalid = text.replace("font scale [2]", "font scale [9]") + "\nthe user's own notes\n"
        with open(os.path.join(folder, "par_ui"), "w") as f:
            f.write(invalid)
        proc = self.start(folder, stdin_text="x\n", args=["--defaults"])
        status, out, err = finish(proc)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "\nIllegal paramerer value in setup file par_ui"
                         + SETUP_PROMPT[len("\nSetup file par_ui missing."):])
        with open(os.path.join(folder, "par_ui")) as f:
            self.assertEqual(f.read(), invalid)
        self.assertEqual(os.listdir(folder), ["par_ui"])
        self.assertFalse(window_exists(self.x.display))

    @unittest.skipIf(dulmo_path().endswith(".exe"), "the menu entry is the Linux one")
    def test_the_menu_entry_opens_the_waterfall_on_a_first_start(self):
        with open(os.path.join(source_folder(), "packaging", "dulmo.desktop")) as f:
            exec_line = [line for line in f if line.startswith("Exec=")][0]
        home = scratch_folder(self)
        env = dict(os.environ, HOME=home, DISPLAY=self.x.display,
                   PATH=os.path.dirname(dulmo_path()) + os.pathsep + os.environ["PATH"])
        proc = subprocess.Popen(shlex.split(exec_line[len("Exec="):]), cwd="/", env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(stop_program, proc, signal.SIGKILL)
        window = find_window(self.x.display, TITLE, proc=proc)
        send_keys(self.x.display, window, "Escape")
        status, out, err = finish(proc)
        self.assertEqual(status, 0, err)
        self.assertEqual(os.listdir(home), ["dulmo"])
        with open(os.path.join(home, "dulmo", "par_ui"), "rb") as f:
            self.assertEqual(f.read().decode("latin-1"), par_ui_text())
        self.wait_gone()

    def test_another_answer_than_s_ends_before_any_window(self):
        folder = scratch_folder(self)
        proc = self.start(folder, stdin_text="x\n")
        status, out, err = finish(proc)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, SETUP_PROMPT)
        self.assertFalse(os.path.exists(os.path.join(folder, "par_ui")))
        self.assertFalse(window_exists(self.x.display))

    def test_ctrl_c_and_sigterm_end_like_escape(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                folder = scratch_folder(self)
                write_par_ui(folder)
                proc = self.start(folder)
                find_window(self.x.display, TITLE, proc=proc)
                proc.send_signal(sig)
                status, out, err = finish(proc)
                self.assertEqual(status, 0, err)
                self.assertEqual(out, "")
                self.wait_gone()

    def test_without_a_display_it_says_so_and_ends(self):
        folder = scratch_folder(self)
        write_par_ui(folder)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        proc = start_program(dulmo_path(), folder, None, env=env)
        status, out, err = finish(proc)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "\nFailed to create window")

    def test_closing_the_window_from_its_frame_ends_quietly(self):
        folder = scratch_folder(self)
        write_par_ui(folder)
        proc = self.start(folder)
        window = find_window(self.x.display, TITLE, proc=proc)
        close_window(self.x.display, window)
        status, out, err = finish(proc)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "")


@unittest.skipUnless(os.path.exists(sim_path()), "fft2-sim is not built")
class WorkerCleanUpTest(unittest.TestCase):
    """Once a peer has sent, the worker has scratch files; every way of ending
    waits for the worker, which removes them."""

    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb(1280, 1024).start()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def run_until_files_exist(self):
        folder = scratch_folder(self)
        write_par_ui(folder, max_scrfiles=26, width_percent=50, height_percent=50)
        sim = subprocess.Popen([sim_path(), "--seconds", "60"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stop_program, sim)
        proc = start_program(dulmo_path(), folder, self.x.display)
        self.addCleanup(stop_program, proc, signal.SIGKILL)
        window = find_window(self.x.display, TITLE, proc=proc)
        wait_until(lambda: all(os.path.exists(os.path.join(folder, name))
                               for name in SCRATCH_FILES),
                   15, what="the scratch files", proc=proc)
        # A silent peer leaves the network thread in its 300 ms wait, so the
        # worker's end takes that long: long enough to be cut short if not waited for.
        stop_program(sim)
        time.sleep(0.1)
        return folder, proc, window

    def check_ended_clean(self, folder, proc):
        status, out, err = finish(proc)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "")
        self.assertEqual([name for name in SCRATCH_FILES
                          if os.path.exists(os.path.join(folder, name))], [])

    def test_escape(self):
        folder, proc, window = self.run_until_files_exist()
        send_keys(self.x.display, window, "Escape")
        self.check_ended_clean(folder, proc)

    def test_window_closed_from_its_frame(self):
        folder, proc, window = self.run_until_files_exist()
        close_window(self.x.display, window)
        self.check_ended_clean(folder, proc)

    def test_sigterm(self):
        folder, proc, _ = self.run_until_files_exist()
        proc.send_signal(signal.SIGTERM)
        self.check_ended_clean(folder, proc)


class FatalErrorTest(unittest.TestCase):
    """A small X server: with font scale 1, 98 % and 25 % of 640 x 400 make a
    picture area of 30 rows, which the worker reports as too small."""

    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb(640, 400).start()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def test_message_on_screen_then_a_character_key_ends_with_it_on_the_console(self):
        folder = scratch_folder(self)
        write_par_ui(folder, font_scale=1, width_percent=98, height_percent=25)
        proc = start_program(dulmo_path(), folder, self.x.display)
        self.addCleanup(stop_program, proc, signal.SIGKILL)
        window = find_window(self.x.display, TITLE, proc=proc)
        # Screen 624 x 100, cells of 8 x 10: the message on line 0, the hint on line 2.
        message = "FATAL ERROR:[Screen too small]"

        def message_shown():
            shot = screenshot(self.x.display)
            line0 = shot.lit_columns(0, 0, 624, 10)
            line2 = shot.lit_columns(0, 20, 624, 30)
            return shot if line0 and line2 else None

        shot = wait_until(message_shown, 10, what="the closing screen", proc=proc)
        self.assertLessEqual(max(shot.lit_columns(0, 0, 624, 10)), len(message) * 8 - 1)
        self.assertLessEqual(max(shot.lit_columns(0, 20, 624, 30)), len("Press any key") * 8 - 1)
        self.assertEqual(shot.lit_columns(0, 10, 624, 20), [])
        self.assertEqual(shot.lit_columns(0, 30, 624, 100), [])
        self.assertEqual(shot.region_indices(0, 0, 624, 30), {0, 7})

        send_keys(self.x.display, window, "Left", "F1", "shift")
        time.sleep(0.5)
        self.assertIsNone(proc.poll(), "a key without a character ended the program")
        send_keys(self.x.display, window, "a")
        status, out, err = finish(proc)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "\n" + message)


class KeyTranslationTest(unittest.TestCase):
    """The receiver's wait for a first datagram ends at the first key code:
    keys that must give none leave it waiting."""

    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb(1280, 1024).start()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def test_system_keys_give_nothing_and_the_keypad_gives_digits(self):
        folder = scratch_folder(self)
        write_par_ui(folder, font_scale=2)
        proc = start_program(dulmo_path(), folder, self.x.display)
        self.addCleanup(stop_program, proc, signal.SIGKILL)
        window = find_window(self.x.display, TITLE, proc=proc)
        # "Listening to network for FFT2 input" on text line 1 (rows 14..27).
        listening = lambda: screenshot(self.x.display).lit_columns(0, 14, 400, 28)
        wait_until(listening, 10, what="the receiver's wait", proc=proc)

        # Fresh server: NumLock is off, so the keypad's point is a Delete without
        # the extended bit, which gives no code.
        send_keys(self.x.display, window, "F10", "alt+x", "alt+Left", "KP_Delete", "shift")
        time.sleep(0.8)
        self.assertIsNone(proc.poll())
        self.assertTrue(listening(), "a key that gives no code ended the wait")

        # Keypad 7 without NumLock is the digit 7: the wait ends with a fatal error.
        send_keys(self.x.display, window, "KP_Home")
        wait_until(lambda: not listening(), 10, what="the closing screen")
        # Ctrl+M is a character (Enter), which now ends the program.
        send_keys(self.x.display, window, "ctrl+m")
        status, out, err = finish(proc)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "\nFATAL ERROR:[Wait interrupted from keyboard]")


if __name__ == "__main__":
    unittest.main()
