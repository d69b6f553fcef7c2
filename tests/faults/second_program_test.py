"""A second copy of each program on a device that the first has open: its Open is
refused ("Port not found!", or "device not found!" with empty versions), the
library says the device is busy, the first copy goes on working, and once the
first lets go (qm5810_testap's Close) the second one opens it."""

from qmtest.case import RESPONSE_BOUND, ProgramCase, main

OPENED_5810 = "find the device!\nserial_fd_9600 = 55\n"
FOUND_5610 = "find the device!\nserial_fd_115200 = "
BUSY = "is busy: another program has it open"


class SecondProgramTest(ProgramCase):
    def test_qm5810_testap(self):
        emulator = self.emulator("qm5810")
        env = {"QM5810_DEVICE": emulator.device}
        first = self.start("qm5810_testap", env)
        first.click("Open")
        first.wait_for(lambda: first.stdout() == OPENED_5810, what="the first copy's Open")

        second = self.start("qm5810_testap", env)
        self.assertAnswersInTime(second, lambda: second.click("Open"), lambda: second.dialogs(),
                                 "the second copy's Open")
        self.assertDialog(second, "Port not found!", "path:" + emulator.device)
        self.assertIn(BUSY, second.stderr(), "the library says why")
        self.assertEqual(second.stdout(), "", "the refused copy prints nothing")
        self.assertEqual(second.label("FW Version"), "FW Version :", "its versions stay empty")

        first.to_front()
        usb4 = first.row("USB4:")
        self.assertAnswersInTime(first, usb4.high, lambda: usb4.label() == "USB4:HI  ", "High on the first copy")
        first.wait_for(lambda: emulator.count("MC_API_USB_SINGLE_WRITE", "5", "1") == 1,
                       what="the first copy's switch on the board")

        first.click("Close")
        first.wait_for(lambda: usb4.label() == "USB4:", what="the first copy closed")
        second.to_front()
        self.assertAnswersInTime(second, lambda: second.click("Open"), lambda: second.stdout() == OPENED_5810,
                                 "the second copy's Open once the first closed")
        second.wait_for(lambda: second.row("USB4:").label() == "USB4:HI", what="the board's level in the second copy")
        self.assertEndsCleanly(second)
        self.assertEndsCleanly(first)

    def test_qm5610_utility(self):
        emulator = self.emulator("qm5610")
        emulator.control("sensor 42")
        env = {"QM5610_DEVICE": emulator.device}
        first = self.start("qm5610_utility", env)
        first.click("Open")
        first.wait_for(lambda: first.stdout().startswith(FOUND_5610), what="the first copy's Open")

        second = self.start("qm5610_utility", env)
        self.assertAnswersInTime(second, lambda: second.click("Open"),
                                 lambda: second.stdout() == "device not found!\n", "the second copy's Open")
        self.assertIn(BUSY, second.stderr(), "the library says why")
        self.assertEqual((second.label(" FW Version :"), second.label("API Version :")),
                         (" FW Version : ", "API Version : "), "the refused copy shows empty versions")
        first.wait_for(lambda: first.label("Sensor:").startswith("Sensor:42,  cnt:2"), timeout=RESPONSE_BOUND + 2,
                       what="the first copy's poll going on")
        self.assertEqual(second.label("Sensor:"), "Sensor:", "the refused copy starts no poll")
        self.assertEndsCleanly(second)
        self.assertEndsCleanly(first)


if __name__ == "__main__":
    main()
