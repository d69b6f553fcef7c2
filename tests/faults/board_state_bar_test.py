"""Both programs tell the technician of the board's state in their message bar,
from our libraries' link state, with a row blinking and idle: hung up, back,
fallen silent, answering again. The text shows within 1.5 s of a hang-up and of
the return (idle, at the bar's own look), within 1 s of a hang-up while a row
blinks (at the turn after the switch that found it), changes on the return and stays until Open; the counters go on and
the board's log shows the switches again once it is back. With the recording
library, which has no state operation, there is no bar and nothing new printed.
Each message has its type (an error, a warning, information), and only the
return's has a close button, named Dismiss."""

import os
import re
import shutil
import tempfile
import time

from qmtest.case import ProgramCase, main

# A look every 0.5 s, and room for a loaded machine and the accessibility bus.
NOTICE = 1.5
# A row's switch every 0.3 s finds a hang-up, and the bar shows it at the next
# turn of the main loop; the rest is room for the same.
NOTICE_BLINKING = 1.0
GONE = re.compile(r"The board on (?P<path>\S+) is gone since (?P<at>\d\d:\d\d:\d\d); switches do not reach it\.")
SILENT = re.compile(r"The board on (?P<path>\S+) is not answering since (?P<at>\d\d:\d\d:\d\d); "
                    r"switches do not reach it\.")
REFUSED = re.compile(r"The device back on (?P<path>\S+) is not the one that left: it is another board "
                     r'\(firmware "board-B", was "board-A"\), since (?P<at>\d\d:\d\d:\d\d); switches do not reach it\.')
BACK = re.compile(r"The board on (?P<path>\S+) is back after (?P<away>\d+ s|\d+ min \d+ s); "
                  r"(?:no operation failed while it was away|(?P<lost>\d+) operations? did not reach it)\.")

# The bar's accessible name, after its type, and its buttons.
KINDS = {GONE: ("Error", []), SILENT: ("Warning", []), REFUSED: ("Warning", []), BACK: ("Information", ["Dismiss"])}

PROGRAMS = {
    "qm5810_testap": {"board": "qm5810", "device": "QM5810_DEVICE", "found": "find the device!\nserial_fd_9600 = 55\n",
                      "switches": [("MC_API_USB_SINGLE_WRITE", "3", "1"), ("MC_API_USB_SINGLE_WRITE", "3", "0")],
                      "recording": {}, "asked": ["HELLO", "MC_FIRMWARE_VERSION"]},
    "qm5610_utility": {"board": "qm5610", "device": "QM5610_DEVICE", "found": "find the device!\nserial_fd_115200 = ",
                       "switches": [("USB_CH2_ON",), ("USB_CH2_OFF",)],
                       "recording": {"MC_API_INITPORT": 5}, "asked": ["MC_API_INITPORT", "UART_FW_Version"]},
}


