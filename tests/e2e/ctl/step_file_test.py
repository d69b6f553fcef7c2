"""Step files that are no step file, for both tools: each is refused with exit 2
before the board hears anything, with one line that says why, a JSON error
object and a whole --log record (its header first, its end line last)."""

import os
import shutil
import stat
import tempfile
import unittest

from ctl_runner import run, valid_record, valid_results
from qmboard import Emulator

TOOLS = [("qm5810ctl", "qm5810"), ("qm5610ctl", "qm5610")]


def as_nobody():
    # Root reads any file whatever its mode: an unreadable file is unreadable to another user only.
    if os.geteuid() == 0:
        os.setgid(65534)
        os.setuid(65534)


class HostileStepFilesTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="qm-steps-")
        self.addCleanup(shutil.rmtree, self.folder)
        os.chmod(self.folder, 0o777)  # the unreadable case runs as another user, and writes its record here

    def file(self, name, data, mode=0o644):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return path

    def cases(self):
        """(what, step file argument, run() keywords, what the message says)"""
        return [
            ("a directory", self.folder, {}, "is a directory, not a step file"),
            ("a directory on standard input", "-", {"wrapper": ["sh", "-c", 'exec "$@" < /', "sh"]},
             "standard input is a directory, not a step file"),
            ("/dev/zero", "/dev/zero", {}, "/dev/zero is not a regular file, not a step file"),
            ("/dev/null", "/dev/null", {}, "/dev/null is not a regular file, not a step file"),
            ("an endless pipe", "-", {"wrapper": ["sh", "-c", 'yes "set usb1=hi" | "$@"', "sh"]},
             "standard input holds more than 1048576 bytes"),
            ("a NUL", self.file("nul", b"set usb2=lo\0usb3=hi\n"), {},
             "line 1: a control byte (0x00) at column 12"),
            ("an escape", self.file("esc", b"# fine\nset usb1=hi \x1b[2J\n"), {},
             "line 2: a control byte (0x1b) at column 13"),
            ("a 1 MB line", self.file("long", b"set " + b"x" * 1_000_000 + b"\n"), {},
             "line 1: longer than 4096 bytes"),
            ("a file over 1 MiB", self.file("big", b"# comment\n" * 110_000), {},
             "holds more than 1048576 bytes"),
            ("over 10000 steps", self.file("many", b"set usb1=hi\n" * 10_001), {},
             "line 10001: " + os.path.join(self.folder, "many") + " holds more than 10000 steps"),
            ("an empty file", self.file("empty", b""), {}, "no steps in " + os.path.join(self.folder, "empty")),
            ("comments only", self.file("comments", b"# nothing\n\n   # here\n"), {}, "no steps in "),
            ("a closed standard input", "-", {"wrapper": ["sh", "-c", 'exec "$@" <&-', "sh"]},
             "no steps on standard input"),
            ("an empty standard input", "-", {"input": ""}, "no steps in standard input"),
            ("a missing file", os.path.join(self.folder, "missing"), {}, "No such file or directory"),
            ("an unreadable file", self.file("secret", b"set usb1=hi\n", 0o000), {"before_exec": as_nobody},
             "Permission denied"),
        ]

    def test_each_is_refused_with_its_reason_an_error_object_and_a_whole_record(self):
        for program, board in TOOLS:
            with Emulator(board, instant=True) as emu:
                for what, path, keywords, said in self.cases():
                    with self.subTest(program=program, case=what):
                        log = os.path.join(self.folder, "record.jsonl")
                        heard = len(emu.requests())
                        done = run(program, "--device", emu.device, "--json", "--log", log, "batch", path,
                                   **keywords)
                        self.assertEqual(done.returncode, 2, done.stderr)
                        self.assertIn(f"{program}: ", done.stderr)
                        self.assertIn(said, done.stderr)
                        self.assertLess(len(done.stderr), 400, "one short line, whatever the input")
                        [error] = valid_results(done.stdout)
                        self.assertEqual((error["command"], error["error"]["kind"], error["exit_code"]),
                                         ("batch", "usage", 2))
                        lines = valid_record(log)
                        self.assertEqual([lines[0]["record"], lines[-1]["record"]], ["header", "end"])
                        self.assertEqual((lines[-1]["exit_code"], lines[-1]["outcome"]), (2, "usage"))
                        self.assertEqual(len(emu.requests()), heard, "the board heard nothing")
                        os.remove(log)


if __name__ == "__main__":
    unittest.main()
