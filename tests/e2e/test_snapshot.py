"""The P key: the viewer saves its whole picture as a palette PNG whose
pixels are those the window shows, under Xvfb with real multicast."""

import os
import re
import stat
import time
import unittest

import numpy

from harness import wait_until
from keeping import png_texts, read_png
from viewer_session import ViewerSession, first_colour_ref, require_private_network

NAME = re.compile(r"^dulmo-\d{8}-\d{6}Z(-\d+)?\.png$")


def screen_rgb(shot, width, height):
    """The top-left width x height pixels of a screenshot as an (h, w, 3) array."""
    size = shot._bytes
    raw = numpy.frombuffer(shot._pixels, numpy.uint8, count=shot._stride * shot.height)
    raw = raw.reshape(shot.height, shot._stride)[:height, :width * size]
    raw = raw.reshape(height, width, size).astype(numpy.uint32)
    order = range(size) if shot._order == "little" else range(size - 1, -1, -1)
    value = sum(raw[:, :, i] << (8 * k) for k, i in enumerate(order))
    channels = []
    for mask, shift, top in shot._masks:
        level = (value & mask) >> shift
        channels.append(level if top == 255 else level * 255 // top)
    return numpy.stack(channels, axis=-1)


class SnapshotTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_private_network()

    def saved_pictures(self, folder):
        return sorted(f for f in os.listdir(folder) if f.startswith("dulmo-") and f.endswith(".png"))

    def test_p_saves_the_picture_the_window_shows(self):
        with ViewerSession(self, base_port=52600, offset=9,
                           sim_args=["--transforms", "400", "--speed", "20"]) as s:
            s.wait_sim_end()
            # The last transforms drawn: the picture no longer changes.
            previous = [None]

            def steady():
                shot = s.shot()
                same = previous[0] is not None and numpy.array_equal(
                    screen_rgb(shot, shot.width, shot.height), previous[0])
                previous[0] = screen_rgb(shot, shot.width, shot.height)
                return shot if same and s.frame_shown(shot) else None
            shot = wait_until(steady, 30, 0.3, "a steady picture")
            s.keys("p")

            def written():
                names = self.saved_pictures(s.folder)
                if len(names) != 1:
                    return None
                try:
                    return names[0], read_png(os.path.join(s.folder, names[0]))
                except Exception:
                    return None   # still being written
            name, (palette, pixels) = wait_until(written, 20, 0.1, "the saved picture")
            self.assertRegex(name, NAME)
            # The window shows the frame buffer unscaled at its top left.
            width, height = s.geometry.screen_width, s.geometry.screen_height
            self.assertEqual(pixels.shape, (height, width))
            shown = screen_rgb(s.shot(), width, height)
            png_rgb = numpy.array(palette, numpy.uint32)[pixels]
            differing = numpy.argwhere(numpy.any(png_rgb != shown, axis=-1))
            self.assertEqual(len(differing), 0, "first differing pixels (y, x): %s"
                             % differing[:5].tolist())
            # Scale, waterfall and boxes are all in it.
            self.assertGreater(len(numpy.unique(pixels)), 5)
            # Its text chunks say what it shows: the simulator's stream
            # (N = 1024 at 48 kHz) in the viewer's first settings.
            texts, kinds = png_texts(os.path.join(s.folder, name))
            newest = texts.pop("Newest line")
            taken = texts.pop("Creation Time")
            pixel = texts.pop("Pixel width")
            self.assertAlmostEqual(float(pixel.split()[0]), float(s.read_box(1, shot)[3:-2]), 4)
            self.assertEqual(texts, {
                "Software": "dulmo 01.01", "Centre frequency": "14.070000 MHz",
                "Bin width": "46.875 Hz", "Display centre": "14.070000 MHz", "Mode": "POWER",
                "Average": "2 transforms, %.6g s" % numpy.float32(2 * 0.5 * 1024 / 48000),
                "Colour reference": "%.6g decades" % numpy.float32(first_colour_ref()),
                "Colour gain": "20 levels per decade", "Time direction": "newest line at the top"})
            self.assertRegex(newest, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{9}Z$")
            self.assertLessEqual(newest, taken)
            self.assertLess(kinds.index("tEXt"), kinds.index("IDAT"))
            status, out, err = s.close()
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "Picture saved as %s\n" % name)


    def test_p_leaves_what_stands_at_its_names_alone(self):
        """A FIFO at each name P could take in the next seconds: none is
        opened or replaced, and the picture takes the next free number."""
        with ViewerSession(self, base_port=52610, offset=9,
                           sim_args=["--transforms", "200", "--speed", "20"]) as s:
            s.wait_sim_end()
            now = time.time()
            fifos = [os.path.join(s.folder, time.strftime("dulmo-%Y%m%d-%H%M%SZ.png",
                                                          time.gmtime(now + k)))
                     for k in range(-1, 30)]
            for f in fifos:
                os.mkfifo(f)
            s.keys("p")

            def written():
                names = [f for f in self.saved_pictures(s.folder)
                         if stat.S_ISREG(os.lstat(os.path.join(s.folder, f)).st_mode)]
                return names[0] if len(names) == 1 else None
            name = wait_until(written, 20, 0.1, "the saved picture")
            self.assertRegex(name, r"^dulmo-\d{8}-\d{6}Z-2\.png$")
            for f in fifos:
                self.assertTrue(stat.S_ISFIFO(os.lstat(f).st_mode), f)
            status, out, err = s.close()
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "Picture saved as %s\n" % name)


if __name__ == "__main__":
    unittest.main()
