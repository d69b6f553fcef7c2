"""The README's scripting examples run as written: the step file with the
command line its first line gives, and the "Scripting a test" script (its
10-second blink made short), against the emulator on the path the README names
being a link of our own."""

import os
import re
import shlex
import subprocess
import tempfile
import unittest

from ctl_runner import valid_record
from qmboard import Emulator
from qmtest.paths import bin_dir


def readme_block(first_line_start):
    """The README's fenced block whose first line starts so."""
    with open(os.path.join(os.environ["QM_SOURCE_DIR"], "README.md")) as f:
        text = f.read()
    for block in re.findall(r"```[a-z]*\n(.*?)```", text, re.S):
        if block.startswith(first_line_start):
            return block
    raise AssertionError(f"no block starting {first_line_start!r} in the README")


class ReadmeTest(unittest.TestCase):
    def setUp(self):
        self.emu = Emulator("qm5810", instant=True)
        self.addCleanup(self.emu.remove)
        self.folder = tempfile.mkdtemp(prefix="qm-readme-")
        self.env = dict(os.environ, PATH=bin_dir() + os.pathsep + os.environ["PATH"], QM5810_DEVICE=self.emu.device)

    def tearDown(self):
        for name in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, name))
        os.rmdir(self.folder)

    def test_the_step_file_runs_as_written(self):
        steps = readme_block("# steps.txt")
        command = re.match(r"# steps\.txt: run with\s+(.*)\n", steps).group(1)
        with open(os.path.join(self.folder, "steps.txt"), "w") as f:
            f.write(steps)
        done = subprocess.run(shlex.split(command), cwd=self.folder, env=self.env, capture_output=True, text=True,
                              timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.endswith("batch: 5 of 5 steps run, 5 passed\n"), done.stdout)
        lines = valid_record(os.path.join(self.folder, "run.jsonl"))
        self.assertEqual([s["outcome"] for s in lines if s["record"] == "step"], ["done"] * 5)
        self.assertEqual(self.emu.levels()["usb"], "00000000")

    def test_the_scripting_example_runs_as_written(self):
        script = readme_block("#!/bin/sh")
        self.assertIn("export QM5810_DEVICE=/tmp/qm5810\n", script)
        # The emulator's own link for /tmp/qm5810, and a blink of a second for ten.
        script = script.replace("/tmp/qm5810", self.emu.device).replace("--duration 10", "--duration 1")
        done = subprocess.run(["sh", "-c", script], cwd=self.folder, env=self.env, capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("firmware", done.stdout)
        lines = valid_record(os.path.join(self.folder, "run.jsonl"))
        ends = [line for line in lines if line["record"] == "end"]
        self.assertEqual([e["exit_code"] for e in ends], [0, 0, 0, 0])
        # One test: every header names the unit and the same id.
        headers = [line for line in lines if line["record"] == "header"]
        self.assertEqual({(h["unit"], h["test_id"]) for h in headers}, {("SN-0042", ends[0]["test_id"])})


if __name__ == "__main__":
    unittest.main()
