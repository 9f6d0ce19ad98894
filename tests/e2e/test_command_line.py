"""dulmo --help, --version and a bad argument, as the real program answers
them: on the console at once, in a folder with a valid par_ui and a display
at hand, without opening a window, asking anything or writing a file.
--defaults, which starts the viewer, is test_shell's."""

import os
import subprocess
import unittest

from harness import Xvfb, dulmo_path, scratch_folder, window_exists, write_par_ui

# A valid par_ui whose trailer is not the one dulmo writes: any start of the
# viewer would rewrite it.
PAR_UI_TAIL = "\nnot the trailer dulmo writes\n"


class CommandLineTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(dulmo_path()):
            raise unittest.SkipTest("%s is not built" % dulmo_path())
        cls.x = Xvfb(640, 480).start()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def run_dulmo(self, *args):
        """Runs dulmo with args, stdin an open pipe that never delivers;
        returns (status, stdout, stderr) after checking that nothing changed."""
        folder = scratch_folder(self)
        text = write_par_ui(folder).split("\nChange only")[0] + PAR_UI_TAIL
        with open(os.path.join(folder, "par_ui"), "w") as f:
            f.write(text)
        proc = subprocess.Popen([dulmo_path()] + list(args), cwd=folder,
                                env=self.x.env(), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # The viewer itself would open its window and wait for a peer.
            out, err = proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            self.fail("dulmo %s did not end at once" % " ".join(args))
        self.assertEqual(os.listdir(folder), ["par_ui"])
        with open(os.path.join(folder, "par_ui")) as f:
            self.assertEqual(f.read(), text)
        self.assertFalse(window_exists(self.x.display))
        return proc.returncode, out.decode("latin-1"), err.decode("latin-1")

    def test_version(self):
        status, out, err = self.run_dulmo("--version")
        self.assertEqual((status, err), (0, ""))
        self.assertRegex(out, r"^dulmo \d\d\.\d\d\n$")

    def test_help(self):
        for option in ("--help", "-h"):
            with self.subTest(option=option):
                status, out, err = self.run_dulmo(option)
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(
                    out.startswith("Usage: dulmo [--defaults | --help | --version]\n"), out)
                for text in ("par_ui", "Base port          50000..65000", "Escape", "$01 .. $16",
                             "\n  P                save the picture", "\n      --defaults   "):
                    self.assertIn(text, out)

    def test_bad_arguments(self):
        for args, message in ((["--bogus"], "unknown option '--bogus'"),
                              (["here"], "unexpected argument 'here'"),
                              (["--version", "-v"], "unknown option '-v'"),
                              # --defaults takes nothing after it either.
                              (["--defaults", "now"], "unexpected argument 'now'")):
            with self.subTest(args=args):
                status, out, err = self.run_dulmo(*args)
                self.assertEqual((status, out), (2, ""))
                self.assertEqual(err, "dulmo: %s\nTry 'dulmo --help'.\n" % message)


if __name__ == "__main__":
    unittest.main()
