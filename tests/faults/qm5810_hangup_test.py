"""qm5810_testap when its board hangs up in the middle of a blink (an unplugged
adapter): the program goes on, the blink goes on counting, the window answers, a
press on "Open" says the port is not found, and once the board is back "Open"
works again and the labels show the board's real levels."""

from qmtest.case import ProgramCase, main

OPENED = "find the device!\nserial_fd_9600 = 55\n"
FIRMWARE = "QM5810 FW hang-up test"


class HangupTest(ProgramCase):
    def test_board_hangs_up_mid_blink_and_comes_back(self):
        emulator = self.emulator("qm5810", extra_args=["--fw", FIRMWARE])
        app = self.start("qm5810_testap", {"QM5810_DEVICE": emulator.device})
        app.click("Open")
        app.wait_for(lambda: app.stdout() == OPENED, what="the first Open")
        usb3, usb5 = app.row("USB3:"), app.row("USB5:")
        usb3.set_period("300")
        usb3.blink(True)
        app.wait_for(lambda: emulator.count("MC_API_USB_SINGLE_WRITE", "4", "1") >= 2, what="the blink on the board")

        emulator.hangup()
        self.assertKeepsBlinking(usb3)
        app.wait_for(lambda: "is gone (unplugged?)" in app.stderr(), what="the library telling the device is gone")
        self.assertEqual(app.stderr().count("is gone"), 1, f"said once: {app.stderr()!r}")
        # A switch while the board is gone shows the level asked for, at once.
        self.assertAnswersInTime(app, usb5.high, lambda: usb5.label() == "USB5:HI  ", "High on USB5 with the board gone")

        self.assertAnswersInTime(app, lambda: app.click("Open"), lambda: app.dialogs(), "Open with the board gone")
        self.assertKeepsBlinking(usb3, seconds=1.5)  # ticks go on while the dialog is up
        self.assertDialog(app, "Port not found!", "path:" + emulator.device)
        self.assertEqual(app.stdout(), OPENED, "a failed Open prints nothing")
        self.assertEqual(app.label("FW Version"), "FW Version : " + FIRMWARE[:22], "the versions stay")

        emulator.back()
        writes = emulator.count("MC_API_USB_SINGLE_WRITE")
        self.assertAnswersInTime(app, lambda: app.click("Open"), lambda: app.stdout() == OPENED * 2, "Open once back")
        self.assertFalse(app.dialogs(), "no dialog once the board is back")
        # The refresh shows the board's level: the High pressed while it was gone never reached it.
        app.wait_for(lambda: usb5.label() == "USB5:LO", what="USB5 refreshed from the board")
        app.wait_for(lambda: emulator.count("MC_API_USB_SINGLE_WRITE") >= writes + 3,
                     what="the blink reaching the board again")
        self.assertKeepsBlinking(usb3, seconds=1.5)

        usb3.blink(False)
        self.assertAnswersInTime(app, lambda: app.click("Close"), lambda: usb5.label() == "USB5:", "Close")
        self.assertEndsCleanly(app)


if __name__ == "__main__":
    main()
