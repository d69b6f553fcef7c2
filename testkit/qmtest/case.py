"""unittest cases for tests that drive a whole program: programs, emulators and
recording libraries that clean up after the test, and the checks such tests share
(a dialog's texts, a window that answers in time, a row that keeps blinking, a
program that ends cleanly)."""

import os
import subprocess
import time
import unittest

from qmboard import Emulator

from .atspi import App, DEFAULT_TIMEOUT, START_TIMEOUT
from .paths import built
from .recording import Recording

# The longest a technician may wait for the window to answer a click, whatever
# the board does: far above any wait of the libraries (under 100 ms an exchange),
# so that it holds on a loaded two-core machine, yet a blocked loop fails it.
RESPONSE_BOUND = 3.0


class ProgramCase(unittest.TestCase):
    """A test of built programs under a display with an accessibility bus
    (testkit/isolated.sh gives both); without a display it is skipped."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not os.environ.get("DISPLAY"):
            raise unittest.SkipTest("no X display: run it under testkit/isolated.sh (ctest does)")

    def start(self, program, env=None, timeout=START_TIMEOUT, argv_prefix=()):
        """Starts the built program (a name in QM_BIN_DIR, or a full argv list),
        closed when the test ends. A GTK critical in it ends it, failing the test
        (testkit/isolated.sh makes criticals fatal)."""
        argv = [*argv_prefix, built(program)] if isinstance(program, str) else list(program)
        app = App.start(argv, env, timeout=timeout, attempts=2)
        self.addCleanup(app.close)
        return app

    def emulator(self, board, **options):
        """An Emulator (same options), stopped and removed when the test ends."""
        emulator = Emulator(board, **options)
        self.addCleanup(emulator.remove)
        return emulator

    def recording(self, results=None):
        """The recording board library's folder, with these results scripted."""
        rec = Recording()
        self.addCleanup(rec.remove)
        if results:
            rec.script(results)
        return rec

    def wait_calls(self, rec, expected, timeout=10.0):
        """Waits until the recording library's call log holds exactly expected."""
        end = time.monotonic() + timeout
        while rec.calls() != expected:
            if time.monotonic() > end:
                self.assertEqual(rec.calls(), expected, "the calls the library received")
            time.sleep(0.05)

    def assertDialog(self, app, primary, secondary, role=None, timeout=DEFAULT_TIMEOUT):
        """A modal message dialog with these texts comes up; OK closes it."""
        dialog = app.wait_dialog(timeout=timeout)
        self.assertEqual((dialog.primary, dialog.secondary), (primary, secondary), "the dialog's texts")
        self.assertTrue(dialog.modal, "the dialog is modal")
        if role:
            self.assertEqual(dialog.role, role, "the dialog's role")
        dialog.ok()
        app.wait_for(lambda: not app.dialogs(), what="the dialog to close")

    def assertAnswersInTime(self, app, action, done, what, bound=RESPONSE_BOUND):
        """Runs action (a click) and waits for done(): the window answers within bound."""
        start = time.monotonic()
        action()
        app.wait_for(done, timeout=bound + 5, what=what)
        took = time.monotonic() - start
        self.assertLessEqual(took, bound, f"{what} took {took:.2f} s")

    def assertKeepsBlinking(self, row, seconds=2.0, period=0.3):
        """The row's blink timer goes on: its counter rises at about its period and
        its label shows a level word. Generous: a third of the ticks due is enough."""
        before = int(row.counter() or "0")
        time.sleep(seconds)
        after = int(row.counter() or "0")
        self.assertGreaterEqual(after - before, int(seconds / period / 3),
                                f"counter went from {before} to {after} in {seconds} s")
        self.assertTrue(row.label().endswith(("HI  ", "LO")), f"blinking row shows {row.label()!r}")

    def assertEndsCleanly(self, app, timeout=15):
        """Closing the window ends the program with status 0 (no crash on the way)."""
        self.assertTrue(app.running(), "the program still runs")
        app.close_window()
        try:
            code = app.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end when its window was closed")
        self.assertEqual(code, 0, f"exit status; stderr: {app.stderr()[-2000:]}")


def main():
    """Runs the test module's cases, saying each one."""
    unittest.main(verbosity=2)
