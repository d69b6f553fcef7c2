"""The real chain: the emulator behind ser2net, run in the foreground on the
shipped examples/ser2net/qm-board-tools.yaml, and the tools through tcp://,
rfc2217:// and a socat pseudo-terminal; the exporter stopped and started
under a blink; a second client on a max-connections: 1 port."""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "ctl"))
from ctl_runner import reap, run, start  # noqa: E402

from qmboard import Emulator  # noqa: E402
from qmtest.exporter import Ser2net, missing_tools  # noqa: E402

MISSING = missing_tools()


def switches(out):
    """(switches sent, switches not confirmed) of a blink's JSON summary: the
    QM5810's read-backs, the QM5610's library results."""
    outputs = json.loads(out.splitlines()[-1])["outputs"]
    sent = sum(o["commanded"] for o in outputs)
    lost = sum(o["commanded"] - o["confirmed"] if "confirmed" in o else o["failed"] for o in outputs)
    return sent, lost


@unittest.skipIf(MISSING, MISSING or "")
class Chain(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.qm5810 = Emulator("qm5810")
        cls.qm5610 = Emulator("qm5610")
        cls.s2n = Ser2net({"qm5810": cls.qm5810.device, "qm5610": cls.qm5610.device})

    @classmethod
    def tearDownClass(cls):
        cls.s2n.close()
        cls.qm5810.remove()
        cls.qm5610.remove()

    def test_the_tools_through_raw_and_rfc2217_ports(self):
        for protocol in ("raw", "rfc2217"):
            with self.subTest(protocol=protocol):
                device = self.s2n.url("qm5810", protocol)
                info = run("qm5810ctl", "-d", device, "info")
                self.assertEqual(info.returncode, 0, info.stderr)
                self.assertIn("QM5810 FW", info.stdout)
                self.assertEqual(run("qm5810ctl", "-d", device, "set", "vcc24-2=hi").returncode, 0)
                self.assertEqual(self.qm5810.levels()["vcc24"], "01")
                self.assertEqual(run("qm5810ctl", "-d", device, "set", "vcc24-2=lo").returncode, 0)
                sensor = run("qm5610ctl", "-d", self.s2n.url("qm5610", protocol), "sensor")
                self.assertEqual(sensor.returncode, 0, sensor.stderr)

    def test_every_switch_confirmed_with_sequences_past_0xff(self):
        # 300 switches of the QM5610 take its sequence numbers through 0xFF,
        # which an RFC 2217 port must carry doubled.
        for protocol in ("raw", "rfc2217"):
            with self.subTest(protocol=protocol):
                # Room for ser2net's scheduling on a loaded machine, as a network would need.
                result = run("qm5610ctl", "-d", self.s2n.url("qm5610", protocol) + "?answer_ms=100", "--json",
                             "blink", "usb1",
                             "--period", "30", "--cycles", "150")
                self.assertEqual(result.returncode, 0, result.stderr)
                sent, lost = switches(result.stdout)
                # A loaded machine may skip a late period; the sequence still wraps.
                self.assertGreater(sent, 256)
                self.assertEqual(lost, 0)

    def test_through_a_socat_pseudo_terminal(self):
        with tempfile.TemporaryDirectory(prefix="qsoc", dir="/tmp") as folder:
            link = os.path.join(folder, "tty")
            port = self.s2n.ports["qm5810_raw"]
            socat = subprocess.Popen(["socat", f"pty,link={link},rawer", f"tcp:127.0.0.1:{port},nodelay"],
                                     stderr=subprocess.PIPE, text=True)
            try:
                deadline = time.monotonic() + 5
                while not os.path.exists(link) and time.monotonic() < deadline:
                    time.sleep(0.02)
                info = run("qm5810ctl", "-d", link, "info")
                self.assertEqual(info.returncode, 0, info.stderr)
                self.assertEqual(run("qm5810ctl", "-d", link, "set", "usb5=hi").returncode, 0)
                self.assertEqual(self.qm5810.levels()["usb"][5], "1")
                self.assertEqual(run("qm5810ctl", "-d", link, "set", "usb5=lo").returncode, 0)
            finally:
                socat.terminate()
                socat.communicate(timeout=5)

    def test_a_second_client_is_refused_and_the_first_unharmed(self):
        for protocol in ("raw", "rfc2217"):
            with self.subTest(protocol=protocol):
                device = self.s2n.url("qm5810", protocol)
                first = start("qm5810ctl", "-d", device, "--json", "blink", "usb6", "--period", "100",
                              "--duration", "2")
                try:
                    time.sleep(0.6)
                    second = run("qm5810ctl", "-d", device, "get", "usb6")
                    other_port = run("qm5810ctl", "-d", self.s2n.url("qm5810", {"raw": "rfc2217"}.get(protocol, "raw")),
                                     "get", "usb6")
                    out, err = first.communicate(timeout=20)
                finally:
                    reap(first)
                self.assertEqual(second.returncode, 3, second.stderr)
                self.assertIn("in use by another client", second.stderr)
                # The board's other port opens the same device, which ser2net holds for the first client.
                self.assertEqual(other_port.returncode, 3, other_port.stderr)
                self.assertIn("in use by another client", other_port.stderr)
                self.assertEqual(first.returncode, 0, err)
                commanded, failed = switches(out)
                self.assertGreater(commanded, 10)
                self.assertEqual(failed, 0)

    def test_the_exporter_stopped_and_started_under_a_blink(self):
        device = self.s2n.url("qm5810", "raw")
        blink = start("qm5810ctl", "-d", device, "blink", "usb7", "--period", "100", "--duration", "5")
        try:
            time.sleep(1.0)
            self.s2n.stop()
            time.sleep(1.0)
            self.s2n.start()
            out, err = blink.communicate(timeout=30)
        finally:
            reap(blink)
            if self.s2n.proc is None:
                self.s2n.start()
        self.assertIn(f"{device}: connection lost", err)
        self.assertRegex(err, rf"{device} is back after [0-9.]+ s; carrying on")


if __name__ == "__main__":
    unittest.main()
