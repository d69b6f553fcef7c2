"""Both programs from the keyboard alone, against their emulators: the focus on
the device combo is told with its name and choice, Alt+O opens, Tab follows the
rows to a row's High, and Return switches it, as the board's log shows."""

from qmtest.atspi import FocusWatch, key
from qmtest.case import ProgramCase, main

# program, board, its first row's switch as the board logs it, what the focus
# tells between Open and that row's High
PROGRAMS = [
    ("qm5810_testap", "qm5810", ("MC_API_USB_SINGLE_WRITE", "2", "1"), ["Close", "Tabs", "Normal I/O"]),
    ("qm5610_utility", "qm5610", ("USB_CH1_ON",), []),
]
# One row in the order Tab reaches it.
ROW = [("push button", "High"), ("push button", "Low"), ("text", "USB1 counter"), ("push button", "clear counter"),
       ("check box", "Blink"), ("text", "USB1 blink speed (ms)"), ("push button", "High")]


class KeyboardTest(ProgramCase):
    def test_open_tab_and_switch_from_the_keyboard(self):
        for program, board, switch, between in PROGRAMS:
            with self.subTest(program):
                emulator = self.emulator(board, instant=True)
                device = {"qm5810": "QM5810_DEVICE", "qm5610": "QM5610_DEVICE"}[board]
                app = self.start(program, {device: emulator.device})
                shown = app.combo_value(app.find("combo box", name="Device"))
                app.focus_window()
                with FocusWatch() as focus:
                    # The window starts with the focus on the combo: away and back.
                    key("Tab", "shift+Tab")
                    told = ["Open", f"Device: {shown}"]
                    focus.wait(lambda seen: [name for _, name, _ in seen[-2:]] == told,
                               what=f"the device combo told as {told[1]!r}")

                    key("alt+o")
                    app.wait_for(lambda: app.stdout().startswith("find the device!\n"), what="Open from Alt+O")
                    focus.seen.clear()
                    for _ in range(8):
                        if focus.seen and focus.seen[-1][1] == "High":
                            break
                        count = len(focus.seen)
                        key("Tab")
                        focus.wait(lambda seen: len(seen) > count, what="the focus to move on")
                    names = [name for _, name, _ in focus.seen]
                    self.assertEqual(names[names.index("Open") + 1:], between + ["High"], "Tab from Open")
                    self.assertEqual(focus.seen[-1][2], "USB1", "the High reached is USB1's")

                    self.assertEqual(emulator.count(*switch), 0)
                    key("Return")
                    app.wait_for(lambda: emulator.count(*switch) == 1, what="the switch in the board's log")

                    for _ in ROW[1:]:
                        key("Tab")
                    focus.wait(lambda seen: len(seen) >= len(names) + len(ROW) - 1, what="Tab along the row")
                    along = [(role, name) for role, name, _ in focus.seen[-len(ROW):]]
                    self.assertEqual(along, ROW, "Tab follows the row")
                    self.assertEqual(focus.seen[-1][2], "USB2", "then the next row")
                app.close()


if __name__ == "__main__":
    main()
