"""qm5810_testap driven through the accessibility bus with the recording libQM5810:
start-up texts, a failed Open and its dialog, a successful Open with its standard
output, library calls and labels, High, Low and Blink on the USB rows, Close, and
the dialog of a failed firmware read, and closing the window."""

import sys
import time

from atspi_app import App
from recording import Recording, built

SUCCESSFUL_OPEN = [
    "MC_API_INITPORT_5810(/dev/ttyUSB7)", "MC_FIRMWARE_VERSION()", "MC_API_VERSION()",
    "MC_API_USB_MULTI_READ()", "MC_API_VCC12_MULTI_READ()", "MC_API_VCC24_MULTI_READ()",
    "MC_API_EXT_GPIO_MULTI_READ()",
]


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def usb_labels(app):
    return [app.row(f"USB{n}:").label() for n in range(1, 8)]


def wait_quiet(app, read, quiet_s, timeout=8.0):
    """Waits until read() has not changed for quiet_s seconds; gives its value."""
    end = time.monotonic() + timeout
    last, since = read(), time.monotonic()
    while time.monotonic() < end:
        time.sleep(0.05)
        now = read()
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet_s:
            return now
    raise TimeoutError("the value kept changing")


def answer(app, primary):
    dialog = app.wait_dialog()
    check(dialog.primary == primary, f"dialog text {dialog.primary!r}")
    check(dialog.secondary == "path:/dev/ttyUSB7", f"dialog secondary text {dialog.secondary!r}")
    check(dialog.role == "alert" and dialog.modal, f"a modal alert, not {dialog.role!r} modal={dialog.modal}")
    dialog.ok()
    app.wait_for(lambda: not app.dialogs(), what="the dialog to close")


def main():
    rec = Recording()
    rec.script({"search_USB_Device.text": "/dev/ttyUSB7", "MC_API_INITPORT_5810": 0})
    app = App.start([built("qm5810_testap")], dict(rec.env(), G_DEBUG="fatal-criticals"))
    try:
        check(app.window().name == "QM5810 testAP 20190708", f"title {app.window().name!r}")
        labels = app.labels()
        for expected in ["Device:", "FW Version :", "API Version :"] + [f"USB{n}:      " for n in range(1, 8)]:
            check(expected in labels, f"start-up label {expected!r} in {labels!r}")
        check(app.find("combo box").name == "/dev/ttyUSB7", "the combo offers the path the library found")
        tabs = [t.name for t in app.find_all("page tab")]
        check(tabs == ["Normal I/O", "Vcc I/O", "GPIO"], f"tabs {tabs!r}")
        check(rec.calls() == ["search_USB_Device()"], f"start-up calls {rec.calls()!r}")

        app.click("Open")
        answer(app, "Port not found!")
        check(app.stdout() == "", f"nothing printed, got {app.stdout()!r}")
        check(rec.calls()[1:] == ["MC_API_INITPORT_5810(/dev/ttyUSB7)"], f"calls {rec.calls()!r}")

        rec.script({"search_USB_Device.text": "/dev/ttyUSB7", "MC_API_USB_MULTI_READ": 10,
                    "MC_FIRMWARE_VERSION.text": "QM5810 FW 1.2.3-rc-4567890", "MC_API_VERSION.text": "API 2.0"})
        rec.forget()
        app.click("Open")
        app.wait_for(lambda: app.stdout() == "find the device!\nserial_fd_9600 = 55\n", what="the two lines on stdout")
        app.wait_for(lambda: len(rec.calls()) >= len(SUCCESSFUL_OPEN), what="the connect calls")
        check(rec.calls() == SUCCESSFUL_OPEN, f"connect calls {rec.calls()!r}")
        check(app.label("FW Version") == "FW Version : QM5810 FW 1.2.3-rc-456", "firmware cut to 22 characters")
        check(app.label("API Version") == "API Version : API 2.0", "API version")
        shown = usb_labels(app)
        check(shown == ["USB1:HI", "USB2:LO", "USB3:HI", "USB4:LO", "USB5:LO", "USB6:LO", "USB7:LO"],
              f"levels after connect {shown!r}")

        rec.forget()
        usb3, usb7 = app.row("USB3:"), app.row("USB7:")
        usb3.high()
        app.wait_for(lambda: usb3.label() == "USB3:HI  ", what="USB3 high")
        usb7.low()
        app.wait_for(lambda: usb7.label() == "USB7:LO", what="USB7 low")
        check(rec.calls() == ["MC_API_USB_SINGLE_WRITE(4,1)", "MC_API_USB_SINGLE_WRITE(8,0)"], f"{rec.calls()!r}")

        rec.forget()
        usb2 = app.row("USB2:")
        usb2.set_period("300")
        usb2.blink(True)
        app.wait_for(lambda: usb2.counter() == "3", timeout=6, what="three ticks of USB2")
        usb2.blink(False)
        # The untick lands some clicks after the third tick: the row must fall
        # quiet after one more tick, every tick a switch, high and low in turn.
        ticks = wait_quiet(app, usb2.counter, 1.0)
        calls = rec.calls()
        check(int(ticks) >= 4 and calls == [f"MC_API_USB_SINGLE_WRITE(3,{1 - i % 2})" for i in range(int(ticks))],
              f"counter {ticks} and blink calls {calls!r}")
        check(usb2.label() == ("USB2:HI  " if int(ticks) % 2 else "USB2:LO"), f"USB2 label {usb2.label()!r}")
        check(usb2.period() == "300", "USB2 keeps its period")
        usb2.clear()
        app.wait_for(lambda: usb2.counter() == "0", what="counter cleared")

        rec.forget()
        app.click("Close")
        app.wait_for(lambda: app.label("FW Version") == "FW Version :", what="firmware label reset")
        check(app.label("API Version") == "API Version :", "API label reset")
        check(usb_labels(app) == [f"USB{n}:" for n in range(1, 8)], f"labels after Close {usb_labels(app)!r}")
        check(rec.calls() == ["MC_API_CLOSEPORT_5810()"], f"close calls {rec.calls()!r}")

        rec.script({"search_USB_Device.text": "/dev/ttyUSB7", "MC_FIRMWARE_VERSION": -1})
        app.click("Open")
        answer(app, "Port connect error!")
        check(app.label("FW Version") == "FW Version :", "versions unchanged after a failed firmware read")
        check("MC_API_CLOSEPORT_5810()" not in rec.calls()[1:], "the port is not closed")
        check(app.stdout().count("find the device!") == 1, "nothing more printed")
        check(app.running(), "the program still runs")
        check("CRITICAL" not in app.stderr() and "WARNING" not in app.stderr(), f"stderr {app.stderr()!r}")

        # Closing the window ends the program at once, with 0, and leaves the port as it is.
        rec.forget()
        app.close_window()
        app.wait_for(lambda: not app.running(), what="the program to end")
        check(app.proc.returncode == 0, f"exit status {app.proc.returncode}")
        check(rec.calls() == [], f"calls on the way out {rec.calls()!r}")
    finally:
        app.close()


if __name__ == "__main__":
    sys.exit(main())
