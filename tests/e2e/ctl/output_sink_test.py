"""Output that cannot be written, against the emulators: standard output on
/dev/full or closed, and a --log record with no room, make the run a failure
(exit 4) with one line on standard error; a --log that is not a regular file (a
device, a FIFO nobody reads, a directory, a socket) is refused with exit 2
before the board is reached. A run that goes on until stopped still ends by
one SIGTERM, within a second."""

import os
import resource
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from ctl_runner import json_lines, reap, run, start, wait_until
from qmboard import Emulator

STOP = "stopped"  # runs until a SIGTERM ends it, by that signal
END_BOUND = 1.8  # the tools promise one second; the rest is room for a loaded machine
LOG_ROOM = 64  # bytes: the size of a record that has no room left

# (tool, arguments, a request that shows it is running, on a standard output
# that takes nothing, with a --log that has no room)
COMMANDS = [
    ("qm5810ctl", ["get"], None, 4, 4),
    ("qm5810ctl", ["--json", "get", "usb1"], None, 4, 4),
    ("qm5810ctl", ["set", "usb3=hi"], None, 0, 4),  # prints nothing
    ("qm5810ctl", ["blink", "usb1", "--period", "100", "--duration", "60"], "MC_API_USB_MULTI_READ", STOP, STOP),
    ("qm5810ctl", ["watch", "gpio"], "MC_API_EXT_GPIO_MULTI_READ", STOP, STOP),
    ("qm5610ctl", ["--json", "info"], None, 4, 4),
    ("qm5610ctl", ["sensor", "--watch", "--interval", "50"], "Check_Near_Sensor", 4, STOP),
    ("qm5610ctl", ["blink", "usb1", "--period", "60", "--duration", "60"], "USB_CH1_OFF", STOP, STOP),
]


def no_room():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LOG_ROOM, LOG_ROOM))
    # The write fails with EFBIG instead of killing the tool.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


class OutputSinkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.boards = {"qm5810ctl": Emulator("qm5810", instant=True), "qm5610ctl": Emulator("qm5610", instant=True)}
        cls.folder = tempfile.mkdtemp(prefix="qm-sink-")
        cls.fifo = os.path.join(cls.folder, "fifo")
        os.mkfifo(cls.fifo)
        cls.socket_path = os.path.join(cls.folder, "socket")
        cls.listener = socket.socket(socket.AF_UNIX)
        cls.listener.bind(cls.socket_path)

    @classmethod
    def tearDownClass(cls):
        cls.listener.close()
        for emu in cls.boards.values():
            emu.remove()
        for name in os.listdir(cls.folder):
            os.unlink(os.path.join(cls.folder, name))
        os.rmdir(cls.folder)

    def full_log(self):
        path = os.path.join(self.folder, "full.jsonl")
        with open(path, "w") as f:
            f.write("x" * (LOG_ROOM - 1) + "\n")
        return path

    def run_case(self, tool, args, running_op, expected, options=(), **popen):
        """Runs the tool; a STOP case gets one SIGTERM once it is running. Gives
        (exit code, stderr, seconds from the SIGTERM, or from the start, to the end)."""
        emu = self.boards[tool]
        before = emu.count(running_op) if running_op else 0
        began = time.monotonic()
        proc = start(tool, "--device", emu.device, *options, *args, stdin=subprocess.DEVNULL, **popen)
        self.addCleanup(reap, proc)
        if expected == STOP:
            wait_until(lambda: emu.count(running_op) >= before + 3, what="running")
            proc.send_signal(signal.SIGTERM)
            began = time.monotonic()
        _, err = proc.communicate(timeout=8)
        return proc.returncode, err, time.monotonic() - began

    def check(self, code, err, took, expected, line):
        if expected == STOP:
            self.assertEqual(code, -signal.SIGTERM, err)
            self.assertLess(took, END_BOUND, "one SIGTERM did not end it within a second")
        else:
            self.assertEqual(code, expected, err)
        if line:
            self.assertEqual(len([x for x in err.splitlines() if line in x]), 1, err)

    def test_a_standard_output_that_takes_nothing_fails_the_run(self):
        with open("/dev/full", "w") as full:
            sinks = [("/dev/full", {"stdout": full}), ("closed", {"before": lambda: os.close(1)})]
            for sink, popen in sinks:
                for tool, args, running_op, on_stdout, _ in COMMANDS:
                    with self.subTest(stdout=sink, command=[tool, *args]):
                        log = os.path.join(self.folder, "record.jsonl")
                        code, err, took = self.run_case(tool, args, running_op, on_stdout, options=("--log", log),
                                                        **popen)
                        # Only what prints at its end says so: watch printed nothing.
                        says = on_stdout == 4 or (on_stdout == STOP and "blink" in args)
                        self.check(code, err, took, on_stdout, "standard output: cannot write" if says else None)
                        # A closed standard output's number is not the record's: the
                        # results did not go into it.
                        with open(log) as f:
                            records = json_lines(f.read())
                        os.unlink(log)
                        self.assertTrue(all("record" in r for r in records), records)

    def test_a_log_without_room_fails_the_run_at_its_end(self):
        for tool, args, running_op, _, on_log in COMMANDS:
            with self.subTest(command=[tool, *args]):
                log = self.full_log()
                code, err, took = self.run_case(tool, args, running_op, on_log, options=("--log", log),
                                                before=no_room)
                self.check(code, err, took, on_log, f"--log {log}: cannot write")
                with open(log) as f:
                    self.assertEqual(len(f.read()), LOG_ROOM, "nothing was written past the end, nothing truncated")
        self.assertEqual(self.boards["qm5810ctl"].levels()["usb"][3], "1", "the set was done all the same")

    def test_a_log_that_is_not_a_regular_file_is_refused_before_the_board_is_reached(self):
        sinks = [("/dev/full", "a device"), (self.fifo, "a FIFO"), (self.folder, "a directory"),
                 (self.socket_path, "a socket")]
        for path, kind in sinks:
            for tool, args, running_op, _, _ in COMMANDS:
                with self.subTest(log=kind, command=[tool, *args]):
                    emu = self.boards[tool]
                    requests = len(emu.requests())
                    code, err, took = self.run_case(tool, args, running_op, 2, options=("--log", path))
                    self.check(code, err, took, 2, f"--log: {path} is {kind}, not a regular file")
                    self.assertEqual(len(emu.requests()), requests, "the board was reached")

    def test_a_log_is_created_and_appended_to_never_truncated(self):
        log = os.path.join(self.folder, "record.jsonl")
        emu = self.boards["qm5810ctl"]
        for _ in range(2):
            done = run("qm5810ctl", "--device", emu.device, "--log", log, "get", "usb1")
            self.assertEqual(done.returncode, 0, done.stderr)
        with open(log) as f:
            headers = [line for line in f if '"program"' in line]
        self.assertEqual(len(headers), 2)
        os.unlink(log)


if __name__ == "__main__":
    unittest.main()
