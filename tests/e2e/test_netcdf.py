"""fft2-export's HDF5 files as analysis tools take them as they stand: xarray
opens one through h5netcdf with its time and frequency coordinates, plots
it, and joins the files of a rotated recording along time with Dask."""

import os
import re
import shutil
import unittest

import dask.array
import h5py
import matplotlib
import numpy

matplotlib.use("Agg")
import matplotlib.pyplot as pyplot  # noqa: E402 (after the backend is chosen)
import xarray  # noqa: E402

from harness import scratch_folder  # noqa: E402
from keeping import record, run_export  # noqa: E402
from viewer_session import require_private_network  # noqa: E402

N_LOG2 = 8
N = 1 << N_LOG2
CARRIER_BINS = 15                  # 15 bins of 48000 / 256 Hz above the centre
CARRIER_HZ = CARRIER_BINS * 48000 / N
CENTRE_MHZ = 14.07


class XarrayTest(unittest.TestCase):
    """One recording in rotated files, each exported alone with rows of two
    transforms in mode C LEFT, where the left-circular carrier shows."""

    @classmethod
    def setUpClass(cls):
        require_private_network()
        cls.folder = scratch_folder()
        summary, _ = record(cls.addClassCleanup, os.path.join(cls.folder, "night.pcap"), 6, 43100,
                            ["--transforms", 600, "--log2n", N_LOG2, "--channels", 2,
                             "--speed", 4, "--carrier", "%g:1e9:left" % CARRIER_HZ],
                            ["--rotate-mb", 0.5])
        cls.parts = sorted(os.path.join(cls.folder, f) for f in os.listdir(cls.folder)
                           if f.startswith("night-"))
        assert len(cls.parts) == summary["files"] >= 3, summary
        cls.files = []
        for part in cls.parts:
            out = part[:-len(".pcap")] + ".h5"
            status, _, err = run_export(part, "--hdf5", out, "--average", 2, "--mode", "C LEFT",
                                        "--quiet")
            assert status == 0, err
            cls.files.append(out)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def test_one_file_opens_with_its_coordinates_units_and_plot(self):
        with h5py.File(self.files[0], "r") as f:
            power, seconds = f["power"][:], f["time"][:]
            frequency, lost = f["frequency"][:], f["lost"][:]
            # Time and frequency are the dimension scales of power.
            self.assertTrue(all(h5py.h5ds.is_scale(f[name].id) for name in ("time", "frequency")))
            self.assertEqual([[s.name for s in f["power"].dims[i].values()] for i in (0, 1)],
                             [["/time"], ["/frequency"]])
            for name in ("centre_frequency", "lost"):
                self.assertEqual([s.name for s in f[name].dims[0].values()], ["/time"])
            # Every text attribute that netCDF reads is a scalar string.
            for where in (f, f["power"], f["time"], f["frequency"], f["centre_frequency"],
                          f["lost"]):
                for name in where.attrs:
                    kind = where.attrs.get_id(name).get_type()
                    if isinstance(kind, h5py.h5t.TypeStringID) and name != "source":
                        self.assertEqual(where.attrs.get_id(name).shape, (), (where.name, name))

        with xarray.open_dataset(self.files[0], engine="h5netcdf") as ds:
            self.assertEqual(ds.power.dims, ("time", "frequency"))
            self.assertEqual((ds.centre_frequency.dims, ds.lost.dims), (("time",), ("time",)))
            self.assertEqual(ds.time.dtype, numpy.dtype("datetime64[ns]"))
            # The decoded times are the UTC seconds, to well within a microsecond.
            ns = ds.time.values.astype("int64")
            self.assertLess(numpy.max(numpy.abs(ns - seconds * 1e9)), 1000)
            self.assertTrue(numpy.array_equal(ds.frequency.values, frequency))
            self.assertTrue(numpy.array_equal(ds.power.values, power))
            self.assertTrue(numpy.array_equal(ds.lost.values, lost))

            self.assertEqual(ds.time.encoding["units"], "seconds since 1970-01-01T00:00:00Z")
            self.assertEqual((ds.frequency.attrs["units"], ds.centre_frequency.attrs["units"],
                              ds.power.attrs["units"], ds.lost.attrs["units"]),
                             ("Hz", "MHz", "1", "1"))
            self.assertIn("sum of 2 transforms, C LEFT", ds.power.attrs["long_name"])
            self.assertIn("arbitrary units", ds.power.attrs["long_name"])
            a = ds.attrs
            self.assertEqual((a["Conventions"], a["sample_rate"], a["fft_size"], a["channels"],
                              a["mode"], a["average"], a["format_version"]),
                             ("CF-1.10", 48000, N, 2, "C LEFT", 2, 1))
            self.assertIn(os.path.basename(self.parts[0]), a["title"])
            self.assertRegex(a["history"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+Z fft2-export "
                             r"\d\d\.\d\d: \S*fft2-export %s --hdf5 \S+ --average 2 "
                             r"--mode 'C LEFT' --quiet$" % re.escape(self.parts[0]))

            figure = pyplot.figure()
            mesh = ds.power.plot()
            out = os.path.join(self.folder, "power.png")
            figure.savefig(out)
            pyplot.close(figure)
            self.assertEqual(mesh.axes.get_xlabel(), "frequency of the bin [Hz]")
            self.assertIn("time", mesh.axes.get_ylabel())
        with open(out, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_files_of_a_rotated_recording_join_along_time(self):
        powers, times = [], []
        for name in self.files:
            with h5py.File(name, "r") as f:
                powers.append(f["power"][:])
                times.append(f["time"][:])
        for combine in ({"combine": "by_coords"}, {"combine": "nested", "concat_dim": "time"}):
            with self.subTest(**combine), xarray.open_mfdataset(
                    self.files, engine="h5netcdf", **combine) as season:
                self.assertIsInstance(season.power.data, dask.array.Array)
                self.assertEqual(season.power.dims, ("time", "frequency"))
                self.assertEqual(season.sizes["time"], sum(len(t) for t in times))
                ns = season.time.values.astype("int64")
                self.assertTrue(numpy.all(numpy.diff(ns) >= 0))
                self.assertLess(numpy.max(numpy.abs(ns - numpy.concatenate(times) * 1e9)), 1000)
                self.assertTrue(numpy.array_equal(season.power.values, numpy.concatenate(powers)))
                # Dask computes the season's mean spectrum; its peak is the
                # carrier, at the carrier's frequency.
                mean = season.power.mean("time").compute()
                peak = int(mean.argmax("frequency"))
                self.assertEqual(peak, N // 2 + CARRIER_BINS)
                self.assertAlmostEqual(float(mean.frequency[peak]), CENTRE_MHZ * 1e6 + CARRIER_HZ,
                                       places=3)


if __name__ == "__main__":
    unittest.main()
