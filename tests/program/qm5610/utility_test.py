"""qm5610_utility driven through the accessibility bus with the recording libQM5610:
start-up texts, a failed and a successful Open with their standard output and
library calls, the sensor reading a second later, a row's High/Low and Blink,
and closing the window."""

import time

from qmtest.case import ProgramCase, main

SPACES18 = " " * 18


class UtilityTest(ProgramCase):
    def test_the_utility_as_a_technician_meets_it(self):
        rec = self.recording({"MC_API_INITPORT": 0, "UART_FW_Version.text": "FW 2.0.1",
                              "UART_API_Version.text": "API 1.2"})
        app = self.start("qm5610_utility", rec.env())

        self.assertEqual(app.window().name, "QM5610 Utility 20180831", "title")
        labels = app.labels()
        for expected in ["Device:", "FW Version :\t" + SPACES18, "API Version :\t" + SPACES18, "Sensor:"] + [
                f"USB{n}:      " for n in range(1, 9)]:
            self.assertIn(expected, labels, "start-up label")
        combo = app.find("combo box", name="Device")
        self.assertEqual(app.combo_value(combo), "/dev/ttyS0", "the combo's device")

        # No board on the default device: both versions are still read and shown.
        app.click("Open")
        app.wait_for(lambda: app.stdout() == "device not found!\n", what="'device not found!' on stdout")
        app.wait_for(lambda: len(rec.calls()) == 3, what="three calls")
        self.assertEqual(rec.calls(), ["MC_API_INITPORT(/dev/ttyS0)", "UART_FW_Version()", "UART_API_Version()"])
        app.wait_for(lambda: app.label(" FW Version : ") == " FW Version : FW 2.0.1", what="firmware version")
        self.assertEqual(app.label("API Version : "), "API Version : API 1.2", "API version")

        # The board on /dev/ttyS2: two lines printed, and a reading one second later.
        rec.script({"MC_API_INITPORT": 5, "Check_Near_Sensor": 200})
        rec.forget()
        app.combo_select(combo, "/dev/ttyS2")
        app.click("Open")
        opened = time.monotonic()
        app.wait_for(lambda: app.stdout().endswith("find the device!\nserial_fd_115200 = 5\n"),
                     what="'find the device!' and the descriptor on stdout")
        self.assertEqual(rec.calls()[0], "MC_API_INITPORT(/dev/ttyS2)", "the first call")
        app.wait_for(lambda: "Sensor:200,  cnt:1" in app.labels(), timeout=5, what="first sensor reading")
        elapsed = time.monotonic() - opened
        self.assertTrue(0.7 <= elapsed <= 3.0, f"first reading after {elapsed:.2f} s")
        app.wait_for(lambda: "Sensor:200,  cnt:2" in app.labels(), timeout=5, what="second sensor reading")

        # Rows switch their own channel.
        rec.forget()
        usb3 = app.row("USB3:")
        usb3.high()
        app.wait_for(lambda: usb3.label() == "USB3:HI  ", what="USB3 high")
        usb8 = app.row("USB8:")
        usb8.low()
        app.wait_for(lambda: usb8.label() == "USB8:LO", what="USB8 low")
        self.assertEqual([c for c in rec.calls() if c.startswith("USB_")], ["USB_CH3_ON()", "USB_CH8_OFF()"],
                         "switch calls")

        usb5 = app.row("USB5:")
        usb5.blink(True)
        app.wait_for(lambda: usb5.counter() == "2", timeout=6, what="two ticks of USB5")
        usb5.blink(False)
        self.assertEqual([c for c in rec.calls() if c.startswith("USB_CH5")][:2], ["USB_CH5_ON()", "USB_CH5_OFF()"],
                         "USB5 calls")
        self.assertNotIn("CRITICAL", app.stderr())
        self.assertNotIn("WARNING", app.stderr())

        # Closing the window ends the program with 0; on the way out nothing but a
        # last timer tick (the poll, USB5's stopping blink) may reach the board.
        rec.forget()
        self.assertEndsCleanly(app)
        others = [c for c in rec.calls() if c not in ("Check_Near_Sensor()", "USB_CH5_ON()", "USB_CH5_OFF()")]
        self.assertEqual(others, [], "calls on the way out")
        self.assertNotIn("CRITICAL", app.stderr())


if __name__ == "__main__":
    main()
