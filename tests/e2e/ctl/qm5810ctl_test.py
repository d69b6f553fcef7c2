"""qm5810ctl against qm5810-emulator over a real pseudo-terminal, and against
the recording libQM5810 where the board must answer what no board would:
info, get, set with its read-back, default, devices --probe, watch, --json and
the --log record."""

import os
import re
import select
import signal
import subprocess
import tempfile
import termios
import unittest

from ctl_runner import json_lines, reap, run, start, valid_record, wait_until
from qmboard import Emulator
from qmtest.consoles import PrivateConsole, private_namespace_available
from qmtest.recording import Recording

STAMP = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"


class WithEmulator(unittest.TestCase):
    def setUp(self):
        self.emu = Emulator("qm5810", instant=True, extra_args=("--fw", "FW 7.7 ctl"))
        self.addCleanup(self.emu.remove)

    def ctl(self, *args, **kw):
        return run("qm5810ctl", "--device", self.emu.device, *args, **kw)


class LevelsTest(WithEmulator):
    def test_set_switches_the_named_outputs_and_get_reads_them_back(self):
        done = self.ctl("set", "usb3=hi", "vcc12-2=on", "vcc24-1=1", "gpio5=hi")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "")
        levels = self.emu.levels()
        # usb3 is the window's row USB3: the library's port 4.
        self.assertEqual((levels["usb"], levels["vcc12"], levels["vcc24"], levels["gpio"]),
                         ("00010000", "010", "10", "00000100"))
        self.assertEqual(self.emu.count("MC_API_USB_SINGLE_WRITE", "4", "1"), 1)

        got = self.ctl("--json", "get", "usb", "vcc12-2", "gpio5", "gpio6")
        self.assertEqual(got.returncode, 0, got.stderr)
        levels = json_lines(got.stdout)[0]["levels"]
        self.assertEqual(levels, {"usb1": "lo", "usb2": "lo", "usb3": "hi", "usb4": "lo", "usb5": "lo", "usb6": "lo",
                                  "usb7": "lo", "vcc12-2": "hi", "gpio5": "hi", "gpio6": "lo"})

        self.assertEqual(self.ctl("set", "all=lo").returncode, 0)
        self.assertEqual(self.emu.levels()["usb"], "00000000")
        self.assertEqual(self.emu.levels()["gpio"], "00000100", "'all' leaves the GPIO lines alone")

    def test_info_shows_the_device_the_versions_and_every_level(self):
        self.emu.control("gpio 6 1")
        text = self.ctl("info")
        self.assertEqual(text.returncode, 0, text.stderr)
        rows = [line.split(None, 1) for line in text.stdout.splitlines()]
        self.assertEqual(rows[:3], [["device", self.emu.device], ["firmware", "FW 7.7 ctl"],
                                    ["api", "QM5810 API 1.0.0 (emu)"]])
        # The board library the tool loaded, by its absolute path.
        self.assertEqual(rows[3][0], "library")
        self.assertTrue(os.path.isabs(rows[3][1]) and rows[3][1].endswith("/libQM5810.so"), rows[3])
        self.assertEqual(len(rows), 4 + 20)
        self.assertIn(["gpio6", "hi"], rows)
        # Aligned: every value starts in the same column.
        self.assertEqual(len({line.index(row[1]) for line, row in zip(text.stdout.splitlines(), rows)}), 1)

        info = json_lines(self.ctl("--json", "info").stdout)[0]
        self.assertEqual(info["firmware"], "FW 7.7 ctl")
        self.assertEqual(info["device"], self.emu.device)
        self.assertEqual(len(info["levels"]), 20)
        self.assertEqual(info["levels"]["gpio6"], "hi")
        self.assertEqual(info["library"], rows[3][1])

    def test_default_stores_the_power_on_level(self):
        done = self.ctl("--json", "default", "vcc12-3=hi", "vcc24-1=on")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([(d["name"], d["level"], d["stored"]) for d in json_lines(done.stdout)[0]["defaults"]],
                         [("vcc12-3", "hi", True), ("vcc24-1", "hi", True)])
        levels = self.emu.levels()
        self.assertEqual((levels["vcc12_default"], levels["vcc24_default"]), ("001", "10"))
        self.assertEqual(self.emu.count("MC_API_VCC12_SET_DEFAULT", "2", "1"), 1)

    def test_log_appends_a_header_and_one_line_per_board_operation(self):
        log = os.path.join(self.emu.folder, "ctl.jsonl")
        for _ in range(2):
            self.assertEqual(self.ctl("--log", log, "set", "usb1=hi").returncode, 0)
        lines = valid_record(log)
        runs = [i for i, line in enumerate(lines) if line["record"] == "header"]
        self.assertEqual(runs[0], 0, "the header is the first line")
        self.assertEqual(len(runs), 2, "a second run appends its own header")
        first = lines[:runs[1]]
        header, ops, end = first[0], first[1:-1], first[-1]
        self.assertEqual((header["program"], header["device"], header["firmware"]),
                         ("qm5810ctl", self.emu.device, "FW 7.7 ctl"))
        self.assertEqual(header["command_line"][-4:], ["--log", log, "set", "usb1=hi"])
        self.assertEqual([(o["operation"], o["arguments"]) for o in ops],
                         [("MC_API_INITPORT_5810", [self.emu.device]), ("MC_FIRMWARE_VERSION", []),
                          ("MC_API_VERSION", []), ("MC_API_USB_SINGLE_WRITE", [2, 1]), ("MC_API_USB_MULTI_READ", []),
                          ("MC_API_CLOSEPORT_5810", [])])
        self.assertEqual(ops[0]["result"], 55)
        self.assertEqual(ops[4]["result"], 2)
        self.assertEqual((end["record"], end["exit_code"], end["outcome"]), ("end", 0, "done"))
        self.assertEqual(end["result"]["outputs"], [{"name": "usb1", "level": "hi", "read": "hi", "confirmed": True}])

    def test_devices_probe_tells_which_device_answers_with_which_firmware(self):
        found = run("qm5810ctl", "--json", "devices", "--probe", env={"QM5810_DEVICE": self.emu.device})
        self.assertEqual(found.returncode, 0, found.stderr)
        first = json_lines(found.stdout)[0]["devices"][0]
        self.assertEqual((first["path"], first["answers"], first["firmware"]), (self.emu.device, True, "FW 7.7 ctl"))
        text = run("qm5810ctl", "devices", "--probe", env={"QM5810_DEVICE": self.emu.device}).stdout
        self.assertIn("QM5810, firmware FW 7.7 ctl", text.splitlines()[0])

    def test_the_device_comes_from_QM5810_DEVICE_without_device(self):
        got = run("qm5810ctl", "get", "usb1", env={"QM5810_DEVICE": self.emu.device})
        self.assertEqual((got.returncode, got.stdout.split()), (0, ["usb1", "lo"]))


