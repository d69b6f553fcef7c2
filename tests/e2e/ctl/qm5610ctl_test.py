"""qm5610ctl against qm5610-emulator over a real pseudo-terminal: info with the
near-sensor reading, set, sensor and sensor --watch, devices, --json and --log."""

import datetime
import os
import re
import unittest

from ctl_runner import json_lines, run, valid_record
from qmboard import Emulator

STAMP = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"


class Qm5610ctlTest(unittest.TestCase):
    def setUp(self):
        self.emu = Emulator("qm5610", instant=True, extra_args=("--fw", "FW 5.6 ctl"))
        self.addCleanup(self.emu.remove)
        self.emu.control("sensor 173")

    def ctl(self, *args, **kw):
        return run("qm5610ctl", "--device", self.emu.device, *args, **kw)

    def test_info_shows_the_versions_and_the_sensor(self):
        text = self.ctl("info")
        self.assertEqual(text.returncode, 0, text.stderr)
        rows = [line.split(None, 1) for line in text.stdout.splitlines()]
        library = rows[3][1]
        self.assertTrue(os.path.isabs(library) and library.endswith("/libQM5610.so"), rows)
        self.assertEqual(rows, [["device", self.emu.device], ["firmware", "FW 5.6 ctl"],
                                ["api", "QM5610 API 1.0.0 (emu)"], ["library", library], ["sensor", "173"]])
        info = json_lines(self.ctl("--json", "info").stdout)[0]
        self.assertEqual((info["firmware"], info["sensor"], info["library"]), ("FW 5.6 ctl", 173, library))

    def test_set_switches_the_channels(self):
        done = self.ctl("set", "usb3=on", "usb8=hi")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.emu.levels()["usb"], "00100001")
        done = self.ctl("--json", "set", "all=off")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(len(json_lines(done.stdout)[0]["outputs"]), 8)
        self.assertEqual(self.emu.levels()["usb"], "00000000")

    def test_device_wins_over_QM5610_DEVICE(self):
        done = self.ctl("set", "usb2=on", env={"QM5610_DEVICE": "/nonexistent/tty"})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.emu.levels()["usb"], "01000000")

    def test_sensor_once_and_watched(self):
        self.assertEqual(self.ctl("sensor").stdout, "173\n")
        done = self.ctl("sensor", "--watch", "--interval", "50", "--count", "3")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, "^(" + STAMP + " 173\n){3}$")
        # UTC whatever the local zone: the time is now's, read as UTC.
        lines = json_lines(self.ctl("--json", "sensor", "--watch", "--interval=50", "--count=2",
                                    env={"TZ": "JST-9"}).stdout)
        self.assertEqual([line["sensor"] for line in lines], [173, 173])
        self.assertRegex(lines[0]["time"], "^" + STAMP + "$")
        when = datetime.datetime.fromisoformat(lines[0]["time"].replace("Z", "+00:00"))
        self.assertLess(abs((datetime.datetime.now(datetime.timezone.utc) - when).total_seconds()), 60)

    def test_devices_lists_QM5610_DEVICE_first(self):
        found = run("qm5610ctl", "--json", "devices", env={"QM5610_DEVICE": self.emu.device})
        self.assertEqual(found.returncode, 0, found.stderr)
        first = json_lines(found.stdout)[0]["devices"][0]
        self.assertEqual((first["path"], first["target"], first["node"]), (self.emu.device, self.emu.pty, self.emu.pty))
        self.assertEqual((first["by_id"], first["by_path"], first["usb"], first["note"]), (None, None, None, None))

    def test_log_records_each_operation(self):
        log = os.path.join(self.emu.folder, "ctl.jsonl")
        self.assertEqual(self.ctl("--log", log, "set", "usb4=on").returncode, 0)
        lines = valid_record(log)
        self.assertEqual((lines[0]["program"], lines[0]["firmware"]), ("qm5610ctl", "FW 5.6 ctl"))
        self.assertEqual([line["operation"] for line in lines[1:-1]],
                         ["MC_API_INITPORT", "UART_FW_Version", "UART_API_Version", "USB_CH4_ON"])
        self.assertGreaterEqual(lines[1]["result"], 1)
        self.assertEqual(lines[2]["text"], "FW 5.6 ctl")
        self.assertEqual((lines[-1]["record"], lines[-1]["exit_code"]), ("end", 0))


if __name__ == "__main__":
    unittest.main()
