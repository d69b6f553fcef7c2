"""qm5810_testap when its board falls silent, drops answers, sends noise and
corrupt answers: reads show "ERROR", Open says "Port connect error!", the auto scan
and a blinking row go on without holding up the window, and as soon as the board
answers again everything shows its real levels."""

from qmtest.case import RESPONSE_BOUND, ProgramCase, main

OPENED = "find the device!\nserial_fd_9600 = 55\n"
FIRMWARE = "QM5810 FW noise test"


def scans(app):
    return int(app.label("scan time:")[len("scan time:"):] or "0")


class SilentNoiseTest(ProgramCase):
    def test_silence_drops_noise_and_corrupt_answers(self):
        emulator = self.emulator("qm5810", extra_args=["--fw", FIRMWARE])
        app = self.start("qm5810_testap", {"QM5810_DEVICE": emulator.device})
        app.click("Open")
        app.wait_for(lambda: app.stdout() == OPENED, what="the first Open")
        app.select_tab("GPIO")
        buttons = app.gpio_line_buttons()
        captions = app.gpio_captions
        emulator.control("gpio 2 1")
        lines_2 = ["LO", "LO", "HI", "LO", "LO", "LO", "LO", "LO"]

        # Noise on the line before a request: the reader finds the next frame.
        emulator.control("garbage")
        self.assertAnswersInTime(app, lambda: app.click("SCAN"), lambda: captions(buttons) == lines_2,
                                 "SCAN after noise")

        # One answer dropped or corrupt is asked again: the SCAN shows the lines.
        for fault in ("drop 1", "corrupt 1"):
            emulator.control(fault)
            before = scans(app)
            self.assertAnswersInTime(app, lambda: app.click("SCAN"),
                                     lambda: scans(app) == before + 1 and captions(buttons) == lines_2,
                                     f"SCAN with {fault}")
        # Two in a row, the answer and its repeat's: that one read fails, the next is good.
        for fault in ("drop 2", "corrupt 2"):
            emulator.control(fault)
            before = scans(app)
            self.assertAnswersInTime(app, lambda: app.click("SCAN"),
                                     lambda: scans(app) == before + 1 and captions(buttons) == ["ERROR"] * 8,
                                     f"SCAN with {fault}")
            self.assertAnswersInTime(app, lambda: app.click("SCAN"), lambda: captions(buttons) == lines_2,
                                     f"the SCAN after {fault}")

        # A silent board: the auto scan goes on counting and shows ERROR, a blink
        # goes on, and the window stays quick, since a silent board is not waited on.
        app.select_tab("Normal I/O")
        usb2 = app.row("USB2:")
        usb2.set_period("300")
        usb2.blink(True)
        app.select_tab("GPIO")
        emulator.control("silent on")
        app.toggle("Auto Scan", True)
        app.wait_for(lambda: captions(buttons) == ["ERROR"] * 8, timeout=RESPONSE_BOUND, what="ERROR while silent")
        counted = scans(app)
        app.wait_for(lambda: scans(app) >= counted + 3, timeout=RESPONSE_BOUND + 2, what="the auto scan going on")
        app.select_tab("Normal I/O")
        self.assertKeepsBlinking(usb2)
        usb6 = app.row("USB6:")
        self.assertAnswersInTime(app, usb6.high, lambda: usb6.label() == "USB6:HI  ", "High on USB6 while silent")
        self.assertAnswersInTime(app, lambda: app.click("Open"), lambda: app.dialogs(), "Open on a silent board")
        self.assertDialog(app, "Port connect error!", "path:" + emulator.device)
        self.assertEqual(app.stdout(), OPENED, "a failed Open prints nothing")
        self.assertEqual(app.label("FW Version"), "FW Version : " + FIRMWARE, "the versions stay as they were")

        # The board speaks again: the scan shows it, and Open works.
        emulator.control("silent off")
        emulator.control("gpio 5 1")
        app.select_tab("GPIO")
        app.wait_for(lambda: captions(buttons) == ["LO", "LO", "HI", "LO", "LO", "HI", "LO", "LO"],
                     timeout=RESPONSE_BOUND + 2, what="the auto scan seeing the board again")
        app.toggle("Auto Scan", False)
        app.select_tab("Normal I/O")
        self.assertAnswersInTime(app, lambda: app.click("Open"), lambda: app.stdout() == OPENED * 2,
                                 "Open once it answers")
        app.wait_for(lambda: usb6.label() == "USB6:HI", what="USB6 refreshed from the board")
        self.assertGreaterEqual(emulator.count("MC_API_USB_SINGLE_WRITE", "7", "1"), 1,
                                "the High while silent reached the board")

        # One corrupt answer at Open is asked again; an answer corrupt twice makes
        # Open fail, and the next Open is whole.
        usb2.blink(False)
        emulator.quiet()
        emulator.control("corrupt 1")
        self.assertAnswersInTime(app, lambda: app.click("Open"), lambda: app.stdout() == OPENED * 3,
                                 "Open with one corrupt answer")
        emulator.quiet()
        emulator.control("corrupt 2")
        self.assertAnswersInTime(app, lambda: app.click("Open"), lambda: app.dialogs(), "Open with a corrupt answer")
        self.assertDialog(app, "Port connect error!", "path:" + emulator.device)
        self.assertAnswersInTime(app, lambda: app.click("Open"), lambda: app.stdout() == OPENED * 4, "Open after it")
        self.assertEndsCleanly(app)


if __name__ == "__main__":
    main()
