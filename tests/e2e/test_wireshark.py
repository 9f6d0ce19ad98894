"""The Wireshark dissector (packaging/wireshark/dulmo-fft2.lua) run by tshark
over recordings that fft2-record made of fft2-sim: every header field as the
simulator sent it, the gaps, repeats and late datagrams flagged, the port
taken from its preference, and the recorder's IP headers true to what
arrived."""

import os
import shutil
import struct
import subprocess
import unittest

from harness import scratch_folder, source_folder
from keeping import Capture, record
from viewer_session import require_private_network

DISSECTOR = os.path.join(source_folder(), "packaging", "wireshark", "dulmo-fft2.lua")
FIELDS = ["frame.number", "ip.src", "ip.dst", "ip.ttl", "ip.checksum.status", "udp.srcport",
          "udp.dstport", "udp.checksum.status", "fft2.block", "fft2.transform_offset",
          "fft2.centre_mhz", "fft2.sample_rate", "fft2.window_parameter", "fft2.channel_code",
          "fft2.channels", "fft2.sample_type", "fft2.log2n", "fft2.bins", "fft2.values",
          "fft2.missing", "fft2.repeat_of", "fft2.behind", "_ws.expert.message", "_ws.col.Info"]


def tshark(capture, *options, script=DISSECTOR, env=None):
    """tshark's fields (FIELDS) of each packet, one dict per packet. It warns
    on stderr when run as root; only its status counts."""
    command = ["tshark", "-n", "-r", capture, "-o", "ip.check_checksum:TRUE",
               "-o", "udp.check_checksum:TRUE", "-T", "fields", "-E", "separator=\t",
               "-E", "occurrence=a", "-E", "aggregator=|"]
    if script:
        command += ["-X", "lua_script:" + script]
    for field in FIELDS:
        command += ["-e", field]
    r = subprocess.run(command + list(options), capture_output=True, text=True, timeout=60,
                       env=env)
    if r.returncode != 0:
        raise AssertionError("tshark failed (%d): %s" % (r.returncode, r.stderr))
    return [dict(zip(FIELDS, line.split("\t"))) for line in r.stdout.splitlines()]


