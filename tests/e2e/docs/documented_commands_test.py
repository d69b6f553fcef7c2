"""Every shell command the README, docs/*.md and the man pages' examples show
runs as written against the emulators, each in a private /tmp (a mount
namespace); the few that a docs-test marker keeps out say why. The man pages
read as text, with no roff request left in a line."""

import concurrent.futures
import json
import os
import re
import subprocess
import sys
import unittest

from doc_commands import Command, documented_commands
from qmtest.consoles import private_namespace_available
from qmtest.paths import bin_dir

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ["QM_SOURCE_DIR"]
# Sized for a loaded two-core machine: most commands wait on a line or a timer, not the CPU.
PARALLEL = 4


def run_privately(command: Command) -> dict:
    request = {"command": command.__dict__, "source_dir": SOURCE_DIR, "bin_dir": os.path.abspath(bin_dir())}
    done = subprocess.run(["unshare", "-m", "sh", "-c", 'mount -t tmpfs docs-test /tmp && exec "$@"', "sh",
                           sys.executable, os.path.join(HERE, "run_in_private_tmp.py")],
                          input=json.dumps(request), capture_output=True, text=True, timeout=300,
                          env=dict(os.environ, PYTHONPATH=HERE + os.pathsep + os.environ.get("PYTHONPATH", "")))
    if done.returncode != 0:
        return {"ok": False, "what": f"the runner failed ({done.returncode})", "output": done.stderr}
    return json.loads(done.stdout)


class DocumentedCommandsTest(unittest.TestCase):
    def test_every_documented_command_runs_as_written(self):
        if not private_namespace_available():
            self.skipTest("the commands' /tmp paths need a private mount namespace (unshare -m), which needs root")
        commands = documented_commands(SOURCE_DIR)
        run = [c for c in commands if not c.skip]
        self.assertTrue(run, "no command found in the docs")
        with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
            outcomes = list(pool.map(run_privately, run))
        # A command that reconfigured the build from the look-alike checkout
        # would leave it built from a folder that is gone.
        with open(os.path.join(os.path.dirname(os.path.abspath(bin_dir())), "CMakeFiles", "Makefile.cmake")) as f:
            self.assertNotIn("/tmp/checkout", f.read(), "a command configured the build from the scratch checkout")
        for command, outcome in zip(run, outcomes):
            with self.subTest(command.where):
                self.assertTrue(outcome["ok"], f"{command.where}: {outcome['what']}\n{command.text}"
                                               f"--- its output:\n{outcome['output']}")
        print("kept out:", file=sys.stderr)
        for command in commands:
            if command.skip:
                print(f"  {command.where}: {command.skip}", file=sys.stderr)

    def test_the_man_pages_read_as_text(self):
        pages = sorted(os.listdir(os.path.join(SOURCE_DIR, "packaging", "man")))
        self.assertTrue(pages)
        request = re.compile(r"(^|\s)\.(B|I|BR|BI|IB|IR|RB|RI|TP|PP|SH|SS|nf|fi|RS|RE)(\s|$)")
        for page in pages:
            with self.subTest(page):
                text = subprocess.run(["man", "-l", os.path.join(SOURCE_DIR, "packaging", "man", page)],
                                      env=dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING=""),
                                      capture_output=True, text=True, check=True).stdout
                left = [line.strip() for line in text.splitlines() if request.search(line)]
                self.assertEqual(left, [], f"{page}: a roff request shows as text")


if __name__ == "__main__":
    unittest.main()
