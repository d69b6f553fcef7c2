"""qm5810_testap with our libQM5810 and the QM5810 emulator: a default level stored
with "set Vcc12" outlives an emulator restart and sets the output, and a GPIO
input set through the emulator's control lines shows after "SCAN"."""

import os
import shutil
import tempfile

from qmtest.case import ProgramCase, main


class VccGpioEndToEndTest(ProgramCase):
    def test_stored_default_outlives_a_restart_and_scan_shows_inputs(self):
        folder = tempfile.mkdtemp(prefix="qm-e2e-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        emulator = self.emulator("qm5810", instant=True, state_file=os.path.join(folder, "defaults"))
        self.assertLessEqual(len(emulator.device), 29, f"device path {emulator.device} fits the program's 29 characters")
        app = self.start("qm5810_testap", {"QM5810_DEVICE": emulator.device})

        app.click("Open")
        app.wait_for(lambda: app.label("FW Version :").startswith("FW Version : QM5810 FW"), what="versions shown")

        app.select_tab("Vcc I/O")
        _, port, _, level, _ = app.siblings("V12:")
        app.combo_select(port, "3")
        app.combo_select(level, "HI")
        app.click("set Vcc12")
        self.assertDialog(app, "set success", "V12 port:3 level:HI")
        self.assertIn(("MC_API_VCC12_SET_DEFAULT", ["2", "1"]),
                      [(r.operation, r.args) for r in emulator.requests()], "the request reached the board")
        self.assertEqual(emulator.levels()["vcc12_default"], "001", "default stored on the board")

        app.select_tab("GPIO")
        emulator.send("gpio 5 1")
        self.assertEqual(emulator.levels()["gpio"], "00000100", "line 5 high on the board")
        app.click("SCAN")
        buttons = app.gpio_line_buttons()
        want = ["LO"] * 5 + ["HI"] + ["LO"] * 2
        app.wait_for(lambda: app.gpio_captions(buttons) == want, what=f"scan captions {app.gpio_captions(buttons)}")

        # Power the board down and up again: the stored default sets output 3.
        self.assertEqual(emulator.restart(), 0, "the emulator quit cleanly")
        levels = emulator.levels()
        self.assertEqual((levels["vcc12"], levels["vcc12_default"]), ("001", "001"), "after the restart")
        app.select_tab("Vcc I/O")
        app.click("Open")

        def vcc12_labels():
            return [app.row(f"VCC12 {n} :").label() for n in (1, 2, 3)]

        app.wait_for(lambda: vcc12_labels() == ["VCC12 1 :LO", "VCC12 2 :LO", "VCC12 3 :HI"],
                     what=f"VCC12 levels after the restart, have {vcc12_labels()}")
        app.close()
        self.assertEqual(emulator.stop(), 0, "the emulator quit cleanly")


if __name__ == "__main__":
    main()
