"""Every shell command the README, docs/*.md and the man pages' examples show
runs as written against the emulators, each in a private /tmp (a mount
namespace); the few that a docs-test marker keeps out say why. The man pages
read as text, with no roff request left in a line."""

import concurrent.futures
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

from doc_commands import Command, documented_commands
from qmtest.consoles import private_namespace_available
from qmtest.paths import bin_dir

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ["QM_SOURCE_DIR"]
# Sized for a loaded two-core machine: most commands wait on a line or a timer, not the CPU.
PARALLEL = 4
# Beyond the longest a command may take (run_in_private_tmp.TIMEOUT_S) and its stopping.
RUNNER_TIMEOUT_S = 200


# The command's own /tmp (a tmpfs) and network namespace, where an X server it
# starts (testkit/isolated.sh) can take no display of the machine's, and no
# path of the docs' is anyone else's. The test's display stays reachable: its
# socket is bound in by path, with its lock file, so no server takes its number.
PRIVATE = """set -e
display="${DISPLAY#:}"; display="${display%%.*}"
socket="/tmp/.X11-unix/X$display"; lock="/tmp/.X$display-lock"
owner=""
if [ -n "$display" ] && [ -S "$socket" ]; then
  owner="$(cat "$lock" 2>/dev/null || true)"
  mount --bind "$socket" "$HOLD"
fi
# A checkout or a build under /tmp stays where it is: the old /tmp is kept
# aside, and those folders are bound back into the new one.
mount --rbind /tmp /mnt
mount -t tmpfs docs-test /tmp
old_ifs=$IFS; IFS=:
for kept in $KEEP; do
  case "$kept" in /tmp/*) mkdir -p "$kept" && mount --rbind "/mnt/${kept#/tmp/}" "$kept" ;; esac
done
IFS=$old_ifs
mkdir -m 1777 /tmp/.X11-unix
if [ -n "$display" ] && [ -S "$HOLD" ]; then
  touch "$socket" && mount --bind "$HOLD" "$socket" && umount "$HOLD"
  [ -z "$owner" ] || echo "$owner" >"$lock"
fi
ip link set lo up
exec "$@"
"""


def run_privately(command: Command, hold: str) -> dict:
    request = {"command": command.__dict__, "source_dir": SOURCE_DIR, "bin_dir": os.path.abspath(bin_dir())}
    kept = [os.path.realpath(p) for p in (SOURCE_DIR, os.path.dirname(request["bin_dir"]))]
    # Files, not pipes: whatever a command leaves running cannot hold the reading up.
    with tempfile.TemporaryFile("w+") as said, tempfile.TemporaryFile("w+") as result:
        runner = subprocess.Popen(["unshare", "-mn", "sh", "-c", PRIVATE, "sh",
                                   sys.executable, os.path.join(HERE, "run_in_private_tmp.py")],
                                  stdin=subprocess.PIPE, stdout=result, stderr=said, text=True,
                                  start_new_session=True,
                                  env=dict(os.environ, HOLD=hold,
                                           KEEP=os.pathsep.join(kept),
                                           PYTHONPATH=HERE + os.pathsep + os.environ.get("PYTHONPATH", "")))
        runner.stdin.write(json.dumps(request))
        runner.stdin.close()
        try:
            runner.wait(timeout=RUNNER_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            os.killpg(runner.pid, signal.SIGKILL)
            runner.wait()
        said.seek(0)
        result.seek(0)
        text = result.read()
        if runner.returncode != 0 or not text:
            return {"ok": False, "what": f"the runner ended with {runner.returncode} within {RUNNER_TIMEOUT_S} s",
                    "output": said.read()}
        return json.loads(text)


class DocumentedCommandsTest(unittest.TestCase):
    def test_every_documented_command_runs_as_written(self):
        if not private_namespace_available():
            self.skipTest("the commands' /tmp paths need a private mount namespace (unshare -m), which needs root")
        commands = documented_commands(SOURCE_DIR)
        run = [c for c in commands if not c.skip]
        self.assertTrue(run, "no command found in the docs")
        # Where the test's display socket is held while /tmp is replaced: a file
        # outside /tmp, bound over in each command's namespace only.
        fd, hold = tempfile.mkstemp(prefix=".docs-test-display.", dir=os.path.dirname(os.path.abspath(bin_dir())))
        os.close(fd)
        self.addCleanup(os.remove, hold)
        with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
            outcomes = list(pool.map(lambda c: run_privately(c, hold), run))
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
