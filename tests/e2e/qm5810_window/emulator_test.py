"""qm5810_testap against qm5810-emulator: Open through the QM5810_DEVICE redirect
with the emulator's versions and levels on screen, High on USB3 reaching port 4,
and three blink ticks at the default 1000 ms seen in the emulator's log; a
QM5610 on its port refused with "Port connect error!"; a board served on a
network port opened by its tcp:// name, and a name too long for the box
refused with the note to name a shorter address."""

from qmtest.case import ProgramCase, main

FIRMWARE = "QM5810 e2e firmware text that is long"


class EmulatorTest(ProgramCase):
    def test_open_high_and_blink_on_the_emulator(self):
        # Paced at the line's real rate, as a board answers.
        emulator = self.emulator("qm5810", extra_args=["--fw", FIRMWARE])

        def usb_writes():
            return [r for r in emulator.requests() if r.operation == "MC_API_USB_SINGLE_WRITE"]

        app = self.start("qm5810_testap", {"QM5810_DEVICE": emulator.device})
        self.assertEqual(app.combo_value(app.find("combo box", name="Device")), emulator.device, "the combo offers the emulator's device")

        app.click("Open")
        app.wait_for(lambda: app.stdout() == "find the device!\nserial_fd_9600 = 55\n", timeout=10,
                     what="'find the device!' and 55 on stdout")
        app.wait_for(lambda: app.label("FW Version") == "FW Version : " + FIRMWARE[:22], what="firmware version")
        self.assertTrue(app.label("API Version").startswith("API Version : QM5810 API"),
                        "API version from the emulator")
        app.wait_for(lambda: app.row("USB7:").label() == "USB7:LO", what="levels after connect")
        operations = emulator.operations()
        self.assertEqual([op for op in operations if op.endswith("_MULTI_READ")],
                         ["MC_API_USB_MULTI_READ", "MC_API_VCC12_MULTI_READ", "MC_API_VCC24_MULTI_READ",
                          "MC_API_EXT_GPIO_MULTI_READ"], f"status reads among {operations!r}")

        usb3 = app.row("USB3:")
        usb3.high()
        app.wait_for(lambda: usb3.label() == "USB3:HI  ", what="USB3 high")
        app.wait_for(usb_writes, what="the write in the emulator's log")
        self.assertEqual([w.args for w in usb_writes()], [["4", "1"]], "writes")
        self.assertEqual(emulator.levels()["usb"], "00010000", "port 4 of the emulated board is high")

        usb3.blink(True)
        app.wait_for(lambda: len(usb_writes()) >= 4, timeout=8, what="three blink ticks in the emulator's log")
        usb3.blink(False)
        ticks = usb_writes()[1:4]
        self.assertEqual([w.args for w in ticks], [["4", "1"], ["4", "0"], ["4", "1"]], "ticks")
        gaps = [b.time - a.time for a, b in zip(ticks, ticks[1:])]
        self.assertTrue(all(0.7 <= g <= 2.0 for g in gaps), f"tick gaps {gaps!r} s at a 1000 ms period")
        self.assertTrue(app.running(), "the program still runs")

    def test_a_qm5610_on_the_port_is_a_connect_error(self):
        other = self.emulator("qm5610", instant=True)
        app = self.start("qm5810_testap", {"QM5810_DEVICE": other.device})
        app.click("Open")
        self.assertDialog(app, "Port connect error!", "path:" + other.device)
        self.assertIn(f"libQM5810: a QM5610 answers on {other.device}, not a QM5810; not using it", app.stderr())
        usb3 = app.row("USB3:")
        usb3.high()
        app.wait_for(lambda: usb3.label() == "USB3:HI  ", what="USB3 showing the level asked for")
        # The QM5610 logs the HELLO it was asked as the open that sends it; nothing else reached it.
        self.assertEqual(set(other.operations()), {"MC_API_INITPORT"})
        self.assertTrue(app.running(), "the program still runs")


if __name__ == "__main__":
    main()

    def test_a_board_on_a_network_port(self):
        emulator = self.emulator("qm5810", instant=True, listen="0")
        app = self.start("qm5810_testap", {"QM5810_DEVICE": emulator.device})
        self.assertEqual(app.combo_value(app.find("combo box", name="Device")), emulator.device)
        app.click("Open")
        app.wait_for(lambda: app.stdout() == "find the device!\nserial_fd_9600 = 55\n", timeout=10,
                     what="'find the device!' and 55 on stdout")
        app.wait_for(lambda: app.row("USB7:").label() == "USB7:LO", what="levels after connect")
        usb3 = app.row("USB3:")
        usb3.high()
        app.wait_for(lambda: emulator.levels()["usb"] == "00010000", what="port 4 of the board served high")

    def test_a_network_name_longer_than_the_box_asks_for_a_shorter_address(self):
        app = self.start("qm5810_testap", {"QM5810_DEVICE": "rfc2217://exporter.bench.example:3011"})
        app.wait_for(lambda: "name a shorter address" in app.stderr(), what="the note on standard error")
        self.assertEqual(app.combo_value(app.find("combo box", name="Device")), "")
