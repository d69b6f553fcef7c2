"""blink against the emulators: every switch confirmed by read-back on a board
that answers; a board that drops answers, falls silent or is unplugged mid-run
gives fewer confirmed than commanded, its summary and the failing exit code,
never a hang (stop signals: stop_signal_test.py)."""

import os
import tempfile
import time
import unittest

from ctl_runner import json_lines, reap, run, start, valid_record, wait_until
from qmboard import Emulator
from qmtest.recording import Recording


class Qm5810BlinkTest(unittest.TestCase):
    def setUp(self):
        self.emu = Emulator("qm5810", instant=True)
        self.addCleanup(self.emu.remove)

    def blink(self, *args, reads=None):
        """Starts a blink; with reads=(operation, n), returns once the run has made n
        more reads of that kind (its first read comes before any switch)."""
        before = self.emu.count(reads[0]) if reads else 0
        proc = start("qm5810ctl", "--device", self.emu.device, "--json", "blink", *args)
        self.addCleanup(reap, proc)
        if reads:
            wait_until(lambda: self.emu.count(reads[0]) >= before + reads[1], what="blinking")
        return proc

    def summary(self, proc, timeout=15):
        out, err = proc.communicate(timeout=timeout)
        return json_lines(out)[0], err

    def test_every_switch_is_confirmed_and_the_outputs_are_left_low(self):
        # At once, and at the line's rate handed over in 8 ms chunks as by a USB adapter.
        chunked = Emulator("qm5810", extra_args=("--chunk", "8"))
        self.addCleanup(chunked.remove)
        for emu in (self.emu, chunked):
            with self.subTest(argv=emu.argv[-2:]):
                done = run("qm5810ctl", "--device", emu.device, "--json", "blink", "usb2", "gpio4", "vcc24-2",
                           "--period", "150", "--cycles", "4")
                self.assertEqual(done.returncode, 0, done.stderr)
                outputs = json_lines(done.stdout)[0]["outputs"]
                self.assertEqual([(o["name"], o["commanded"], o["confirmed"]) for o in outputs],
                                 [("usb2", 8, 8), ("gpio4", 8, 8), ("vcc24-2", 8, 8)])
                # Eight switches, high first, then the one to low that ends a cycle: nothing more to leave.
                self.assertEqual([r.args[1] for r in emu.requests() if r.operation == "MC_API_USB_SINGLE_WRITE"],
                                 ["1", "0"] * 4 + ["0"])
                levels = emu.levels()
                self.assertEqual((levels["usb"], levels["gpio"], levels["vcc24"]), ("00000000", "00000000", "00"))

    def test_a_fault_mid_run_gives_fewer_confirmed_and_the_failing_exit_code(self):
        cases = [
            # (control line 1 s into the run, exit code, whether the board still answers at the end)
            # A lost answer is asked again: only losing a read and its repeat loses a confirmation.
            ("drop 6", 1, True),
            ("silent on", 3, False),
            ("hangup", 3, False),
        ]
        for fault, code, answering in cases:
            with self.subTest(fault=fault):
                if not self.emu.running() or fault == "hangup":
                    self.emu.restart()
                # Seven reads seen: the five after the first have had their answers
                # (the seventh was sent after them); the seventh's may be lost to the fault.
                proc = self.blink("usb1", "--period", "100", "--duration", "5", reads=("MC_API_USB_MULTI_READ", 7))
                self.emu.control(fault)
                began = time.monotonic()
                summary, err = self.summary(proc)
                self.assertLess(time.monotonic() - began, 10, "the run ends soon after the board stops answering")
                self.assertEqual(proc.returncode, code, err)
                usb1 = summary["outputs"][0]
                self.assertLess(usb1["confirmed"], usb1["commanded"])
                self.assertGreaterEqual(usb1["confirmed"], 5)
                self.assertEqual(summary["board_answering"], answering)
                self.assertIn("usb1: %d of %d switches confirmed" % (usb1["confirmed"], usb1["commanded"]), err)
                # A board that does not answer at the end cannot be said to be left low.
                self.assertEqual(usb1["left"], answering)
                self.assertEqual("usb1: not left lo: the status read at the end failed" in err, not answering, err)
                if fault == "silent on":
                    self.emu.control("silent off")
                    # The switches still reach a board that hears without answering: usb1 was left low.
                    self.assertEqual(self.emu.levels()["usb"], "00000000")

    def test_leave_as_was_puts_back_the_levels_from_before(self):
        self.assertEqual(run("qm5810ctl", "--device", self.emu.device, "set", "usb5=hi").returncode, 0)
        done = run("qm5810ctl", "--device", self.emu.device, "blink", "usb4", "usb5", "--period", "100",
                   "--duration", "0.8", "--leave", "as-was")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.emu.levels()["usb"], "00000100")
        # The text summary: a header and one row per output.
        self.assertEqual([line.split()[0] for line in done.stdout.splitlines()], ["output", "usb4", "usb5"])


