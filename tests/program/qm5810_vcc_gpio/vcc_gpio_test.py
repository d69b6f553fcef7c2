"""qm5810_testap's "Vcc I/O" and "GPIO" tabs driven as a technician would, through
the accessibility bus, with the recording libQM5810 behind the program."""

import time

from qmtest.case import ProgramCase, main


def status_labels(app):
    page = app.find("page tab", name="Vcc I/O")
    return [t for t in app.labels(within=page) if t.startswith(("VCC12", "VCC24"))]


class VccGpioTest(ProgramCase):
    def setUp(self):
        self.rec = self.recording()
        self.app = self.start("qm5810_testap", self.rec.env())

    def answer(self, primary, secondary):
        self.assertDialog(self.app, primary, secondary)

    def test_vcc_defaults_and_outputs(self):
        app, rec = self.app, self.rec
        app.select_tab("Vcc I/O")

        rec.forget()
        app.click("set Vcc12")
        self.answer("set success", "V12 port:1 level:LO")
        self.wait_calls(rec, ["MC_API_VCC12_SET_DEFAULT(0,0)"])

        _, port, _, level, _ = app.siblings("V24:")
        app.combo_select(port, "2")
        app.combo_select(level, "HI")
        rec.script({"MC_API_VCC24_SET_DEFAULT": -1})
        rec.forget()
        app.click("set Vcc24")
        self.answer("set fail", "v24 port:2 level:HI")
        self.wait_calls(rec, ["MC_API_VCC24_SET_DEFAULT(1,1)"])

        row = app.row("VCC12 2 :")
        rec.forget()
        row.high()
        app.wait_for(lambda: row.label() == "VCC12 2 :HI ", what="VCC12 2 high")
        self.wait_calls(rec, ["MC_API_VCC12_SINGLE_WRITE(2,1)"])
        rec.forget()
        app.row("VCC24 1 :").low()
        app.wait_for(lambda: app.row("VCC24 1 :").label() == "VCC24 1 :LO", what="VCC24 1 low")
        self.wait_calls(rec, ["MC_API_VCC24_SINGLE_WRITE(1,0)"])

    def test_open_refreshes_and_close_resets(self):
        app, rec = self.app, self.rec
        app.select_tab("Vcc I/O")
        buttons = app.gpio_line_buttons()
        rec.script({"MC_API_VCC12_MULTI_READ": 5, "MC_API_VCC24_MULTI_READ": -1, "MC_API_EXT_GPIO_MULTI_READ": 5})
        rec.forget()
        app.click("Open")
        refreshed = ["VCC12 1 :HI", "VCC12 2 :LO", "VCC12 3 :HI", "VCC24 1 :ERROR", "VCC24 2 :ERROR"]
        app.wait_for(lambda: status_labels(app) == refreshed, what=f"refreshed Vcc labels, have {status_labels(app)}")
        self.assertEqual([c for c in rec.calls() if c.endswith("MULTI_READ()")],
                         ["MC_API_USB_MULTI_READ()", "MC_API_VCC12_MULTI_READ()", "MC_API_VCC24_MULTI_READ()",
                          "MC_API_EXT_GPIO_MULTI_READ()"], "status reads")

        app.select_tab("GPIO")
        app.wait_for(lambda: app.gpio_captions(buttons) == ["HI", "LO", "HI", "LO", "LO", "LO", "LO", "LO"],
                     what=f"GPIO captions after Open, have {app.gpio_captions(buttons)}")

        app.click("Close")
        reset = ["VCC12 1 :", "VCC12 2 :", "VCC12 3 :", "VCC24 1 :", "VCC24 2 :"]
        app.wait_for(lambda: status_labels(app) == reset, what=f"reset Vcc labels, have {status_labels(app)}")
        app.wait_for(lambda: app.gpio_captions(buttons) == [""] * 8, what="empty GPIO captions")

    def test_gpio_lines_scan_and_auto_scan(self):
        app, rec = self.app, self.rec
        app.select_tab("GPIO")
        buttons = app.gpio_line_buttons()
        rec.script({"MC_API_EXT_GPIO_SINGLE_READ.3": 1})
        rec.forget()
        app.click(buttons[3])
        app.wait_for(lambda: buttons[3].description == "LO", what="line 3 driven low")
        app.click(buttons[6])
        app.wait_for(lambda: buttons[6].description == "HI", what="line 6 driven high")
        self.wait_calls(rec, ["MC_API_EXT_GPIO_SINGLE_READ(3)", "MC_API_EXT_GPIO_SINGLE_WRITE(3,0)",
                              "MC_API_EXT_GPIO_SINGLE_READ(6)", "MC_API_EXT_GPIO_SINGLE_WRITE(6,1)"])

        scan_label = app.find("label", prefix="scan time:")
        rec.script({"MC_API_EXT_GPIO_MULTI_READ": 0x81})
        app.click("SCAN")
        app.wait_for(lambda: scan_label.name == "scan time:1", what="one scan counted")
        self.assertEqual(app.gpio_captions(buttons), ["HI", "LO", "LO", "LO", "LO", "LO", "LO", "HI"], "scan captions")

        # The call log tells when scans happen; the label must count them from 0.
        def scan_reads():
            return rec.calls().count("MC_API_EXT_GPIO_MULTI_READ()")

        rec.forget()
        app.toggle("Auto Scan", True)
        app.wait_for(lambda: scan_reads() >= 3, what="auto scans")
        app.toggle("Auto Scan", False)
        time.sleep(0.8)
        stopped = scan_reads()
        time.sleep(1.0)
        self.assertEqual(scan_reads(), stopped, "the auto scan stops after one more tick")
        app.wait_for(lambda: scan_label.name == f"scan time:{stopped}",
                     what=f"scan time:{stopped} on the label, have {scan_label.name!r}")


if __name__ == "__main__":
    main()
