"""Stop signals against the emulators: SIGINT, SIGTERM, SIGHUP and SIGQUIT end
blink, watch and sensor --watch in order (the outputs left as --leave says, the
summary printed) and the tool then ends by that signal, so a calling shell stops
too; a second signal ends it at once, and a terminal that takes no more output
never holds a stop up."""

import os
import signal
import subprocess
import time
import unittest

from ctl_runner import json_lines, reap, start, wait_until
from qmboard import Emulator
from qmtest.paths import built

STOPS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)
# From the signal to the tool's end: the tools promise one second; the rest is
# room for a loaded machine.
END_BOUND = 1.8

# (board, blink arguments, the request a switch of the first output makes, the
# state word and what it reads with the outputs low and high)
BLINKS = [
    ("qm5810", ["usb1", "vcc12-2", "--period", "100"], "MC_API_USB_SINGLE_WRITE",
     [("usb", "00000000", "01000000"), ("vcc12", "000", "010")]),
    ("qm5610", ["usb2", "usb7", "--period", "60"], "USB_CH2_OFF",
     [("usb", "00000000", "01000010")]),
]


def ended_within(proc, bound, sent):
    out, err = proc.communicate(timeout=10)
    return out, err, time.monotonic() - sent < bound


class StopSignalTest(unittest.TestCase):
    def board(self, name):
        emu = Emulator(name, instant=True)
        self.addCleanup(emu.remove)
        return emu

    def run_blink(self, emu, args, switch_op, *extra, stdout=subprocess.PIPE, stderr=subprocess.PIPE):
        proc = start(f"{emu.board}ctl", "--device", emu.device, "--json", "blink", *args, "--duration", "60", *extra,
                     stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)
        self.addCleanup(reap, proc)
        before = emu.count(switch_op)
        wait_until(lambda: emu.count(switch_op) >= before + 4, what="blinking")
        return proc

    def test_each_stop_signal_leaves_the_outputs_and_ends_the_tool_by_it(self):
        for board, args, switch_op, words in BLINKS:
            emu = self.board(board)
            for away in (False, True):
                for n, signo in enumerate(STOPS):
                    leave = ("lo", "hi")[n % 2]
                    with self.subTest(board=board, away=away, signal=signo.name, leave=leave):
                        proc = self.run_blink(emu, args, switch_op, "--leave", leave)
                        if away:
                            emu.hangup()
                        proc.send_signal(signo)
                        out, err, in_time = ended_within(proc, END_BOUND, time.monotonic())
                        self.assertTrue(in_time, "the stop took longer than a second")
                        self.assertEqual(proc.returncode, -signo, err)
                        summary = json_lines(out)[0]
                        self.assertTrue(summary["interrupted"])
                        self.assertIn("stopped by a signal after", err)
                        self.assertEqual(len(summary["outputs"]), 2)
                        for o in summary["outputs"]:
                            self.assertGreaterEqual(o["commanded"], 4)
                        if away:
                            # Its leave switch cannot have reached it: each output is
                            # named, and none is said to be left.
                            emu.back()
                            self.assertNotIn("outputs left", err)
                            for o in summary["outputs"]:
                                self.assertFalse(o["left"])
                                self.assertEqual(len([x for x in err.splitlines()
                                                      if x.startswith(f"{board}ctl: {o['name']}: not left {leave}: ")]),
                                                 1, err)
                            continue
                        self.assertIn("outputs left " + leave, err)
                        self.assertNotIn("not left", err)
                        for o in summary["outputs"]:
                            self.assertTrue(o["left"])
                            self.assertEqual(o.get("confirmed", o["commanded"]), o["commanded"])
                        levels = emu.levels()
                        for word, low, high in words:
                            self.assertEqual(levels[word], high if leave == "hi" else low)

    def test_a_script_with_set_e_stops_at_a_stopped_blink(self):
        emu = self.board("qm5810")
        script = 'set -e; "$@"; echo the next step ran'
        for signo in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signo.name):
                before = emu.count("MC_API_USB_SINGLE_WRITE")
                shell = subprocess.Popen(["bash", "-c", script, "bash", built("qm5810ctl"), "--device", emu.device,
                                          "blink", "usb1", "--period", "100", "--duration", "60"],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         text=True)
                self.addCleanup(reap, shell)
                wait_until(lambda: emu.count("MC_API_USB_SINGLE_WRITE") >= before + 3, what="blinking")
                with open(f"/proc/{shell.pid}/task/{shell.pid}/children") as f:
                    tool = int(f.read().split()[0])
                os.kill(tool, signo)  # the tool alone, as a closed terminal or kill(1) would
                out, err = shell.communicate(timeout=10)
                self.assertNotIn("the next step ran", out)
                self.assertEqual(shell.returncode, 128 + signo, err)
                self.assertEqual(emu.levels()["usb"], "00000000")

    def test_watching_ends_by_each_stop_signal(self):
        emu = {name: self.board(name) for name in ("qm5810", "qm5610")}
        commands = [
            ("qm5810", ["watch", "gpio"], "MC_API_EXT_GPIO_MULTI_READ"),
            ("qm5610", ["sensor", "--watch", "--interval", "50"], "Check_Near_Sensor"),
        ]
        for board, args, read_op in commands:
            for signo in STOPS:
                with self.subTest(command=args[0], signal=signo.name):
                    before = emu[board].count(read_op)
                    proc = start(f"{board}ctl", "--device", emu[board].device, *args)
                    self.addCleanup(reap, proc)
                    wait_until(lambda: emu[board].count(read_op) >= before + 3, what="watching")
                    proc.send_signal(signo)
                    out, err, in_time = ended_within(proc, END_BOUND, time.monotonic())
                    self.assertTrue(in_time, "the stop took longer than a second")
                    self.assertEqual(proc.returncode, -signo, err)
                    if board == "qm5610":
                        self.assertIn(f"stopped by a signal after {len(out.splitlines())} readings", err)

    def test_a_terminal_that_takes_no_more_output_never_holds_a_stop_up(self):
        # Output stopped as by Ctrl-S: every write to the terminal waits.
        cases = [
            # (signals, 0.2 s apart; the one the tool ends by)
            ((signal.SIGTERM,), signal.SIGTERM),
            ((signal.SIGTERM, signal.SIGINT), signal.SIGINT),
        ]
        emu = self.board("qm5810")
        board, args, switch_op, words = BLINKS[0]
        for signals, ends_by in cases:
            with self.subTest(signals=[s.name for s in signals]):
                master, terminal = os.openpty()
                self.addCleanup(os.close, master)
                self.addCleanup(os.close, terminal)
                proc = self.run_blink(emu, args, switch_op, stdout=terminal, stderr=terminal)
                os.write(master, b"\x13")
                time.sleep(0.5)  # the progress line is held up now
                for k, signo in enumerate(signals):
                    if k:
                        time.sleep(0.2)
                    proc.send_signal(signo)
                    if k == 0:
                        sent = time.monotonic()
                proc.wait(timeout=10)
                self.assertLess(time.monotonic() - sent, END_BOUND, "the stop took longer than a second")
                self.assertEqual(proc.returncode, -ends_by)
                if len(signals) == 1:
                    levels = emu.levels()
                    self.assertEqual([levels[w] for w, _, _ in words], [low for _, low, _ in words])


if __name__ == "__main__":
    unittest.main()
