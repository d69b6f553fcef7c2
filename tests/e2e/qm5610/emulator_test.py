"""qm5610_utility against qm5610-emulator: Open through the QM5610_DEVICE redirect
(the "Device:" label then naming the emulator's device),
the emulator's versions and sensor reading on screen, a blinking channel seen
switching in the emulator's log; a board served on a network port, named by
its tcp:// name in QM5610_DEVICE."""

import time

from qmtest.case import ProgramCase, main


class EmulatorTest(ProgramCase):
    def test_open_reading_and_blink_on_the_emulator(self):
        emulator = self.emulator("qm5610", extra_args=["--fw", "FW 9.8.7 e2e"])
        emulator.send("sensor 173")

        app = self.start("qm5610_utility", {"QM5610_DEVICE": emulator.device})
        self.assertEqual(app.label("Device:"), "Device:", "before Open")
        app.click("Open")
        opened = time.monotonic()
        app.wait_for(lambda: app.stdout().startswith("find the device!\nserial_fd_115200 = "),
                     what="'find the device!' on stdout")
        fd = int(app.stdout().splitlines()[1].split("=")[1])
        self.assertGreaterEqual(fd, 1, "descriptor")
        self.assertIn("QM5610_DEVICE is set", app.stderr(), "the library tells of the redirect")
        self.assertEqual(app.label("Device:"), f"Device: {emulator.device} (QM5610_DEVICE)",
                         "the window names the device it really talks to")
        self.assertEqual(app.label(" FW Version : "), " FW Version : FW 9.8.7 e2e", "firmware version from the emulator")
        self.assertTrue(app.label("API Version : ").startswith("API Version : QM5610 API"),
                        "API version from the emulator")

        app.wait_for(lambda: "Sensor:173,  cnt:1" in app.labels(), timeout=5, what="the emulator's reading")
        elapsed = time.monotonic() - opened
        self.assertTrue(0.7 <= elapsed <= 3.0, f"first reading after {elapsed:.2f} s")

        usb3 = app.row("USB3:")
        usb3.set_period("300")
        usb3.blink(True)
        app.wait_for(lambda: emulator.count("USB_CH3_OFF") >= 1, timeout=6, what="USB3 switched on and off")
        usb3.blink(False)
        operations = emulator.operations()
        self.assertEqual([op for op in operations if op.startswith("USB_CH")][:2], ["USB_CH3_ON", "USB_CH3_OFF"],
                         "switches the emulator saw")
        self.assertEqual(operations[:3], ["MC_API_INITPORT", "UART_FW_Version", "UART_API_Version"],
                         "the start of the emulator's log")
        self.assertIn("Check_Near_Sensor", operations, "the poll reached the emulator")

    def test_a_board_on_a_network_port(self):
        emulator = self.emulator("qm5610", instant=True, listen="0")
        emulator.send("sensor 91")
        app = self.start("qm5610_utility", {"QM5610_DEVICE": emulator.device})
        app.click("Open")
        app.wait_for(lambda: app.stdout().startswith("find the device!\nserial_fd_115200 = "),
                     what="'find the device!' on stdout")
        self.assertIn(f"opening {emulator.device} in place of", app.stderr())
        app.wait_for(lambda: "Sensor:91,  cnt:1" in app.labels(), timeout=5, what="the reading through the network")


if __name__ == "__main__":
    main()
