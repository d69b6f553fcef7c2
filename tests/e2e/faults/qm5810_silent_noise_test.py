"""qm5810_testap when its board falls silent, drops answers, sends noise and
corrupt answers: reads show "ERROR", Open says "Port connect error!", the auto scan
and a blinking row go on without holding up the window, and as soon as the board
answers again everything shows its real levels."""

import sys

from faults import Emulator, start, RESPONSE_BOUND, answered_in_time, check, dismiss_dialog, ends_cleanly, keeps_blinking
from recording import built

OPENED = "find the device!\nserial_fd_9600 = 55\n"
FIRMWARE = "QM5810 FW noise test"


def line_buttons(app):
    buttons = []
    for line in range(8):
        label = app.find("label", name=f"GPIO{line}:")
        box = label.parent
        row = [box.getChildAtIndex(i) for i in range(box.childCount)]
        buttons.append(row[[c.name for c in row].index(f"GPIO{line}:") + 1])
    return buttons


def captions(buttons):
    return [b.name for b in buttons]


def scans(app):
    return int(app.label("scan time:")[len("scan time:"):] or "0")


def main():
    emulator = Emulator("qm5810-emulator", "--no-state", "--fw", FIRMWARE)
    app = None
    try:
        app = start([built("qm5810_testap")], {"QM5810_DEVICE": emulator.link, "G_DEBUG": "fatal-criticals"})
        app.click("Open")
        app.wait_for(lambda: app.stdout() == OPENED, what="the first Open")
        app.select_tab("GPIO")
        buttons = line_buttons(app)
        emulator.control("gpio 2 1")
        lines_2 = ["LO", "LO", "HI", "LO", "LO", "LO", "LO", "LO"]

        # Noise on the line before a request: the reader finds the next frame.
        emulator.control("garbage")
        answered_in_time(app, lambda: app.click("SCAN"), lambda: captions(buttons) == lines_2, "SCAN after noise")

        # One answer dropped, one corrupt: that one read fails, the next is good.
        for fault in ("drop 1", "corrupt 1"):
            emulator.control(fault)
            before = scans(app)
            answered_in_time(app, lambda: app.click("SCAN"),
                             lambda: scans(app) == before + 1 and captions(buttons) == ["ERROR"] * 8,
                             f"SCAN with {fault}")
            answered_in_time(app, lambda: app.click("SCAN"), lambda: captions(buttons) == lines_2,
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
        keeps_blinking(app, usb2)
        usb6 = app.row("USB6:")
        answered_in_time(app, usb6.high, lambda: usb6.label() == "USB6:HI  ", "High on USB6 while silent")
        answered_in_time(app, lambda: app.click("Open"), lambda: app.dialogs(), "Open on a silent board")
        dismiss_dialog(app, "Port connect error!", "path:" + emulator.link)
        check(app.stdout() == OPENED, "a failed Open prints nothing")
        check(app.label("FW Version") == "FW Version : " + FIRMWARE, "the versions stay as they were")

        # The board speaks again: the scan shows it, and Open works.
        emulator.control("silent off")
        emulator.control("gpio 5 1")
        app.select_tab("GPIO")
        app.wait_for(lambda: captions(buttons) == ["LO", "LO", "HI", "LO", "LO", "HI", "LO", "LO"],
                     timeout=RESPONSE_BOUND + 2, what="the auto scan seeing the board again")
        app.toggle("Auto Scan", False)
        app.select_tab("Normal I/O")
        answered_in_time(app, lambda: app.click("Open"), lambda: app.stdout() == OPENED * 2, "Open once it answers")
        app.wait_for(lambda: usb6.label() == "USB6:HI", what="USB6 refreshed from the board")
        check(emulator.count("MC_API_USB_SINGLE_WRITE", "7", "1") >= 1, "the High while silent reached the board")

        # A corrupt firmware answer makes Open fail; the next Open is whole.
        usb2.blink(False)
        emulator.quiet()
        emulator.control("corrupt 1")
        answered_in_time(app, lambda: app.click("Open"), lambda: app.dialogs(), "Open with a corrupt answer")
        dismiss_dialog(app, "Port connect error!", "path:" + emulator.link)
        answered_in_time(app, lambda: app.click("Open"), lambda: app.stdout() == OPENED * 3, "Open after it")
        ends_cleanly(app)
        app = None
    finally:
        if app:
            app.close()
        emulator.quit()


if __name__ == "__main__":
    sys.exit(main())
