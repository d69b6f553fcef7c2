"""qm5610_utility when its board falls silent, sends a corrupt answer, hangs up and
comes back: the sensor poll goes on once a second and shows 0 while no reading
comes, a blinking channel goes on, Open says "device not found!" and shows empty
versions, and once the board answers again Open finds it and the poll restarts."""

from qmtest.case import RESPONSE_BOUND, ProgramCase, main

FOUND = "find the device!\nserial_fd_115200 = "
NOT_FOUND = "device not found!\n"
FIRMWARE = "QM5610 FW fault test"


def sensor(app):
    """(reading, count) on the sensor label, or None before the first poll."""
    text = app.label("Sensor:")
    if "," not in text:
        return None
    reading, count = text[len("Sensor:"):].split(",  cnt:")
    return int(reading), int(count)


def versions(app):
    return app.label(" FW Version :"), app.label("API Version :")


class Qm5610FaultsTest(ProgramCase):
    def polls_showing(self, app, reading, polls=2):
        """The poll goes on at about one a second and shows this reading."""
        start = sensor(app)
        app.wait_for(lambda: sensor(app)[0] == reading and sensor(app)[1] >= start[1] + polls,
                     timeout=polls * 1.0 + RESPONSE_BOUND, what=f"{polls} polls showing {reading}, now {sensor(app)}")

    def test_silence_corrupt_answer_and_hangup(self):
        emulator = self.emulator("qm5610", extra_args=["--fw", FIRMWARE])
        emulator.control("sensor 123")
        app = self.start("qm5610_utility", {"QM5610_DEVICE": emulator.device})
        app.click("Open")
        app.wait_for(lambda: app.stdout().startswith(FOUND), what="the first Open")
        app.wait_for(lambda: sensor(app) == (123, 1), timeout=RESPONSE_BOUND, what="the first reading")
        usb2 = app.row("USB2:")
        usb2.set_period("300")
        usb2.blink(True)

        # Silent: readings of 0, the count goes on, the blink goes on, Open fails.
        emulator.control("silent on")
        self.polls_showing(app, 0)
        self.assertKeepsBlinking(usb2)
        self.assertAnswersInTime(app, lambda: app.click("Open"), lambda: app.stdout().endswith(NOT_FOUND),
                                 "Open on a silent board")
        self.assertEqual(versions(app), (" FW Version : ", "API Version : "), "empty versions")
        self.polls_showing(app, 0)  # the poll already running goes on

        emulator.control("silent off")
        self.assertAnswersInTime(app, lambda: app.click("Open"), lambda: app.stdout().count(FOUND) == 2,
                                 "Open once it answers")
        self.assertEqual(versions(app)[0], " FW Version : " + FIRMWARE, "the firmware version shown")
        app.wait_for(lambda: sensor(app) == (123, 1), timeout=RESPONSE_BOUND, what="the poll restarted by Open")

        # A corrupt answer is asked again; a corrupt repeat too costs one reading, and only one.
        usb2.blink(False)
        emulator.quiet(still=0.5)
        emulator.control("corrupt 2")
        app.wait_for(lambda: sensor(app)[0] == 0, timeout=RESPONSE_BOUND, what="the corrupt reading shown as 0")
        self.polls_showing(app, 123, polls=1)

        # Hung up: the same as silent, and once back Open works again.
        usb2.blink(True)
        emulator.hangup()
        self.polls_showing(app, 0)
        self.assertKeepsBlinking(usb2)
        app.wait_for(lambda: "is gone (unplugged?)" in app.stderr(), what="the library telling the device is gone")
        self.assertAnswersInTime(app, lambda: app.click("Open"), lambda: app.stdout().count(NOT_FOUND) == 2,
                                 "Open with the board gone")
        emulator.back()
        switched = emulator.count("USB_CH2_ON") + emulator.count("USB_CH2_OFF")
        self.assertAnswersInTime(app, lambda: app.click("Open"), lambda: app.stdout().count(FOUND) == 3,
                                 "Open once back")
        app.wait_for(lambda: sensor(app) == (123, 1), timeout=RESPONSE_BOUND, what="readings once back")
        app.wait_for(lambda: emulator.count("USB_CH2_ON") + emulator.count("USB_CH2_OFF") >= switched + 2,
                     what="the blink reaching the board again")
        usb2.blink(False)
        self.assertEndsCleanly(app)


if __name__ == "__main__":
    main()
