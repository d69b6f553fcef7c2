"""qm5610ctl when the board goes away after the port was opened (hung up, or
silent), against qm5610-emulator over a real pseudo-terminal: no reading is
given as a reading, a switch is not said to be a failed check, and the exit is
3. With the recording library, which has no link-state operation (linked in
place of ours, or preloaded beside it), the tool cannot tell and nothing changes."""

import subprocess
import time
import unittest

from ctl_runner import json_lines, reap, run, start, valid_results, wait_until
from qmboard import Emulator
from qmtest.recording import Recording

READING = 173
AWAYS = [("hangup", "is gone"), ("silent on", "does not answer")]

# (step run after the board went away, what stderr says then)
STEPS = [
    ("sensor", "no sensor reading: the board on {device} {away}"),
    ("info", "no sensor reading: the board on {device} {away}"),
    ("set usb1=on", "usb1: not switched: the board on {device} {away}"),
    ("wait sensor --min 200 --timeout 5", "the board on {device} stopped answering"),
]


class BoardAwayTest(unittest.TestCase):
    def board(self):
        emu = Emulator("qm5610", instant=True)
        self.addCleanup(emu.remove)
        emu.control(f"sensor {READING}")
        return emu

    def test_a_step_after_the_board_went_away_gives_no_reading_and_exit_3(self):
        for control, away in AWAYS:
            for step, said in STEPS:
                with self.subTest(away=control, step=step):
                    emu = self.board()
                    # One open for both steps: the board goes while the batch sleeps.
                    proc = start("qm5610ctl", "--device", emu.device, "--json", "batch", "-",
                                 stdin=subprocess.PIPE)
                    self.addCleanup(reap, proc)
                    proc.stdin.write(f"sensor\nsleep 800\n{step}\n")
                    proc.stdin.close()
                    proc.stdin = None
                    # Away once the reading is out: a hang-up loses what the line still holds.
                    first_line = proc.stdout.readline()
                    emu.control(control)
                    out, err = proc.communicate(timeout=20)
                    self.assertEqual(proc.returncode, 3, err)
                    first, _, last, _ = valid_results(first_line + out)
                    self.assertEqual(first["sensor"], READING)
                    self.assertNotIn("sensor", last)
                    self.assertEqual(last["error"]["kind"], "no_answer")
                    self.assertIn(said.format(device=emu.device, away=away), err)

    def test_sensor_watch_prints_only_readings_and_ends_with_3(self):
        for control, _ in AWAYS:
            with self.subTest(away=control):
                emu = self.board()
                proc = start("qm5610ctl", "--device", emu.device, "sensor", "--watch", "--interval", "100")
                self.addCleanup(reap, proc)
                shown = proc.stdout.readline() + proc.stdout.readline()
                emu.control(control)
                out, err = proc.communicate(timeout=20)
                self.assertEqual(proc.returncode, 3, err)
                readings = [line.split()[-1] for line in (shown + out).splitlines()]
                self.assertEqual(set(readings), {str(READING)})
                self.assertIn(f"the board on {emu.device} stopped answering after {len(readings)} readings", err)

    def test_blink_switches_made_while_the_board_was_silent_are_exit_3(self):
        emu = self.board()
        proc = start("qm5610ctl", "--device", emu.device, "--json", "blink", "usb1", "--period", "100",
                     "--duration", "3")
        self.addCleanup(reap, proc)
        wait_until(lambda: emu.count("USB_CH1_ON") >= 2, what="blinking")
        emu.control("silent on")
        time.sleep(0.5)
        emu.control("silent off")
        out, err = proc.communicate(timeout=20)
        self.assertEqual(proc.returncode, 3, err)
        self.assertRegex(err, r"usb1: \d+ of \d+ switches did not reach the board: it was away")
        self.assertNotIn("the library reported", err)
        summary = valid_results(out)[0]
        self.assertTrue(summary["outputs"][0]["left"])  # back before the end


class WithoutLinkStateTest(unittest.TestCase):
    """The recording library gives 0 for the sensor, as a board away would through ours."""

    def test_a_library_without_the_operation_changes_nothing(self):
        recording = Recording()
        self.addCleanup(recording.remove)
        for how, env in [("in place of ours", recording.env()), ("preloaded", recording.preloaded_env("qm5610"))]:
            for args, code, out in [(["sensor"], 0, "0\n"), (["set", "usb1=on"], 0, "")]:
                with self.subTest(library=how, args=args):
                    done = run("qm5610ctl", "--device", "/dev/qm-test", *args, env=env)
                    self.assertEqual((done.returncode, done.stdout, done.stderr), (code, out, ""))
            info = json_lines(run("qm5610ctl", "--device", "/dev/qm-test", "--json", "info", env=env).stdout)[0]
            self.assertEqual(info["sensor"], 0)


if __name__ == "__main__":
    unittest.main()