class ReadBackTest(unittest.TestCase):
    """Where the board library posts a status read and gives its answer later, a
    period's read-back is posted after its switches and taken at the next period's
    wake-up; with a library that cannot (the recording one stands for the maker's),
    each period's switches are followed by the banks' multi reads, as before."""

    USB = ("MC_API_USB_SINGLE_WRITE", "MC_API_USB_MULTI_READ", "QM5810_POST_READ", "QM5810_TAKE_READ")

    def test_our_library_posts_each_read_back_and_takes_it_at_the_next_wake_up(self):
        with Emulator("qm5810", instant=True) as emu, tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "blink.jsonl")
            done = run("qm5810ctl", "--device", emu.device, "--json", "--log", log, "--log-level", "all", "blink",
                       "usb3", "--period", "80", "--cycles", "2")
            self.assertEqual(done.returncode, 0, done.stderr)
            usb3 = json_lines(done.stdout)[0]["outputs"][0]
            self.assertEqual((usb3["commanded"], usb3["confirmed"]), (4, 4))
            calls = [l["operation"] for l in valid_record(log)
                     if l["record"] == "operation" and l["operation"] in self.USB]
            self.assertEqual(calls, ["MC_API_USB_MULTI_READ"]
                             + ["MC_API_USB_SINGLE_WRITE", "QM5810_POST_READ", "QM5810_TAKE_READ"] * 4
                             + ["MC_API_USB_SINGLE_WRITE", "MC_API_USB_MULTI_READ"])

    def test_a_library_without_them_reads_each_period_back_at_once(self):
        recording = Recording()
        self.addCleanup(recording.remove)
        done = run("qm5810ctl", "--device", "/dev/qm-test", "--json", "blink", "usb3", "--period", "80", "--cycles",
                   "2", env=recording.env())
        usb3 = json_lines(done.stdout)[0]["outputs"][0]
        # The recording library reads every mask as 0: only the switches to low are confirmed.
        self.assertEqual((usb3["commanded"], usb3["confirmed"]), (4, 2), done.stderr)
        calls = [c for c in recording.calls() if c.startswith(self.USB)]
        each_period = [[f"MC_API_USB_SINGLE_WRITE(4,{level})", "MC_API_USB_MULTI_READ()"] for level in (1, 0, 1, 0)]
        self.assertEqual(calls, ["MC_API_USB_MULTI_READ()", *sum(each_period, []),
                                 "MC_API_USB_SINGLE_WRITE(4,0)", "MC_API_USB_MULTI_READ()"])


class Qm5610BlinkTest(unittest.TestCase):
    def setUp(self):
        self.emu = Emulator("qm5610", instant=True)
        self.addCleanup(self.emu.remove)

    def test_switches_are_commanded_never_confirmed(self):
        done = run("qm5610ctl", "--device", self.emu.device, "blink", "usb3", "usb8", "--period", "50",
                   "--cycles", "3")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("confirmed", done.stdout + done.stderr)
        self.assertEqual(self.emu.count("USB_CH3_ON"), 3)
        self.assertEqual(self.emu.count("USB_CH3_OFF"), 3 + 1)
        self.assertEqual(self.emu.levels()["usb"], "00000000")
        summary = json_lines(run("qm5610ctl", "--device", self.emu.device, "--json", "blink", "usb1", "--period",
                                 "50", "--cycles", "2").stdout)[0]
        self.assertEqual(summary["outputs"][0]["commanded"], 4)
        self.assertNotIn("confirmed", summary["outputs"][0])

    def test_an_unplugged_board_ends_the_run_with_exit_3(self):
        proc = start("qm5610ctl", "--device", self.emu.device, "--json", "blink", "usb2", "--period", "100",
                     "--duration", "30")
        self.addCleanup(reap, proc)
        wait_until(lambda: self.emu.count("USB_CH2_OFF") >= 2, what="blinking")
        self.emu.hangup()
        out, err = proc.communicate(timeout=15)
        self.assertEqual(proc.returncode, 3, err)
        summary = json_lines(out)[0]
        self.assertFalse(summary["board_answering"])
        self.assertIn("the board stopped answering", err)
        self.assertFalse(summary["outputs"][0]["left"])
        self.assertIn("usb2: not left lo: its leave switch did not reach the board", err)


if __name__ == "__main__":
    unittest.main()