class ConsoleTest(unittest.TestCase):
    """A pseudo-terminal named as a console in a private /proc/consoles (the
    machine's own consoles stay listed) is never opened by devices."""

    def test_devices_neither_lists_nor_opens_the_console(self):
        if not private_namespace_available():
            self.skipTest("no private mount namespace here (needs root)")
        console = PrivateConsole()
        self.addCleanup(console.close)
        before = termios.tcgetattr(console.slave)
        for args in (["--json", "devices"], ["--json", "devices", "--probe"]):
            with self.subTest(args=args):
                done = run("qm5810ctl", *args, env={"QM5810_DEVICE": console.path}, wrapper=console.wrapper)
                self.assertEqual(done.returncode, 0, done.stderr)
                paths = [d["path"] for d in json_lines(done.stdout)[0]["devices"]]
                self.assertNotIn(console.path, paths)
                self.assertEqual(select.select([console.master], [], [], 0.05)[0], [], "bytes reached the console")
                self.assertEqual(termios.tcgetattr(console.slave), before)


class WatchTest(WithEmulator):
    def wait_for_first_read(self):
        wait_until(lambda: self.emu.count("MC_API_EXT_GPIO_MULTI_READ") >= 1, what="watch's first read")

    def test_one_line_for_one_change(self):
        watch = start("qm5810ctl", "--device", self.emu.device, "--json", "watch")
        self.addCleanup(reap, watch)
        self.wait_for_first_read()
        self.emu.control("gpio 3 1")
        # Several reads more, none of which finds another change.
        reads = self.emu.count("MC_API_EXT_GPIO_MULTI_READ")
        wait_until(lambda: self.emu.count("MC_API_EXT_GPIO_MULTI_READ") >= reads + 5, what="five more reads")
        watch.send_signal(signal.SIGINT)
        out, err = watch.communicate(timeout=10)
        self.assertEqual(watch.returncode, -signal.SIGINT, err)
        lines = json_lines(out)
        self.assertEqual(len(lines), 2, out)
        self.assertEqual(lines[1]["error"]["kind"], "interrupted")
        self.assertEqual((lines[0]["name"], lines[0]["level"]), ("gpio3", "hi"))
        self.assertRegex(lines[0]["time"], "^" + STAMP + "$")

    def test_count_ends_the_watch(self):
        watch = start("qm5810ctl", "--device", self.emu.device, "watch", "gpio3", "--interval=100", "--count", "1")
        self.addCleanup(reap, watch)
        self.wait_for_first_read()
        self.emu.control("gpio 3 1")
        out, err = watch.communicate(timeout=10)
        self.assertEqual(watch.returncode, 0, err)
        self.assertRegex(out, "^" + STAMP + " gpio3 hi\n$")


    def test_a_board_that_stops_answering_ends_the_watch_with_exit_3(self):
        watch = start("qm5810ctl", "--device", self.emu.device, "watch", "gpio")
        self.addCleanup(reap, watch)
        self.wait_for_first_read()
        self.emu.hangup()
        out, err = watch.communicate(timeout=10)
        self.assertEqual(watch.returncode, 3, err)
        self.assertIn("stopped answering", err)


