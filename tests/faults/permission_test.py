"""Each program on a device node it may not open (mode 000; root is run without
the capabilities that override file modes): Open is refused as for a missing
board, the library says "permission denied" and how to get access, the window
goes on, and once the node may be opened again Open works."""

import os
import stat

from qmtest.case import RESPONSE_BOUND, ProgramCase, main

DENIED = "permission denied"


def file_modes_in_force():
    """What starts a program as this user, but with file modes in force for root too."""
    return () if os.geteuid() != 0 else ("setpriv", "--bounding-set=-dac_override,-dac_read_search")


def locked(path):
    mode = stat.S_IMODE(os.stat(path).st_mode)
    os.chmod(path, 0)
    return mode


class PermissionTest(ProgramCase):
    def test_qm5810_testap(self):
        emulator = self.emulator("qm5810")
        mode = locked(emulator.pty)
        app = self.start("qm5810_testap", {"QM5810_DEVICE": emulator.device}, argv_prefix=file_modes_in_force())
        self.assertAnswersInTime(app, lambda: app.click("Open"), lambda: app.dialogs(), "Open on a locked device")
        self.assertDialog(app, "Port not found!", "path:" + emulator.device)
        self.assertIn(DENIED, app.stderr(), "the library says why")
        self.assertEqual(app.stdout(), "", "nothing printed")
        usb1 = app.row("USB1:")
        self.assertAnswersInTime(app, usb1.high, lambda: usb1.label() == "USB1:HI  ", "High with no port")

        os.chmod(emulator.pty, mode)
        self.assertAnswersInTime(app, lambda: app.click("Open"),
                                 lambda: app.stdout() == "find the device!\nserial_fd_9600 = 55\n", "Open once allowed")
        app.wait_for(lambda: usb1.label() == "USB1:LO", what="the board's level after Open")
        self.assertEndsCleanly(app)

    def test_qm5610_utility(self):
        emulator = self.emulator("qm5610")
        emulator.control("sensor 77")
        mode = locked(emulator.pty)
        app = self.start("qm5610_utility", {"QM5610_DEVICE": emulator.device}, argv_prefix=file_modes_in_force())
        self.assertAnswersInTime(app, lambda: app.click("Open"), lambda: app.stdout() == "device not found!\n",
                                 "Open on a locked device")
        self.assertIn(DENIED, app.stderr(), "the library says why")
        self.assertEqual(app.label(" FW Version :"), " FW Version : ", "empty firmware version")

        os.chmod(emulator.pty, mode)
        self.assertAnswersInTime(app, lambda: app.click("Open"),
                                 lambda: app.stdout().startswith("device not found!\nfind the device!\n"),
                                 "Open once allowed")
        app.wait_for(lambda: app.label("Sensor:") == "Sensor:77,  cnt:1", timeout=RESPONSE_BOUND,
                     what="the first reading")
        self.assertEndsCleanly(app)


if __name__ == "__main__":
    main()
