"""batch against the emulators over a real pseudo-terminal: a step file that
passes on one open, one that fails at a step (its exit code, the steps after it
not run), --keep-going, a bad line that switches nothing, a stop signal in a
step, and the --log record of a batch parsed back: its header first, a line
per step, its end line last."""

import os
import pathlib
import signal
import tempfile
import time
import textwrap
import unittest

from ctl_runner import reap, run, start, valid_record, valid_results, wait_until
from qmboard import Emulator


def step_file(text):
    fd, path = tempfile.mkstemp(prefix="qm-steps-", suffix=".txt")
    with os.fdopen(fd, "w") as f:
        f.write(textwrap.dedent(text))
    return path


PASSES = """\
    # Two outputs on, checked, then off again.
    set usb3=hi vcc12-1=hi

    wait usb3=hi vcc12-1=hi --timeout 2   # already true
    sleep 20
    get usb3 vcc12-1
    set all=lo
"""

# Line 5 times out: usb2 is never switched.
FAILS_AT_5 = """\
    set usb1=hi
    # nothing here
    get usb1
    sleep 10
    wait gpio4=hi --timeout 0.3
    set usb2=hi
"""

# Line 7 names an output the board has not: nothing at all is sent.
BAD_LINE_7 = """\
    set usb1=hi
    sleep 10

    # the good lines before it are not run either
    get
    wait usb1=hi --timeout 1
    set usb9=hi
    set usb2=hi
"""


class Qm5810BatchTest(unittest.TestCase):
    def setUp(self):
        self.emu = Emulator("qm5810", instant=True)
        self.addCleanup(self.emu.remove)
        self.log = os.path.join(self.emu.folder, "run.jsonl")

    def batch(self, text, *options):
        path = step_file(text)
        self.addCleanup(os.remove, path)
        return run("qm5810ctl", "--device", self.emu.device, "--log", self.log, *options, "batch", path)

    def test_a_batch_that_passes_fails_at_a_step_or_keeps_going(self):
        cases = [
            # (steps, options, exit code, lines run, lines failed, usb levels after)
            (PASSES, [], 0, [2, 4, 5, 6, 7], [], "00000000"),
            (FAILS_AT_5, [], 1, [1, 3, 4, 5], [5], "01000000"),
            (FAILS_AT_5, ["--keep-going"], 1, [1, 3, 4, 5, 6], [5], "01100000"),
        ]
        for steps, options, code, lines, failed, usb in cases:
            with self.subTest(options=options, code=code):
                self.emu.control("gpio 4 0")
                run("qm5810ctl", "--device", self.emu.device, "set", "all=lo")
                opens = self.emu.count("HELLO")
                done = self.batch(steps, "--json", *options)
                self.assertEqual(done.returncode, code, done.stderr)
                objects = valid_results(done.stdout)
                summary = objects[-1]
                self.assertEqual([o["line"] for o in objects[:-1]], lines)
                self.assertEqual((summary["command"], summary["run"], summary["failed_lines"]),
                                 ("batch", len(lines), failed))
                self.assertEqual(summary.get("exit_code"), code or None)
                self.assertEqual(self.emu.levels()["usb"], usb)
                self.assertEqual(self.emu.count("HELLO") - opens, 1, "one open for the whole batch")

    def test_a_bad_line_is_named_and_nothing_is_switched(self):
        before = len(self.emu.requests())
        done = self.batch(BAD_LINE_7, "--json")
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn("qm5810ctl: line 7: unknown output 'usb9'", done.stderr)
        [error] = valid_results(done.stdout)
        self.assertEqual((error["command"], error["error"]["kind"]), ("batch", "usage"))
        self.assertEqual(len(self.emu.requests()), before, "the board heard nothing")

    def test_text_steps_from_standard_input(self):
        done = run("qm5810ctl", "--device", self.emu.device, "batch", "-", input="set usb2=hi\nget usb2\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "line 1: set usb2=hi: done\nusb2  hi\nline 2: get usb2: done\n"
                                      "batch: 2 of 2 steps run, 2 passed\n")

    def test_a_stop_signal_ends_the_step_and_the_batch(self):
        path = step_file("set usb1=hi\nsleep 20000\nset usb2=hi\n")
        self.addCleanup(os.remove, path)
        proc = start("qm5810ctl", "--device", self.emu.device, "--log", self.log, "--json", "batch", path)
        self.addCleanup(reap, proc)
        wait_until(lambda: os.path.exists(self.log) and '"record":"step"' in pathlib.Path(self.log).read_text(),
                   what="the first step's end")
        time.sleep(0.3)  # well into the sleep step
        proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, -signal.SIGTERM, err)
        objects = valid_results(out)
        self.assertEqual([(o["command"], o.get("error", {}).get("kind")) for o in objects],
                         [("set", None), ("sleep", "interrupted"), ("batch", "interrupted")])
        self.assertEqual(objects[-1]["exit_code"], 128 + signal.SIGTERM)
        self.assertEqual(self.emu.levels()["usb"], "01000000", "the step after it did not run")
        end = valid_record(self.log)[-1]
        self.assertEqual((end["record"], end["outcome"], end["exit_code"]), ("end", "interrupted", 143))

    def test_the_record_of_a_batch_reads_back(self):
        self.assertEqual(self.batch(FAILS_AT_5).returncode, 1)
        lines = valid_record(self.log)
        header, end = lines[0], lines[-1]
        self.assertEqual((header["record"], header["program"], header["device"]),
                         ("header", "qm5810ctl", self.emu.device))
        self.assertEqual(header["command_line"][-2], "batch")
        self.assertGreater(header["start_monotonic_s"], 0)
        steps = [line for line in lines if line["record"] == "step"]
        self.assertEqual([(s["line"], s["outcome"]) for s in steps],
                         [(1, "done"), (3, "done"), (4, "done"), (5, "timeout")])
        self.assertEqual(steps[3]["step"], "wait gpio4=hi --timeout 0.3")
        self.assertEqual((end["record"], end["exit_code"], end["outcome"]), ("end", 1, "timeout"))
        self.assertIn("line 5 (wait gpio4=hi --timeout 0.3)", end["message"])
        ops = [line["operation"] for line in lines if line["record"] == "operation"]
        self.assertEqual(ops.count("MC_API_INITPORT_5810"), 1)
        self.assertEqual(ops[-1], "MC_API_CLOSEPORT_5810")


class Qm5610BatchTest(unittest.TestCase):
    def test_steps_with_the_sensor(self):
        emu = Emulator("qm5610", instant=True)
        self.addCleanup(emu.remove)
        emu.control("sensor 90")
        steps = "set usb1=on usb2=on\nsensor --min 80 --max 100\nwait sensor --max 50 --timeout 0.2\nset usb1=off\n"
        done = run("qm5610ctl", "--device", emu.device, "--json", "batch", "-", input=steps)
        self.assertEqual(done.returncode, 1, done.stderr)
        objects = valid_results(done.stdout)
        self.assertEqual([o["command"] for o in objects], ["set", "sensor", "wait", "batch"])
        self.assertEqual(objects[2]["error"]["kind"], "timeout")
        self.assertEqual(emu.levels()["usb"], "11000000", "the step after the failing one did not run")


if __name__ == "__main__":
    unittest.main()
