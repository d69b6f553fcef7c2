"""qm5810_testap driven through the accessibility bus with the recording libQM5810:
start-up texts, a failed Open and its dialog, a successful Open with its standard
output, library calls and labels, High, Low and Blink on the USB rows, Close, and
the dialog of a failed firmware read, and closing the window."""

import time

from qmtest.case import ProgramCase, main

SUCCESSFUL_OPEN = [
    "MC_API_INITPORT_5810(/dev/ttyUSB7)", "MC_FIRMWARE_VERSION()", "MC_API_VERSION()",
    "MC_API_USB_MULTI_READ()", "MC_API_VCC12_MULTI_READ()", "MC_API_VCC24_MULTI_READ()",
    "MC_API_EXT_GPIO_MULTI_READ()",
]


def usb_labels(app):
    return [app.row(f"USB{n}:").label() for n in range(1, 8)]


def wait_quiet(read, quiet_s, timeout=8.0):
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


class WindowTest(ProgramCase):
    def answer(self, app, primary):
        self.assertDialog(app, primary, "path:/dev/ttyUSB7", role="alert")

    def test_the_window_as_a_technician_meets_it(self):
        rec = self.recording({"search_USB_Device.text": "/dev/ttyUSB7", "MC_API_INITPORT_5810": 0})
        app = self.start("qm5810_testap", rec.env())

        self.assertEqual(app.window().name, "QM5810 testAP 20190708", "title")
        labels = app.labels()
        for expected in ["Device:", "FW Version :", "API Version :"] + [f"USB{n}:      " for n in range(1, 8)]:
            self.assertIn(expected, labels, "start-up label")
        self.assertEqual(app.combo_value(app.find("combo box", name="Device")), "/dev/ttyUSB7", "the combo offers the path the library found")
        self.assertEqual([t.name for t in app.find_all("page tab")], ["Normal I/O", "Vcc I/O", "GPIO"], "tabs")
        self.assertEqual(rec.calls(), ["search_USB_Device()"], "start-up calls")

        app.click("Open")
        self.answer(app, "Port not found!")
        self.assertEqual(app.stdout(), "", "nothing printed")
        self.assertEqual(rec.calls()[1:], ["MC_API_INITPORT_5810(/dev/ttyUSB7)"], "calls")

        rec.script({"search_USB_Device.text": "/dev/ttyUSB7", "MC_API_USB_MULTI_READ": 10,
                    "MC_FIRMWARE_VERSION.text": "QM5810 FW 1.2.3-rc-4567890", "MC_API_VERSION.text": "API 2.0"})
        rec.forget()
        app.click("Open")
        app.wait_for(lambda: app.stdout() == "find the device!\nserial_fd_9600 = 55\n", what="the two lines on stdout")
        app.wait_for(lambda: len(rec.calls()) >= len(SUCCESSFUL_OPEN), what="the connect calls")
        self.assertEqual(rec.calls(), SUCCESSFUL_OPEN, "connect calls")
        self.assertEqual(app.label("FW Version"), "FW Version : QM5810 FW 1.2.3-rc-456", "firmware cut to 22 characters")
        self.assertEqual(app.label("API Version"), "API Version : API 2.0", "API version")
        self.assertEqual(usb_labels(app), ["USB1:HI", "USB2:LO", "USB3:HI", "USB4:LO", "USB5:LO", "USB6:LO", "USB7:LO"],
                         "levels after connect")

        rec.forget()
        usb3, usb7 = app.row("USB3:"), app.row("USB7:")
        usb3.high()
        app.wait_for(lambda: usb3.label() == "USB3:HI  ", what="USB3 high")
        usb7.low()
        app.wait_for(lambda: usb7.label() == "USB7:LO", what="USB7 low")
        self.assertEqual(rec.calls(), ["MC_API_USB_SINGLE_WRITE(4,1)", "MC_API_USB_SINGLE_WRITE(8,0)"])

        rec.forget()
        usb2 = app.row("USB2:")
        usb2.set_period("300")
        usb2.blink(True)
        app.wait_for(lambda: usb2.counter() == "3", timeout=6, what="three ticks of USB2")
        usb2.blink(False)
        # The untick lands some clicks after the third tick: the row must fall
        # quiet after one more tick, every tick a switch, high and low in turn.
        ticks = int(wait_quiet(usb2.counter, 1.0))
        self.assertGreaterEqual(ticks, 4, "ticks of USB2")
        self.assertEqual(rec.calls(), [f"MC_API_USB_SINGLE_WRITE(3,{1 - i % 2})" for i in range(ticks)],
                         f"blink calls for a counter of {ticks}")
        self.assertEqual(usb2.label(), "USB2:HI  " if ticks % 2 else "USB2:LO", "USB2 label")
        self.assertEqual(usb2.period(), "300", "USB2 keeps its period")
        usb2.clear()
        app.wait_for(lambda: usb2.counter() == "0", what="counter cleared")

        rec.forget()
        app.click("Close")
        app.wait_for(lambda: app.label("FW Version") == "FW Version :", what="firmware label reset")
        self.assertEqual(app.label("API Version"), "API Version :", "API label reset")
        self.assertEqual(usb_labels(app), [f"USB{n}:" for n in range(1, 8)], "labels after Close")
        self.assertEqual(rec.calls(), ["MC_API_CLOSEPORT_5810()"], "close calls")

        rec.script({"search_USB_Device.text": "/dev/ttyUSB7", "MC_FIRMWARE_VERSION": -1})
        app.click("Open")
        self.answer(app, "Port connect error!")
        self.assertEqual(app.label("FW Version"), "FW Version :", "versions unchanged after a failed firmware read")
        self.assertNotIn("MC_API_CLOSEPORT_5810()", rec.calls()[1:], "the port is not closed")
        self.assertEqual(app.stdout().count("find the device!"), 1, "nothing more printed")
        self.assertNotIn("CRITICAL", app.stderr())
        self.assertNotIn("WARNING", app.stderr())

        # Closing the window ends the program at once, with 0, and leaves the port as it is.
        rec.forget()
        self.assertEndsCleanly(app)
        self.assertEqual(rec.calls(), [], "calls on the way out")


if __name__ == "__main__":
    main()
