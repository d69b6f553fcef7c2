"""Each program on a device node it may not open (mode 000; root is run without
the capabilities that override file modes): Open is refused as for a missing
board, the library says "permission denied" and how to get access, the window
goes on, and once the node may be opened again Open works."""

import os
import stat
import sys

from faults import Emulator, start, RESPONSE_BOUND, answered_in_time, check, dismiss_dialog, ends_cleanly
from recording import built

DENIED = "permission denied"


def without_file_override(program):
    """argv that starts program as this user, but with file modes in force for root too."""
    if os.geteuid() != 0:
        return [built(program)]
    return ["setpriv", "--bounding-set=-dac_override,-dac_read_search", built(program)]


def locked(path):
    mode = stat.S_IMODE(os.stat(path).st_mode)
    os.chmod(path, 0)
    return mode


def qm5810():
    emulator = Emulator("qm5810-emulator", "--no-state")
    app = None
    try:
        mode = locked(emulator.path)
        app = start(without_file_override("qm5810_testap"), {"QM5810_DEVICE": emulator.link})
        answered_in_time(app, lambda: app.click("Open"), lambda: app.dialogs(), "Open on a locked device")
        dismiss_dialog(app, "Port not found!", "path:" + emulator.link)
        check(DENIED in app.stderr(), f"the library says why: {app.stderr()!r}")
        check(app.stdout() == "", "nothing printed")
        usb1 = app.row("USB1:")
        answered_in_time(app, usb1.high, lambda: usb1.label() == "USB1:HI  ", "High with no port")

        os.chmod(emulator.path, mode)
        answered_in_time(app, lambda: app.click("Open"),
                         lambda: app.stdout() == "find the device!\nserial_fd_9600 = 55\n", "Open once allowed")
        app.wait_for(lambda: usb1.label() == "USB1:LO", what="the board's level after Open")
        ends_cleanly(app)
        app = None
    finally:
        if app:
            app.close()
        emulator.quit()


def qm5610():
    emulator = Emulator("qm5610-emulator")
    app = None
    try:
        emulator.control("sensor 77")
        mode = locked(emulator.path)
        app = start(without_file_override("qm5610_utility"), {"QM5610_DEVICE": emulator.link})
        answered_in_time(app, lambda: app.click("Open"), lambda: app.stdout() == "device not found!\n",
                         "Open on a locked device")
        check(DENIED in app.stderr(), f"the library says why: {app.stderr()!r}")
        check(app.label(" FW Version :") == " FW Version : ", "empty firmware version")

        os.chmod(emulator.path, mode)
        answered_in_time(app, lambda: app.click("Open"),
                         lambda: app.stdout().startswith("device not found!\nfind the device!\n"), "Open once allowed")
        app.wait_for(lambda: app.label("Sensor:") == "Sensor:77,  cnt:1", timeout=RESPONSE_BOUND,
                     what="the first reading")
        ends_cleanly(app)
        app = None
    finally:
        if app:
            app.close()
        emulator.quit()


if __name__ == "__main__":
    qm5810()
    qm5610()
    sys.exit(0)
