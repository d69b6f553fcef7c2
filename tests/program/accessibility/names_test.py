"""Both windows as a screen reader meets them, with the recording libraries:
every control that Tab reaches has a name, no two share name and description,
the repeated captions keep their text and say their row, the entries and combos
are named after their rows, and the unique captions have mnemonics."""

import collections

from qmtest.atspi import focusable_controls
from qmtest.case import ProgramCase, main

PROGRAMS = {
    # program: (role, name, description) that must be there, and mnemonics by caption
    "qm5810_testap": (
        [("push button", "High", "USB3"), ("push button", "clear counter", "VCC24 2"), ("check box", "Blink", "USB7"),
         ("text", "USB3 blink speed (ms)", ""), ("text", "VCC12 1 counter", ""),
         ("combo box", "Device", ""), ("combo box", "VCC12 default output", ""),
         ("combo box", "VCC12 1 default level", ""), ("push button", "GPIO5", "")],
        {"Open": "<Alt>o", "Close": "<Alt>c", "SCAN": "<Alt>s", "Auto Scan": "<Alt>a", "set Vcc12": "<Alt>1",
         "set Vcc24": "<Alt>2"}),
    "qm5610_utility": (
        [("push button", "High", "USB8"), ("push button", "Low", "USB1"), ("text", "USB8 blink speed (ms)", ""),
         ("text", "USB2 counter", ""), ("combo box", "Device", "")],
        {"Open": "<Alt>o"}),
}


def spoken(acc):
    return (acc.getRoleName(), acc.name or "", acc.description or "")


class NamesTest(ProgramCase):
    def test_every_control_is_told_apart(self):
        for program, (expected, mnemonics) in PROGRAMS.items():
            with self.subTest(program):
                app = self.start(program, self.recording().env())
                controls = [spoken(c) for c in focusable_controls(app.window())]
                self.assertEqual([c for c in controls if not c[1]], [], "controls without a name")
                told = collections.Counter((name, description) for _, name, description in controls)
                self.assertEqual([k for k, n in told.items() if n > 1], [], "controls told alike")
                for control in expected:
                    self.assertIn(control, controls)
                for caption, binding in mnemonics.items():
                    action = app.find("push button", name=caption) if caption != "Auto Scan" else \
                        app.find("check box", name=caption)
                    bindings = action.queryAction().getKeyBinding(0)
                    self.assertEqual(bindings.split(";")[0], binding, f"mnemonic of {caption}")
                app.close()

    def test_the_level_combo_is_named_after_the_chosen_output(self):
        app = self.start("qm5810_testap", self.recording().env())
        app.select_tab("Vcc I/O")
        port = app.find("combo box", name="VCC24 default output")
        app.combo_select(port, "2")
        app.find("combo box", name="VCC24 2 default level")


if __name__ == "__main__":
    main()