class LibraryAnswersTest(unittest.TestCase):
    """What the board library gives that the emulator would not: a read-back that
    disagrees, a failed read, a board that does not answer, a refused default."""

    def setUp(self):
        self.recording = Recording()
        self.addCleanup(self.recording.remove)

    def test_results_and_exit_codes(self):
        cases = [
            # (args, library results, exit code, on stderr)
            (["set", "usb3=hi", "vcc12-1=lo"], {}, 1, "usb3 did not follow: asked hi, reads lo"),
            (["set", "usb3=hi"], {"MC_API_USB_MULTI_READ": 8}, 0, ""),
            (["set", "usb3=hi"], {"MC_API_USB_MULTI_READ": -1}, 3, "usb3: no read-back"),
            (["get", "gpio"], {"MC_API_EXT_GPIO_MULTI_READ": -1}, 3, "the gpio status read failed"),
            (["info"], {"MC_API_INITPORT_5810": -1}, 3, "cannot open /dev/qm-test"),
            (["info"], {"MC_FIRMWARE_VERSION": -1}, 3, "does not answer"),
            (["default", "vcc24-2=hi"], {"MC_API_VCC24_SET_DEFAULT": -2}, 1, "vcc24-2: the default hi was not stored"),
            (["default", "vcc24-2=hi"], {}, 0, ""),
        ]
        for args, results, code, said in cases:
            with self.subTest(args=args, results=results):
                self.recording.script(results)
                self.recording.forget()
                done = run("qm5810ctl", "--device", "/dev/qm-test", *args, env=self.recording.env())
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertIn(said, done.stderr)
                if said:
                    self.assertTrue(done.stderr.startswith("qm5810ctl: "), done.stderr)

    def test_set_switches_through_the_C_operations_only(self):
        done = run("qm5810ctl", "--device", "/dev/qm-test", "set", "usb7=hi", "vcc24-2=lo", "gpio0=on",
                   env=self.recording.env())
        self.assertEqual(done.returncode, 1)
        self.assertEqual([c for c in self.recording.calls() if "WRITE" in c],
                         ["MC_API_USB_SINGLE_WRITE(8,1)", "MC_API_VCC24_SINGLE_WRITE(2,0)",
                          "MC_API_EXT_GPIO_SINGLE_WRITE(0,1)"])

    def test_a_board_text_that_is_not_plain_is_shown_safely(self):
        # Bytes that are not UTF-8, a quote, a backslash and a control character.
        with open(self.recording.script_path, "wb") as f:
            f.write(b'MC_FIRMWARE_VERSION.text=FW \xff"1"\\\x01\n')
        info = json_lines(run("qm5810ctl", "--device", "/dev/qm-test", "--json", "info",
                              env=self.recording.env()).stdout)[0]
        self.assertEqual(info["firmware"], 'FW \ufffd"1"\\\x01')
        text = run("qm5810ctl", "--device", "/dev/qm-test", "info", env=self.recording.env()).stdout
        self.assertIn('firmware  FW \ufffd"1"\\\ufffd\n', text)

    def test_no_device_found_is_exit_3(self):
        self.recording.script({"search_USB_Device.text": ""})
        done = run("qm5810ctl", "info", env=self.recording.env())
        self.assertEqual(done.returncode, 3)
        self.assertIn("give --device PATH or set QM5810_DEVICE", done.stderr)


if __name__ == "__main__":
    unittest.main()
