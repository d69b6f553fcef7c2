"""The tools on network devices: each bad address a clear error in bounded
time, never opened as a path; a board served by the emulator's --listen
switched and read as on a pty; a lost connection taken back; a second client
refused without harm to the first."""

import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "ctl"))
from ctl_runner import run, start, reap  # noqa: E402

from qmboard import Emulator  # noqa: E402
from qmtest.exporter import FakeExporter, free_port  # noqa: E402

# No bad address may hold a tool longer than this (the first open's connect
# deadline is 3 s; an in-use refusal is asked again for half a second).
BOUND = 6.0


def unshared_network():
    """A command prefix giving a network namespace with no route out, or None."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return None
    if subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode != 0:
        return None
    return ["unshare", "-n"]


class BadAddresses(unittest.TestCase):
    def check(self, device, says, *, program="qm5810ctl", wrapper=()):
        began = time.monotonic()
        command = ["get", "usb1"] if program == "qm5810ctl" else ["sensor"]
        result = run(program, "-d", device, *command, wrapper=wrapper)
        took = time.monotonic() - began
        self.assertEqual(result.returncode, 3, f"{device}: {result.stderr}")
        self.assertIn(says, result.stderr, device)
        # A network name is never taken for a path.
        for path_words in ("no such device", "not a serial device", "is busy"):
            self.assertNotIn(path_words, result.stderr, device)
        self.assertLess(took, BOUND, device)

    def test_each_malformed_name_is_refused_before_anything_is_opened(self):
        cases = [
            ("ftp://127.0.0.1:2001", "unknown scheme 'ftp'"),
            ("serial:///dev/ttyS0", "unknown scheme 'serial'"),
            ("tcp://127.0.0.1", "no port"),
            ("tcp://127.0.0.1:0", "out of range"),
            ("rfc2217://127.0.0.1:65536", "out of range"),
            ("tcp://:2001", "no host"),
            ("socket://127.0.0.1:ser2net", "is not a number"),
            ("tcp://127.0.0.1:2001?answer_ms=soon", "answer_ms takes"),
        ]
        for device, says in cases:
            with self.subTest(device=device):
                self.check(device, says)
        self.check("rfc2217://127.0.0.1", "no port", program="qm5610ctl")

    def test_a_host_that_does_not_resolve(self):
        # In a network namespace of its own, so that the look-up cannot leave the machine.
        wrapper = unshared_network()
        if wrapper is None:
            self.skipTest("no private network namespace here (needs root and unshare)")
        for device in ("tcp://no-such-host.invalid:2001", "rfc2217://no-such-host.invalid:2001"):
            with self.subTest(device=device):
                self.check(device, "no-such-host.invalid", wrapper=wrapper)

    def test_a_refused_port(self):
        port = free_port()
        for scheme in ("tcp", "socket", "rfc2217"):
            with self.subTest(scheme=scheme):
                self.check(f"{scheme}://127.0.0.1:{port}", "connection refused")

    def test_exporters_that_misbehave(self):
        cases = [
            ("silent", "no answer from the board through"),
            ("in_use", "in use by another client"),
            ("close_mid", "connection lost (closed by the exporter)"),
            ("garbage", "telnet negotiation is garbled"),
            ("refuse_rate", "did not take the line settings (9600 baud, raw 8N1)"),
        ]
        for mode, says in cases:
            with self.subTest(mode=mode), FakeExporter(mode) as fake:
                self.check(fake.url, says)
                self.assertGreater(fake.clients, 0, "the tool reached the exporter")


class ListeningEmulator(unittest.TestCase):
    def test_the_tools_switch_and_read_as_on_a_pty(self):
        with Emulator("qm5810", listen="0") as emu:
            info = run("qm5810ctl", "-d", emu.device, "info")
            self.assertEqual(info.returncode, 0, info.stderr)
            self.assertIn(f"device    {emu.device}", info.stdout)
            for device in (emu.device, emu.device.replace("tcp://", "socket://") + "?answer_ms=40"):
                with self.subTest(device=device):
                    self.assertEqual(run("qm5810ctl", "-d", device, "set", "usb3=hi", "vcc12-2=hi").returncode, 0)
                    self.assertEqual(emu.levels()["usb"][3], "1")
                    got = run("qm5810ctl", "-d", device, "get", "usb3", "vcc12-2")
                    self.assertEqual(got.stdout.split(), ["usb3", "hi", "vcc12-2", "hi"])
                    self.assertEqual(run("qm5810ctl", "-d", device, "set", "all=lo").returncode, 0)
            blink = run("qm5810ctl", "-d", emu.device, "--json", "blink", "usb3", "--period", "100", "--cycles", "6")
            self.assertEqual(blink.returncode, 0, blink.stderr)
            outputs = json.loads(blink.stdout.splitlines()[-1])["outputs"]
            # A loaded machine may skip a late period: every switch sent is confirmed.
            self.assertEqual([o["confirmed"] for o in outputs], [o["commanded"] for o in outputs])
            self.assertGreaterEqual(outputs[0]["commanded"], 10)
        with Emulator("qm5610", listen="127.0.0.1:0") as emu:
            info = run("qm5610ctl", "-d", emu.device, "info")
            self.assertEqual(info.returncode, 0, info.stderr)

    def test_a_lost_connection_is_said_and_taken_back(self):
        with Emulator("qm5810", listen="0") as emu:
            emu_started = time.monotonic() - (emu.requests()[-1].time if emu.requests() else 0.0)
            blink = start("qm5810ctl", "-d", emu.device, "blink", "usb2", "--period", "100", "--duration", "4")
            try:
                time.sleep(1.0)
                emu.hangup()
                time.sleep(1.0)
                served = time.monotonic()
                emu.back()
                out, err = blink.communicate(timeout=20)
            finally:
                reap(blink)
            self.assertIn(f"{emu.device}: connection lost", err)
            self.assertRegex(err, rf"{emu.device} is back after [0-9.]+ s; carrying on")
            # Switched again once it was back: requests logged after the return.
            self.assertTrue(any(r.time > served - emu_started for r in emu.requests()))

    def test_the_answer_allowance_in_the_name_covers_a_slow_path(self):
        # Answers handed over every 200 ms, as a slow network would bring them:
        # past the answer margin without an allowance, within it with one.
        with Emulator("qm5810", listen="0", extra_args=["--chunk", "200"]) as emu:
            slow = run("qm5810ctl", "-d", emu.device, "info")
            self.assertEqual(slow.returncode, 3, slow.stdout)
            allowed = run("qm5810ctl", "-d", emu.device + "?answer_ms=250", "info")
            self.assertEqual(allowed.returncode, 0, allowed.stderr)

    def test_silence_with_the_connection_up_blames_the_board_the_exporter_or_the_network(self):
        with Emulator("qm5810", listen="0") as emu:
            emu.control("silent on")
            result = run("qm5810ctl", "-d", emu.device, "get", "usb1")
            self.assertEqual(result.returncode, 3, result.stderr)
            self.assertIn(f"no answer from the board through {emu.device} (the board, its exporter's device or "
                          "the network between is silent; a slow network needs a longer ?answer_ms=)", result.stderr)

    def test_a_second_client_is_refused_and_the_first_unharmed(self):
        with Emulator("qm5810", listen="0") as emu:
            first = start("qm5810ctl", "-d", emu.device, "--json", "blink", "usb4", "--period", "100",
                          "--duration", "2")
            try:
                time.sleep(0.5)
                second = run("qm5810ctl", "-d", emu.device, "get", "usb4")
                out, err = first.communicate(timeout=20)
            finally:
                reap(first)
            self.assertEqual(second.returncode, 3, second.stderr)
            self.assertIn("in use by another client", second.stderr)
            self.assertEqual(first.returncode, 0, err)
            self.assertNotIn("lost", err)


if __name__ == "__main__":
    unittest.main()
