"""A second copy of each program on a device that the first has open: its Open is
refused ("Port not found!", or "device not found!" with empty versions), the
library says the device is busy, the first copy goes on working, and once the
first lets go (qm5810_testap's Close) the second one opens it."""

import sys

from faults import Emulator, start, RESPONSE_BOUND, answered_in_time, check, dismiss_dialog, ends_cleanly, to_front
from recording import built

OPENED_5810 = "find the device!\nserial_fd_9600 = 55\n"
FOUND_5610 = "find the device!\nserial_fd_115200 = "
BUSY = "is busy: another program has it open"


def qm5810():
    emulator = Emulator("qm5810-emulator", "--no-state")
    first = second = None
    try:
        env = {"QM5810_DEVICE": emulator.link, "G_DEBUG": "fatal-criticals"}
        first = start([built("qm5810_testap")], env)
        first.click("Open")
        first.wait_for(lambda: first.stdout() == OPENED_5810, what="the first copy's Open")

        second = start([built("qm5810_testap")], env)
        answered_in_time(second, lambda: second.click("Open"), lambda: second.dialogs(), "the second copy's Open")
        dismiss_dialog(second, "Port not found!", "path:" + emulator.link)
        check(BUSY in second.stderr(), f"the library says why: {second.stderr()!r}")
        check(second.stdout() == "", "the refused copy prints nothing")
        check(second.label("FW Version") == "FW Version :", "its versions stay empty")

        to_front(first)
        usb4 = first.row("USB4:")
        answered_in_time(first, usb4.high, lambda: usb4.label() == "USB4:HI  ", "High on the first copy")
        first.wait_for(lambda: emulator.count("MC_API_USB_SINGLE_WRITE", "5", "1") == 1,
                       what="the first copy's switch on the board")

        first.click("Close")
        first.wait_for(lambda: usb4.label() == "USB4:", what="the first copy closed")
        to_front(second)
        answered_in_time(second, lambda: second.click("Open"), lambda: second.stdout() == OPENED_5810,
                         "the second copy's Open once the first closed")
        second.wait_for(lambda: second.row("USB4:").label() == "USB4:HI", what="the board's level in the second copy")
        ends_cleanly(second)
        second = None
        ends_cleanly(first)
        first = None
    finally:
        for app in (first, second):
            if app:
                app.close()
        emulator.quit()


def qm5610():
    emulator = Emulator("qm5610-emulator")
    first = second = None
    try:
        emulator.control("sensor 42")
        env = {"QM5610_DEVICE": emulator.link, "G_DEBUG": "fatal-criticals"}
        first = start([built("qm5610_utility")], env)
        first.click("Open")
        first.wait_for(lambda: first.stdout().startswith(FOUND_5610), what="the first copy's Open")

        second = start([built("qm5610_utility")], env)
        answered_in_time(second, lambda: second.click("Open"), lambda: second.stdout() == "device not found!\n",
                         "the second copy's Open")
        check(BUSY in second.stderr(), f"the library says why: {second.stderr()!r}")
        check((second.label(" FW Version :"), second.label("API Version :")) == (" FW Version : ", "API Version : "),
              "the refused copy shows empty versions")
        first.wait_for(lambda: first.label("Sensor:").startswith("Sensor:42,  cnt:2"), timeout=RESPONSE_BOUND + 2,
                       what="the first copy's poll going on")
        check(second.label("Sensor:") == "Sensor:", "the refused copy starts no poll")
        ends_cleanly(second)
        second = None
        ends_cleanly(first)
        first = None
    finally:
        for app in (first, second):
            if app:
                app.close()
        emulator.quit()


if __name__ == "__main__":
    qm5810()
    qm5610()
    sys.exit(0)
