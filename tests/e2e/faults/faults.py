"""What the fault tests share: an emulator behind a link, steered through its
control lines, and checks that a program stays alive and answering in time."""

import os
import subprocess
import sys
import tempfile
import time

import pyatspi

from atspi_app import App
from recording import built

# The longest a technician may wait for the window to answer a click, whatever
# the board does: far above any wait of the libraries (under 100 ms an exchange),
# so that it holds on a loaded two-core machine, yet a blocked loop fails it.
RESPONSE_BOUND = 3.0
# Starting a program and seeing it on the accessibility bus, on a loaded machine.
START_TIMEOUT = 20.0


def start(argv, env):
    """Starts the program. On a loaded machine a program has been seen, now and
    then, never to appear on the accessibility bus; a second start is then made,
    and a program that does not appear twice fails the test."""
    # The accessibility bus and its registry up first: a program that starts
    # while they are being launched may never register (seen on two cores).
    pyatspi.Registry.getDesktop(0).childCount
    try:
        return App.start(argv, env, timeout=START_TIMEOUT)
    except TimeoutError as e:
        print(f"note: {e}; starting it once more", file=sys.stderr)
        return App.start(argv, env, timeout=START_TIMEOUT)


def check(cond, what):
    if not cond:
        raise AssertionError(what)


class Emulator:
    """A board emulator whose pseudo-terminal is reached through a short link
    (it fits qm5810_testap's 29 characters and survives hangup and back)."""

    def __init__(self, program, *options):
        self.folder = tempfile.mkdtemp(prefix="qf")
        self.link = os.path.join(self.folder, "dev")
        self.log = os.path.join(self.folder, "requests.log")
        argv = [built(program), "--log", self.log, "--link", self.link, *options]
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.path = self._path_line()

    def _path_line(self):
        line = self.proc.stdout.readline().strip()
        check(line.startswith("/dev/"), f"emulator printed {line!r}")
        return line

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def state(self):
        """Every level; also tells that every control line sent before is taken."""
        self.send("state")
        while True:
            line = self.proc.stdout.readline()
            check(line, "the emulator ended")
            if line.startswith("state "):
                return dict(word.split("=", 1) for word in line.split()[1:])

    def control(self, line):
        self.send(line)
        self.state()

    def hangup(self):
        self.control("hangup")

    def back(self):
        self.send("back")
        self.path = self._path_line()
        check(os.path.realpath(self.link) == self.path, "the link points at the new pseudo-terminal")

    def requests(self):
        """(operation, arguments) of each request the board received, in order."""
        with open(self.log) as f:
            return [(w[1], w[2:]) for w in (line.split() for line in f) if len(w) >= 2]

    def count(self, operation, *args):
        return sum(1 for op, a in self.requests() if op == operation and (not args or a == list(args)))

    def quiet(self, still=0.8, timeout=10.0):
        """Waits until no request has come for `still` seconds: every timer that
        was stopping has had its last tick."""
        end = time.monotonic() + timeout
        seen, since = len(self.requests()), time.monotonic()
        while time.monotonic() - since < still:
            check(time.monotonic() < end, "the board's line never fell quiet")
            time.sleep(0.05)
            now = len(self.requests())
            if now != seen:
                seen, since = now, time.monotonic()

    def quit(self):
        if self.proc.poll() is None:
            self.send("quit")
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def to_front(app):
    """Raises the program's windows above the others' (there is no window
    manager), so that the pointer reaches the program a test clicks."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                         capture_output=True, text=True).stdout.split()
    for window in ids:
        subprocess.run(["xdotool", "windowraise", window], check=True)


def answered_in_time(app, action, done, what):
    """Runs action (a click) and waits for done(); the window must answer within
    the response bound."""
    start = time.monotonic()
    action()
    app.wait_for(done, timeout=RESPONSE_BOUND + 5, what=what)
    took = time.monotonic() - start
    check(took <= RESPONSE_BOUND, f"{what} took {took:.2f} s")


def counter_value(row):
    return int(row.counter() or "0")


def keeps_blinking(app, row, seconds=2.0, period=0.3):
    """The row's blink timer goes on: its counter rises at about its period and its
    label shows a level word. Generous: a third of the ticks due is enough."""
    before = counter_value(row)
    time.sleep(seconds)
    after = counter_value(row)
    check(after - before >= int(seconds / period / 3), f"counter went from {before} to {after} in {seconds} s")
    label = row.label()
    check(label.endswith(("HI  ", "LO")), f"blinking row shows {label!r}")


def ends_cleanly(app):
    """Closing the window ends the program with status 0 (no crash on the way)."""
    check(app.running(), "the program still runs")
    app.close_window()
    try:
        code = app.proc.wait(15)
    except subprocess.TimeoutExpired:
        raise AssertionError("the program did not end when its window was closed")
    check(code == 0, f"exit status {code}; stderr: {app.stderr()[-2000:]}")


def dismiss_dialog(app, primary, secondary):
    dialog = app.wait_dialog(timeout=RESPONSE_BOUND + 5)
    check((dialog.primary, dialog.secondary) == (primary, secondary),
          f"dialog {dialog.primary!r} / {dialog.secondary!r}")
    check(dialog.modal, "the dialog is modal")
    dialog.ok()
    app.wait_for(lambda: not app.dialogs(), what="the dialog to close")
