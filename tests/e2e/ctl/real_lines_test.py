"""Both tools on lines that are not clean, against the emulators over a real
pseudo-terminal: one lost or damaged answer is asked again and costs nothing;
an adapter's latency and a slow line are allowed for with the answer
allowance; a board still answering whoever had the line before is no other
device; a board away during a wait is a fixture fault (exit 3), not a failed
unit; a short absence with damaged answers after it does not end a blink."""

import os
import subprocess
import time
import unittest

from ctl_runner import reap, run, start, valid_record, valid_results, wait_until
from qmboard import Emulator
from qmtest.frames import HELLO, request_frame
from qmtest.relay import DelayRelay

# Each tool's commands, each given the board on a line that loses or damages one answer.
COMMANDS = {
    "qm5810ctl": [("info",), ("get", "usb3"), ("set", "usb2=hi"), ("wait", "usb1=lo", "--timeout", "2")],
    "qm5610ctl": [("info",), ("sensor",), ("set", "usb1=on"), ("wait", "sensor", "--min", "100", "--timeout", "2")],
}
BOARDS = {"qm5810ctl": "qm5810", "qm5610ctl": "qm5610"}
SETTING = {"qm5810ctl": "QM5810_ANSWER_MS", "qm5610ctl": "QM5610_ANSWER_MS"}


