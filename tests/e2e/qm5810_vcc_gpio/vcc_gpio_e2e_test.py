"""qm5810_testap with our libQM5810 and the QM5810 emulator: a default level stored
with "set Vcc12" outlives an emulator restart and sets the output, and a GPIO
input set through the emulator's control lines shows after "SCAN"."""

import os
import subprocess
import sys
import tempfile

from atspi_app import App
from recording import built


def check(cond, what):
    if not cond:
        raise AssertionError(what)


class Emulator:
    """qm5810-emulator behind a stable link, steered through its control lines."""

    def __init__(self, folder):
        self.proc = subprocess.Popen(
            [built("qm5810-emulator"), "--instant", "--state", os.path.join(folder, "defaults"),
             "--log", os.path.join(folder, "requests.log"), "--link", os.path.join(folder, "pty")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.log = os.path.join(folder, "requests.log")
        self.path = self.proc.stdout.readline().strip()
        check(self.path.startswith("/dev/"), f"emulator printed {self.path!r}")

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def state(self):
        """The board's levels; also tells that every line sent before has been taken."""
        self.send("state")
        while True:
            line = self.proc.stdout.readline()
            check(line, "emulator ended")
            if line.startswith("state "):
                return dict(word.split("=") for word in line.split()[1:])

    def requests(self):
        with open(self.log) as f:
            return [" ".join(line.split()[1:]) for line in f]

    def quit(self):
        self.send("quit")
        check(self.proc.wait(10) == 0, "emulator quit cleanly")


def siblings(app, label):
    box = app.find("label", name=label).parent
    return [box.getChildAtIndex(i) for i in range(box.childCount)]


def line_buttons(app):
    buttons = []
    for line in range(8):
        row = siblings(app, f"GPIO{line}:")
        names = [c.name for c in row]
        buttons.append(row[names.index(f"GPIO{line}:") + 1])
    return buttons


def vcc12_labels(app):
    return [app.row(f"VCC12 {n} :").label() for n in (1, 2, 3)]


def main():
    folder = tempfile.mkdtemp(prefix="qm-e2e-", dir="/tmp")
    link = os.path.join(folder, "pty")
    check(len(link) <= 29, f"device path {link} fits the program's 29 characters")
    emulator = Emulator(folder)
    app = App.start([built("qm5810_testap")], {"QM5810_DEVICE": link})
    try:
        app.click("Open")
        app.wait_for(lambda: app.label("FW Version :").startswith("FW Version : QM5810 FW"), what="versions shown")

        app.select_tab("Vcc I/O")
        _, port, _, level, _ = siblings(app, "V12:")
        app.combo_select(port, "3")
        app.combo_select(level, "HI")
        app.click("set Vcc12")
        dialog = app.wait_dialog()
        check((dialog.primary, dialog.secondary) == ("set success", "V12 port:3 level:HI"),
              f"dialog {dialog.primary!r} / {dialog.secondary!r}")
        dialog.ok()
        app.wait_for(lambda: not app.dialogs(), what="the dialog to close")
        check("MC_API_VCC12_SET_DEFAULT 2 1" in emulator.requests(), f"requests {emulator.requests()}")
        check(emulator.state()["vcc12_default"] == "001", "default stored on the board")

        app.select_tab("GPIO")
        emulator.send("gpio 5 1")
        check(emulator.state()["gpio"] == "00000100", "line 5 high on the board")
        app.click("SCAN")
        buttons = line_buttons(app)
        want = ["LO"] * 5 + ["HI"] + ["LO"] * 2
        app.wait_for(lambda: [b.name for b in buttons] == want, what=f"scan captions {[b.name for b in buttons]}")

        # Power the board down and up again: the stored default sets output 3.
        emulator.quit()
        emulator = Emulator(folder)
        state = emulator.state()
        check((state["vcc12"], state["vcc12_default"]) == ("001", "001"), f"after restart {state}")
        app.select_tab("Vcc I/O")
        app.click("Open")
        app.wait_for(lambda: vcc12_labels(app) == ["VCC12 1 :LO", "VCC12 2 :LO", "VCC12 3 :HI"],
                     what=f"VCC12 levels after the restart, have {vcc12_labels(app)}")
    finally:
        app.close()
        if emulator.proc.poll() is None:
            emulator.quit()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