class BoardStateBarTest(ProgramCase):
    def told(self, app, pattern, what, within=None):
        """Waits for the bar to show a text of this pattern (within that many
        seconds, when given), of the type and buttons that message has; gives
        its match."""
        start = time.monotonic()
        app.wait_for(lambda: pattern.fullmatch(app.message()), timeout=(within or 10) + 5,
                     what=f"{what}; the bar says {app.message()!r}")
        took = time.monotonic() - start
        if within is not None:
            self.assertLessEqual(took, within, f"{what} told after {took:.2f} s")
        self.assertEqual(app.message_kind(), KINDS[pattern], f"{what}: the bar's type and buttons")
        return pattern.fullmatch(app.message())

    def assertClock(self, at):
        """A time of day within a few seconds of now."""
        now = time.time()
        seconds = [time.strftime("%H:%M:%S", time.localtime(now - d)) for d in range(0, 6)]
        self.assertIn(at, seconds, "the time the board's state changed")

    def story(self, program, blinking):
        p = PROGRAMS[program]
        emulator = self.emulator(p["board"], instant=True)
        app = self.start(program, {p["device"]: emulator.device})
        app.click("Open")
        app.wait_for(lambda: app.stdout().startswith(p["found"]), what="the first Open")
        row = app.row("USB2:")

        def switched():
            return sum(emulator.count(*s) for s in p["switches"])

        def ask(presses=1):
            # An idle qm5810_testap calls nothing: a press is what asks the board.
            # A switch does not wait for its answer: an unanswered one is
            # counted at the next, and silence takes two of them.
            if not blinking and program == "qm5810_testap":
                for press in range(presses):
                    if press:
                        time.sleep(0.6)
                    row.high()

        if blinking:
            row.set_period("300")
            row.blink(True)
        time.sleep(1.0)
        self.assertEqual(len(app.message_bars()), 1, "one message bar")
        self.assertEqual(app.message(), "", "no message while all is well")

        emulator.hangup()
        gone = self.told(app, GONE, "the board gone", within=NOTICE_BLINKING if blinking else NOTICE)
        self.assertEqual(gone["path"], emulator.device, "the device path")
        self.assertClock(gone["at"])
        if blinking:
            self.assertKeepsBlinking(row)
        else:
            ask()
        before_back = switched()

        emulator.back()
        if not blinking and program == "qm5810_testap":
            # Nothing has asked the device that is there again: not yet answering.
            self.told(app, SILENT, "the device back but not asked", within=NOTICE)
            ask()
        back = self.told(app, BACK, "the board back", within=NOTICE)
        if blinking:
            self.assertGreaterEqual(int(back["lost"] or 0), 1, "the switches lost while it was gone")
            app.wait_for(lambda: switched() >= before_back + 2, what="the blink reaching the board again")
            self.assertKeepsBlinking(row)
        time.sleep(1.0)
        self.assertTrue(BACK.fullmatch(app.message()), f"the return stays told, the bar says {app.message()!r}")
        app.click("Open")
        app.wait_for(lambda: app.message() == "", timeout=NOTICE + 5, what="Open to end the message")

        emulator.control("silent on")
        ask(presses=3)
        self.told(app, SILENT, "the board silent")
        if blinking:
            self.assertKeepsBlinking(row)
        emulator.control("silent off")
        ask(presses=3)
        self.told(app, BACK, "the board answering again")

        if blinking:
            counter = int(row.counter())
            row.blink(False)
            app.wait_for(lambda: int(row.counter()) >= counter, what="the counter kept")
        self.assertNotIn("CRITICAL", app.stderr())
        self.assertEndsCleanly(app)

    def test_blinking(self):
        for program in PROGRAMS:
            with self.subTest(program):
                self.story(program, blinking=True)

    def test_idle(self):
        for program in PROGRAMS:
            with self.subTest(program):
                self.story(program, blinking=False)

    def test_swapped(self):
        """Board A's link removed while a row blinks and, a second later,
        pointed at board B: the bar says B is not the board that left, and B is
        asked only what it is."""
        for program, p in PROGRAMS.items():
            with self.subTest(program):
                a = self.emulator(p["board"], instant=True, extra_args=("--fw", "board-A"))
                b = self.emulator(p["board"], instant=True, extra_args=("--fw", "board-B"))
                folder = tempfile.mkdtemp(prefix="qm")
                self.addCleanup(shutil.rmtree, folder)
                link = os.path.join(folder, "board")  # short enough for the window's entry
                os.symlink(a.pty, link)
                app = self.start(program, {p["device"]: link})
                app.click("Open")
                app.wait_for(lambda: app.stdout().startswith(p["found"]), what="the first Open")
                row = app.row("USB2:")
                row.set_period("300")
                row.blink(True)
                app.wait_for(lambda: sum(a.count(*s) for s in p["switches"]) >= 2, what="blinking on board A")
                a.hangup()
                os.remove(link)
                self.told(app, GONE, "board A gone")
                time.sleep(1.0)
                os.symlink(b.pty, link)
                refused = self.told(app, REFUSED, "board B refused", within=NOTICE + 1.5)
                self.assertEqual(refused["path"], link)
                self.assertClock(refused["at"])
                self.assertKeepsBlinking(row)
                b.quiet(still=0.5)
                self.assertEqual(b.operations(), p["asked"], "board B: asked what it is, and nothing else")
                row.blink(False)
                self.assertNotIn("CRITICAL", app.stderr())
                self.assertEndsCleanly(app)

    def test_no_bar_with_a_library_that_has_no_state(self):
        for program, p in PROGRAMS.items():
            with self.subTest(program):
                rec = self.recording(p["recording"])
                app = self.start(program, rec.env())
                app.click("Open")
                app.wait_for(lambda: app.stdout().startswith(p["found"]), what="Open")
                row = app.row("USB2:")
                row.set_period("300")
                row.blink(True)
                self.assertKeepsBlinking(row, seconds=1.5)
                row.blink(False)
                self.assertEqual(app.message_bars(), [], "no message bar")
                printed = app.stdout()
                self.assertEqual(printed[:len(p["found"])], p["found"])
                self.assertEqual(printed.count("\n"), 2, f"only Open's two lines on stdout: {printed!r}")
                self.assertEqual(app.stderr(), "", "nothing on stderr")
                self.assertEndsCleanly(app)


if __name__ == "__main__":
    main()
