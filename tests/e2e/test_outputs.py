"""Outputs never destroy what stood at their path: fft2-export and
fft2-record refuse a FIFO or a device as output (status 2) and leave it as
it was, and with --force onto an existing file and a full disk the old file
stays whole. The disks are small tmpfs mounts in mount namespaces of their
own; the FIFOs and devices are made in the tests' own folders."""

import json
import os
import stat
import subprocess
import unittest

from harness import scratch_folder
from keeping import Recorder, export_path, record, record_path, run_sim
from viewer_session import require_private_network

N_LOG2 = 8
OLD = b"the old file, kept whole\n" * 400   # 10 kB


def special_files(folder):
    """A FIFO and a character device (the null device's numbers) in folder,
    by kind; the device only where this user may make one."""
    made = {"fifo": os.path.join(folder, "fifo.out")}
    os.mkfifo(made["fifo"])
    device = os.path.join(folder, "device.out")
    try:
        os.mknod(device, 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        made["device"] = device
    except PermissionError:
        pass
    return made


def still_there(test, path, kind):
    mode = os.lstat(path).st_mode
    test.assertTrue(stat.S_ISFIFO(mode) if kind == "fifo" else stat.S_ISCHR(mode), path)


def on_full_disk(folder, command, keep):
    """command with a tmpfs of 64 kB mounted on folder, holding the file
    keep with OLD in it and filled up to the last byte by a filler file;
    afterwards keep is copied to folder + ".kept" and every name the disk
    held is listed. Returns (CompletedProcess, kept bytes, names)."""
    kept = folder + ".kept"
    os.makedirs(kept, exist_ok=True)
    with open(os.path.join(kept, "source"), "wb") as f:
        f.write(OLD)
    script = ('mount -t tmpfs -o size=64k tmpfs "$0" || exit 99; cp "$0.kept/source" "$0/%s"; '
              'yes filler > "$0/filler" 2>&1; "$@"; rc=$?; '
              'cp "$0/%s" "$0.kept/%s"; ls -a "$0" > "$0.kept/names"; exit $rc'
              % (keep, keep, keep))
    r = subprocess.run(["unshare", "-m", "sh", "-c", script, folder] + command,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    with open(os.path.join(kept, keep), "rb") as f:
        data = f.read()
    with open(os.path.join(kept, "names")) as f:
        names = sorted(n for n in f.read().split() if n not in (".", ".."))
    return r, data, names


class ExportOutputTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_private_network()
        cls.folder = scratch_folder()
        cls.capture = os.path.join(cls.folder, "in.pcap")
        record(cls.addClassCleanup, cls.capture, 8, 43200,
               ["--transforms", 200, "--speed", "max", "--log2n", N_LOG2])

    def test_fifo_and_device_are_refused_and_left_alone(self):
        folder = scratch_folder(self)
        made = special_files(folder)
        for kind, path in made.items():
            for option in ("--hdf5", "--png"):
                for force in ([], ["--force"]):
                    with self.subTest(kind=kind, option=option, force=force):
                        r = subprocess.run([export_path(), self.capture, option, path, "--quiet"] + force,
                                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
                        self.assertEqual(r.returncode, 2, r.stderr)
                        self.assertIn(b"is not a regular file", r.stderr)
                        self.assertEqual(r.stdout, b"")
                        still_there(self, path, kind)
        # Nothing of the runs beside them.
        self.assertEqual(sorted(os.listdir(folder)), sorted(os.path.basename(p) for p in made.values()))

    def test_force_onto_a_file_on_a_full_disk_keeps_it_whole(self):
        for option, name in (("--hdf5", "out.h5"), ("--png", "out.png")):
            with self.subTest(option):
                disk = os.path.join(scratch_folder(self), "disk")
                os.mkdir(disk)
                r, data, names = on_full_disk(disk, [export_path(), self.capture, option,
                                                     os.path.join(disk, name), "--force", "--quiet",
                                                     "--ref", "4.5", "--gain", "10"], name)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(b"No space left on device", r.stderr)
                self.assertEqual(data, OLD)
                self.assertEqual(names, ["filler", name])   # nothing of the run left behind

    def test_force_replaces_a_file_once_the_output_is_whole(self):
        folder = scratch_folder(self)
        out = os.path.join(folder, "out.h5")
        with open(out, "wb") as f:
            f.write(OLD)
        r = subprocess.run([export_path(), self.capture, "--hdf5", out, "--force", "--quiet"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(8), b"\x89HDF\r\n\x1a\n")
        self.assertEqual(os.listdir(folder), ["out.h5"])


class RecordOutputTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_private_network()

    def test_fifo_and_device_are_refused_and_left_alone(self):
        folder = scratch_folder(self)
        made = special_files(folder)
        for kind, path in made.items():
            for force in ([], ["--force"]):
                with self.subTest(kind=kind, force=force):
                    r = subprocess.run([record_path(), "--out", path, "--seconds", "5"] + force,
                                       stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertIn(b"is not a regular file", r.stderr)
                    self.assertEqual(r.stdout, b"")
                    still_there(self, path, kind)
        self.assertEqual(sorted(os.listdir(folder)), sorted(os.path.basename(p) for p in made.values()))

    def test_force_onto_a_file_on_a_full_disk_keeps_it_whole(self):
        disk = os.path.join(scratch_folder(self), "disk")
        os.mkdir(disk)
        command = [record_path(), "--offset", "9", "--base-port", "43210", "--out",
                   os.path.join(disk, "old.pcap"), "--force", "--seconds", "60"]
        kept = disk + ".kept"
        os.makedirs(kept)
        with open(os.path.join(kept, "source"), "wb") as f:
            f.write(OLD)
        script = ('mount -t tmpfs -o size=64k tmpfs "$0" || exit 99; cp "$0.kept/source" "$0/old.pcap"; '
                  'yes filler > "$0/filler" 2>&1; "$@"; rc=$?; cp "$0/old.pcap" "$0.kept/old.pcap"; '
                  'ls -a "$0" > "$0.kept/names"; exit $rc')
        proc = subprocess.Popen(["unshare", "-m", "sh", "-c", script, disk] + command,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        line = b" "
        while line and b" recording " not in line:
            line = proc.stderr.readline()
        self.assertTrue(line, "fft2-record ended before recording")
        run_sim(9, 43210, "--transforms", 400, "--speed", "max", "--log2n", N_LOG2)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 1, err)
        self.assertIn(b"No space left on device", err)
        summary = json.loads(out)
        self.assertEqual((summary["stopped"], summary["files"], summary["datagrams"]), ("error", 0, 0))
        with open(os.path.join(kept, "old.pcap"), "rb") as f:
            self.assertEqual(f.read(), OLD)
        with open(os.path.join(kept, "names")) as f:
            self.assertEqual(sorted(n for n in f.read().split() if n not in (".", "..")),
                             ["filler", "old.pcap"])

    def test_a_signal_names_the_part_it_ends(self):
        # While it records the capture has a temporary name beside its own;
        # a signal closes it and gives it its name.
        folder = scratch_folder(self)
        out = os.path.join(folder, "night.pcap")
        rec = Recorder(self.addCleanup, out, 9, 43220)
        run_sim(9, 43220, "--transforms", 50, "--speed", "max", "--log2n", N_LOG2)
        names = os.listdir(folder)
        self.assertEqual(len(names), 1)
        self.assertTrue(names[0].startswith("night.pcap.") and names[0].endswith(".tmp"), names)
        status, summary, err = rec.stop()
        self.assertEqual((status, summary["stopped"], summary["files"]), (0, "signal", 1), err)
        self.assertEqual(os.listdir(folder), ["night.pcap"])
        self.assertGreater(summary["datagrams"], 0)


if __name__ == "__main__":
    unittest.main()