class DissectorTest(unittest.TestCase):
    """Two recordings: two channels of int16 on dulmo's default port 50005,
    with faults and a multicast TTL of 2; one channel of floats on port
    43205, sent with the simulator's TTL 0."""

    @classmethod
    def setUpClass(cls):
        require_private_network()
        if not shutil.which("tshark"):
            raise unittest.SkipTest("tshark is not installed (scripts/install-deps)")
        cls.folder = scratch_folder()
        cls.faulty = os.path.join(cls.folder, "faulty.pcap")
        cls.plain = os.path.join(cls.folder, "plain.pcap")
        # Datagram 20 lost, 30 sent twice, 40 after 41, 50 cut to 100 bytes,
        # 60 with an offset outside the transform; a new centre from
        # transform 45 on.
        record(cls.addClassCleanup, cls.faulty, 9, 50000,
               ["--transforms", 80, "--log2n", 8, "--channels", 2, "--int16", "--speed", "max",
                "--ttl", 2, "--centre", 7.0125, "--rate", 96000, "--window", 3,
                "--loss", "@20", "--duplicate", "@30", "--reorder", "@40",
                "--short", "@50", "--short-bytes", 100, "--hostile", "@60",
                "--retune", "7.1@0.05"])
        record(cls.addClassCleanup, cls.plain, 4, 43200,
               ["--transforms", 20, "--log2n", 9, "--speed", "max"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def assert_headers_as_sent(self, capture, packets, expected):
        """Each packet's fields against the header bytes the recording holds."""
        udp = Capture.read(capture).udp()
        self.assertEqual(len(packets), len(udp))
        for p, (_, source, destination, port, payload) in zip(packets, udp):
            with self.subTest(frame=p["frame.number"]):
                centre, _, param, offset, block, byte = struct.unpack_from("<dIfiHb", payload)
                self.assertEqual((p["ip.src"], p["ip.dst"], p["udp.dstport"]),
                                 (".".join(map(str, source)), ".".join(map(str, destination)),
                                  str(port)))
                self.assertEqual((int(p["fft2.block"]), int(p["fft2.transform_offset"])),
                                 (block, offset))
                self.assertAlmostEqual(float(p["fft2.centre_mhz"]), centre, places=9)
                if block % 2 == 0:
                    self.assertEqual((float(p["fft2.sample_rate"]), int(p["fft2.channel_code"])),
                                     (param, byte))
                    self.assertEqual((p["fft2.channels"], p["fft2.sample_type"]),
                                     (str(abs(byte)), "float32" if byte < 0 else "int16"))
                    self.assertEqual((p["fft2.window_parameter"], p["fft2.log2n"]), ("", ""))
                else:
                    self.assertEqual((float(p["fft2.window_parameter"]), int(p["fft2.log2n"])),
                                     (param, byte))
                    self.assertEqual(p["fft2.bins"], str(1 << byte))
                    self.assertEqual((p["fft2.sample_rate"], p["fft2.channels"]), ("", ""))
                for field, value in expected.items():
                    self.assertEqual(p[field], value, field)

    def test_fields_and_sequence_faults_of_the_default_port(self):
        packets = tshark(self.faulty)
        self.assertEqual(packets[0]["_ws.col.Info"],
                         "Block 0, offset 0, 7.012500 MHz, 96000 Hz, 2 channels int16")
        self.assertEqual(packets[1]["_ws.col.Info"],
                         "Block 1, offset 696, 7.012500 MHz, window 3, N 256")
        # The recorder keeps the TTL the datagrams arrived with; both
        # checksums hold.
        self.assert_headers_as_sent(self.faulty, packets, {
            "ip.ttl": "2", "ip.checksum.status": "1", "udp.checksum.status": "1"})
        self.assertEqual({p["fft2.values"] for p in packets if p["fft2.block"] != "50"}, {"696"})

        # Only the faults are flagged, each as what it is.
        flagged = [(p["fft2.block"], p["fft2.missing"], p["fft2.repeat_of"], p["fft2.behind"],
                    p["_ws.expert.message"]) for p in packets if p["_ws.expert.message"]]
        frame_of = {p["fft2.block"]: p["frame.number"] for p in packets}
        first_30 = next(p["frame.number"] for p in packets if p["fft2.block"] == "30")
        retuned = next(p["fft2.block"] for p in packets if p["fft2.centre_mhz"] != "7.0125")
        self.assertGreater(int(retuned), 60)
        self.assertEqual(flagged, [
            ("21", "1", "", "", "1 datagram missing: expected block 20, got 21"),
            ("30", "", first_30, "", "Block 30 again, as in frame %s" % first_30),
            ("41", "1", "", "", "1 datagram missing: expected block 40, got 41"),
            ("40", "", "", "1", "Block 40 after block 41"),
            ("50", "", "", "", "Datagram of 100 bytes, not 1416"),
            ("60", "", "", "", "Transform offset %s outside the transform (0..1023)"
             % next(p["fft2.transform_offset"] for p in packets if p["fft2.block"] == "60")),
            (retuned, "", "", "", "Centre frequency 7.100000 MHz, was 7.012500 MHz"),
        ])
        self.assertNotEqual(frame_of["30"], first_30)
        # Two passes, frames visited again: the same findings.
        self.assertEqual(tshark(self.faulty, "-2"), packets)

    def test_port_preference_and_the_simulators_ttl(self):
        default = tshark(self.plain)
        self.assertTrue(default and all(p["fft2.block"] == "" for p in default))
        packets = tshark(self.plain, "-o", "fft2.port:43205")
        self.assertEqual(packets[0]["_ws.col.Info"],
                         "Block 0, offset 0, 14.070000 MHz, 48000 Hz, 1 channel float32")
        self.assert_headers_as_sent(self.plain, packets, {
            "ip.ttl": "0", "ip.checksum.status": "1", "udp.checksum.status": "1",
            "udp.dstport": "43205", "fft2.missing": "", "fft2.values": "348",
            "_ws.expert.message": ""})
        # The default port is given up for the chosen one.
        moved = tshark(self.faulty, "-o", "fft2.port:43205")
        self.assertTrue(moved and all(p["fft2.block"] == "" for p in moved))

    def test_linked_into_the_personal_plugin_folder(self):
        # As the README says for a local install: a link in
        # ~/.local/lib/wireshark/plugins, loaded without -X.
        home = os.path.join(self.folder, "home")
        plugins = os.path.join(home, ".local", "lib", "wireshark", "plugins")
        os.makedirs(plugins)
        os.symlink(DISSECTOR, os.path.join(plugins, "dulmo-fft2.lua"))
        packets = tshark(self.faulty, script=None, env=dict(os.environ, HOME=home))
        self.assertEqual([p["fft2.block"] for p in packets[:3]], ["0", "1", "2"])


if __name__ == "__main__":
    unittest.main()
