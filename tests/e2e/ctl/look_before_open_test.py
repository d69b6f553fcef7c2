"""A device that is no terminal is looked at and refused, never opened: both
tools (so both libraries) and devices --probe, given /dev/ptmx (opening it
would make a pseudo-terminal), /dev/null, a FIFO, a folder and a plain file.
strace tells whether any of them was opened (inotify cannot: the kernel gives
no open events for terminal devices); the FIFO's reader and the file show that
nothing was written."""

import json
import os
import shutil
import tempfile
import unittest

from ctl_runner import json_lines, run


@unittest.skipUnless(shutil.which("strace"), "no strace (Debian package strace)")
class LookBeforeOpen(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qm-look-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(self.fifo)
        # A reader, so that an open for writing would go through and be seen.
        self.reader = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, self.reader)
        self.file = os.path.join(self.dir, "file")
        open(self.file, "w").close()
        self.report = os.path.join(self.dir, "opened")

    def devices(self):
        return ["/dev/ptmx", "/dev/null", self.fifo, self.dir, self.file]

    def run_private(self, program, *args, env=None):
        watched = [a for p in self.devices() for a in ("-P", p)]
        wrapper = ["strace", "-f", "-qq", "-e", "signal=none", "-e", "trace=open,openat,openat2,creat", "-o",
                   self.report, *watched]
        # LeakSanitizer cannot run under ptrace; a sanitizer build's leaks are found by the runs without strace.
        env = {**(env or {}), "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
        done = run(program, *args, env=env, wrapper=wrapper)
        with open(self.report) as f:
            self.assertEqual(f.read(), "", "opened")
        return done

    def assert_untouched(self):
        try:
            written = os.read(self.reader, 64)  # b"" with no writer, as after one that wrote nothing
        except BlockingIOError:
            written = b""
        self.assertEqual(written, b"")
        self.assertEqual(os.path.getsize(self.file), 0)

    def test_the_tools_refuse_them_unopened(self):
        for program, prefix in (("qm5810ctl", "libQM5810"), ("qm5610ctl", "libQM5610")):
            for device in self.devices():
                with self.subTest(program=program, device=device):
                    done = self.run_private(program, "--device", device, "--json", "info")
                    self.assertEqual(done.returncode, 3, done.stderr)
                    self.assertIn(f"{prefix}: {device} is not a serial device\n", done.stderr)
                    self.assertEqual(json_lines(done.stdout)[0]["error"]["kind"], "no_device")
                    self.assert_untouched()

    def test_the_probe_calls_them_no_board_unopened(self):
        for device in self.devices():
            with self.subTest(device=device):
                done = self.run_private("qm5810ctl", "--json", "devices", "--probe", env={"QM5810_DEVICE": device})
                self.assertEqual(done.returncode, 0, done.stderr)
                first = json.loads(done.stdout)["devices"][0]
                self.assertEqual(first["path"], device)
                self.assertEqual(first["probe"], {"outcome": "not_a_board", "reason": f"{device} is not a serial device"})
                self.assertEqual(done.stderr, "")
                self.assert_untouched()


if __name__ == "__main__":
    unittest.main()
