"""An unplugged adapter put back: the board hangs up in the middle of a blink
and is back two seconds later. Without a press on Open the library takes it
back (one stderr line when it goes, one when it is back with the time away),
the blink goes on and every switch counted after it is back reaches the board.
While it is away the window looks as it does with the board there: the row
counts on and shows the level it asked for, and no dialog comes up."""

import re
import time

from qmtest.case import RESPONSE_BOUND, ProgramCase, main

OPENED_5810 = "find the device!\nserial_fd_9600 = 55\n"
FOUND_5610 = "find the device!\nserial_fd_115200 = "
BACK = re.compile(r"is back after (\d+\.\d) s")


class ReconnectTest(ProgramCase):
    def assertBackWithoutOpen(self, app, emulator, library):
        emulator.hangup()
        app.wait_for(lambda: "is gone (unplugged?)" in app.stderr(), what="the library telling the device is gone")
        time.sleep(2.0)
        emulator.back()
        app.wait_for(lambda: BACK.search(app.stderr()), timeout=RESPONSE_BOUND, what="the library taking it back")
        said = [line for line in app.stderr().splitlines() if line.startswith(library + ":")
                and "QM5610_DEVICE is set" not in line]
        # On a loaded machine the first HELLO may miss its bound: "back but not
        # answering" then comes between, and the board is asked again a second later.
        self.assertIn(len(said), (2, 3), f"one line gone, one back: {said}")
        self.assertIn("is gone (unplugged?)", said[0])
        if len(said) == 3:
            self.assertIn("is back but not answering", said[1])
        away = float(BACK.search(said[-1]).group(1))
        self.assertTrue(2.0 <= away <= 3.0 + RESPONSE_BOUND, f"time away said as {away} s")
        self.assertFalse(app.dialogs(), "no dialog comes up")

    def assertSwitchesFollowTheCounter(self, app, emulator, row, switches):
        """From now on, the board sees one switch per count."""
        app.wait_for(lambda: switches() > 0, what="the blink reaching the board again")
        time.sleep(0.5)
        counted, seen = int(row.counter()), switches()
        time.sleep(3.0)
        row.blink(False)
        emulator.quiet()
        more_counted, more_seen = int(row.counter()) - counted, switches() - seen
        self.assertGreaterEqual(more_counted, 4, "the blink went on")
        # Counter and log are read one after the other: a tick may fall between.
        self.assertLessEqual(abs(more_seen - more_counted), 1,
                             f"{more_counted} counted, {more_seen} seen by the board")

    def test_qm5810_testap_blinks_on_across_an_unplug(self):
        emulator = self.emulator("qm5810")
        app = self.start("qm5810_testap", {"QM5810_DEVICE": emulator.device})
        app.click("Open")
        app.wait_for(lambda: app.stdout() == OPENED_5810, what="the first Open")
        usb3 = app.row("USB3:")
        usb3.set_period("300")
        usb3.blink(True)
        app.wait_for(lambda: emulator.count("MC_API_USB_SINGLE_WRITE", "4", "1") >= 2, what="the blink on the board")

        self.assertBackWithoutOpen(app, emulator, "libQM5810")
        self.assertKeepsBlinking(usb3)
        # The last HELLO is the one that took the board back (the first asked at Open).
        hello = len(emulator.operations()) - emulator.operations()[::-1].index("HELLO") - 1
        self.assertSwitchesFollowTheCounter(
            app, emulator, usb3,
            lambda: sum(1 for r in emulator.requests()[hello:] if r.operation == "MC_API_USB_SINGLE_WRITE"))
        self.assertEqual(app.stdout(), OPENED_5810, "Open was never pressed again")
        self.assertEndsCleanly(app)

    def test_qm5610_utility_polls_and_blinks_on_across_an_unplug(self):
        emulator = self.emulator("qm5610")
        emulator.control("sensor 123")
        app = self.start("qm5610_utility", {"QM5610_DEVICE": emulator.device})
        app.click("Open")
        app.wait_for(lambda: app.stdout().startswith(FOUND_5610), what="the first Open")
        usb2 = app.row("USB2:")
        usb2.set_period("300")
        usb2.blink(True)
        app.wait_for(lambda: emulator.count("USB_CH2_ON") >= 2, what="the blink on the board")

        self.assertBackWithoutOpen(app, emulator, "libQM5610")
        emulator.control("sensor 77")  # the new board's reading shows the poll reaches it
        app.wait_for(lambda: app.label("Sensor:").startswith("Sensor:77,"), timeout=RESPONSE_BOUND,
                     what="the sensor poll reading the board again")
        hello = len(emulator.operations()) - emulator.operations()[::-1].index("MC_API_INITPORT") - 1
        self.assertSwitchesFollowTheCounter(
            app, emulator, usb2,
            lambda: sum(1 for r in emulator.requests()[hello:] if r.operation in ("USB_CH2_ON", "USB_CH2_OFF")))
        self.assertEqual(app.stdout().count("find the device!"), 1, "Open was never pressed again")
        self.assertEndsCleanly(app)


if __name__ == "__main__":
    main()