class RealLinesTest(unittest.TestCase):
    def board(self, tool, **options):
        emu = Emulator(BOARDS[tool], **options)
        self.addCleanup(emu.remove)
        if tool == "qm5610ctl":
            emu.control("sensor 150")
        return emu

    def test_one_lost_or_damaged_answer_is_asked_again_and_the_step_passes(self):
        for tool, commands in COMMANDS.items():
            emu = self.board(tool, instant=True)
            for command in commands:
                for fault in ("drop 1", "corrupt 1"):
                    with self.subTest(tool=tool, command=command, fault=fault):
                        emu.control(fault)
                        emu.state()
                        done = run(tool, "--device", emu.device, "--json", *command)
                        self.assertEqual(done.returncode, 0, done.stderr)
                        result = valid_results(done.stdout)[-1]
                        self.assertEqual(result["repeated"], 1, done.stdout)
                        self.assertNotIn("error", result)

    def test_a_blink_switch_whose_answer_is_lost_is_confirmed_and_counted_once(self):
        for fault in ("drop 1", "corrupt 1", "drop 2"):
            with self.subTest(fault=fault):
                emu = self.board("qm5810ctl", instant=True)
                proc = start("qm5810ctl", "--device", emu.device, "--json", "blink", "usb1", "--period", "300",
                             "--cycles", "3")
                self.addCleanup(reap, proc)
                wait_until(lambda: emu.count("MC_API_USB_SINGLE_WRITE", "2", "1") >= 1, what="the first switch")
                emu.control(fault)
                out, err = proc.communicate(timeout=20)
                self.assertEqual(proc.returncode, 0, err)
                usb1 = valid_results(out)[-1]["outputs"][0]
                self.assertEqual((usb1["commanded"], usb1["confirmed"]), (6, 6))

    def test_a_bad_answer_allowance_is_a_usage_error(self):
        emu = self.board("qm5810ctl", instant=True)
        for tool in COMMANDS:
            for value in ("abc", "-1", "5001", "1.5", ""):
                with self.subTest(tool=tool, option=value):
                    done = run(tool, "--device", emu.device, "--answer-ms", value, "info")
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn("--answer-ms", done.stderr)
                if value:
                    with self.subTest(tool=tool, setting=value):
                        done = run(tool, "--device", emu.device, "info", env={SETTING[tool]: value})
                        self.assertEqual(done.returncode, 2, done.stderr)
                        self.assertIn(SETTING[tool], done.stderr)

    def test_a_slow_line_fails_with_the_hint_and_passes_with_the_allowance(self):
        # A round trip longer than the wire's margin holds, yet short enough that
        # the first sending's answer comes while the second one's is awaited.
        for tool, delay_ms in (("qm5810ctl", 25), ("qm5610ctl", 15)):
            with self.subTest(tool=tool):
                emu = self.board(tool)
                relay = DelayRelay(os.path.realpath(emu.device), delay_ms)
                self.addCleanup(relay.close)
                bare = run(tool, "--device", relay.device, "--json", "info")
                self.assertEqual(bare.returncode, 3, bare.stderr)
                self.assertIn(SETTING[tool] + "=MS", bare.stderr)
                allowed = run(tool, "--device", relay.device, "--answer-ms", "60", "--json", "info")
                self.assertEqual(allowed.returncode, 0, allowed.stderr)
                self.assertEqual(valid_results(allowed.stdout)[0]["answer_ms"], 60)
                by_setting = run(tool, "--device", relay.device, "get" if tool == "qm5810ctl" else "sensor",
                                 env={SETTING[tool]: "60"})
                self.assertEqual(by_setting.returncode, 0, by_setting.stderr)

    def test_the_adapters_latency_is_allowed_for_and_no_switch_is_lost(self):
        # The emulator hands its answers over every 16 or 32 ms, as an FTDI
        # adapter's latency timer does; a pseudo-terminal has no timer the
        # kernel tells of, so the allowance stands for it here.
        for chunk in ("16", "32"):
            with self.subTest(chunk=chunk):
                emu = self.board("qm5810ctl", extra_args=("--chunk", chunk))
                done = run("qm5810ctl", "--device", emu.device, "--answer-ms", chunk, "--json", "blink", "all",
                           "--period", "400", "--cycles", "3")
                self.assertEqual(done.returncode, 0, done.stderr)
                for output in valid_results(done.stdout)[-1]["outputs"]:
                    self.assertEqual((output["commanded"], output["confirmed"]), (6, 6), output["name"])

    def test_a_board_still_answering_the_last_client_is_no_other_device(self):
        for tool in COMMANDS:
            for left in (1, 20, 100):
                for pause in (0, 0.02):
                    with self.subTest(tool=tool, requests_left=left, pause=pause):
                        emu = self.board(tool)
                        # A client that asks HELLO many times and leaves without reading, as a killed run does.
                        fd = os.open(emu.device, os.O_RDWR | os.O_NOCTTY)
                        os.write(fd, b"".join(request_frame(HELLO, sequence) for sequence in range(1, left + 1)))
                        os.close(fd)
                        time.sleep(pause)
                        began = time.monotonic()
                        done = run(tool, "--device", emu.device, "info")
                        self.assertNotIn("is not a", done.stderr)
                        if left < 100:
                            self.assertEqual(done.returncode, 0, done.stderr)
                        else:
                            # Its backlog may outlast one open; the board is never refused for it.
                            end = began + 3
                            while done.returncode != 0 and time.monotonic() < end:
                                done = run(tool, "--device", emu.device, "info")
                                self.assertNotIn("is not a", done.stderr)
                            self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_board_away_during_a_wait_is_a_fixture_fault(self):
        for back in (False, True):
            with self.subTest(back=back):
                emu = self.board("qm5810ctl", instant=True)
                log = os.path.join(emu.folder, "record.jsonl")
                proc = start("qm5810ctl", "--device", emu.device, "--json", "--log", log, "wait", "usb1=hi",
                             "--timeout", "1.5")
                self.addCleanup(reap, proc)
                wait_until(lambda: emu.count("MC_API_USB_MULTI_READ") >= 2, what="the wait reading")
                emu.hangup()
                if back:
                    time.sleep(0.4)
                    emu.back()
                out, err = proc.communicate(timeout=20)
                self.assertEqual(proc.returncode, 3, err)
                result = valid_results(out)[-1]
                self.assertEqual(result["error"]["kind"], "no_answer")
                self.assertIn("fixture", result["error"]["message"])
                states = [line["state"] for line in valid_record(log) if line["record"] == "link"]
                self.assertEqual(states[0], "gone", states)
                if back:
                    self.assertIn("connected", states)

    def test_a_short_absence_and_damaged_answers_after_it_do_not_end_a_blink(self):
        for tool, output in (("qm5810ctl", "usb1"), ("qm5610ctl", "usb1")):
            for corrupt in (1, 2, 3):
                with self.subTest(tool=tool, corrupt=corrupt):
                    emu = self.board(tool)
                    began = time.monotonic()
                    proc = start(tool, "--device", emu.device, "--json", "blink", output, "--period", "300",
                                 "--duration", "4")
                    self.addCleanup(reap, proc)
                    time.sleep(1.0)
                    emu.hangup()
                    time.sleep(0.2)
                    emu.control(f"corrupt {corrupt}")
                    emu.back()
                    out, err = proc.communicate(timeout=20)
                    self.assertGreaterEqual(time.monotonic() - began, 3.9, err)
                    self.assertNotIn("stopped answering", err)
                    self.assertTrue(valid_results(out)[-1]["board_answering"], err)


if __name__ == "__main__":
    unittest.main()
