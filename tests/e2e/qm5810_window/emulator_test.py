"""qm5810_testap against qm5810-emulator: Open through the QM5810_DEVICE redirect
with the emulator's versions and levels on screen, High on USB3 reaching port 4,
and three blink ticks at the default 1000 ms seen in the emulator's log."""

import os
import subprocess
import sys
import tempfile

from atspi_app import App
from recording import built

FIRMWARE = "QM5810 e2e firmware text that is long"


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def log_entries(path):
    """(seconds, operation, arguments) of each request the emulator received."""
    with open(path) as f:
        return [(float(w[0]), w[1], w[2:]) for w in (line.split() for line in f) if len(w) >= 2]


def usb_writes(path):
    return [(t, args) for t, op, args in log_entries(path) if op == "MC_API_USB_SINGLE_WRITE"]


def board_state(emulator):
    emulator.stdin.write("state\n")
    emulator.stdin.flush()
    while True:
        line = emulator.stdout.readline()
        if not line:
            raise RuntimeError("the emulator ended")
        if line.startswith("state "):
            return dict(word.split("=", 1) for word in line.split()[1:])


def main():
    log = os.path.join(tempfile.mkdtemp(prefix="qm5810-e2e-"), "emulator.log")
    emulator = subprocess.Popen([built("qm5810-emulator"), "--no-state", "--log", log, "--fw", FIRMWARE],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    app = None
    try:
        pty = emulator.stdout.readline().strip()
        check(pty.startswith("/dev/"), f"emulator's first line {pty!r}")
        app = App.start([built("qm5810_testap")], {"QM5810_DEVICE": pty, "G_DEBUG": "fatal-criticals"})
        check(app.find("combo box").name == pty, "the combo offers the emulator's device")

        app.click("Open")
        app.wait_for(lambda: app.stdout() == "find the device!\nserial_fd_9600 = 55\n", timeout=10,
                     what="'find the device!' and 55 on stdout")
        app.wait_for(lambda: app.label("FW Version") == "FW Version : " + FIRMWARE[:22], what="firmware version")
        check(app.label("API Version").startswith("API Version : QM5810 API"), "API version from the emulator")
        app.wait_for(lambda: app.row("USB7:").label() == "USB7:LO", what="levels after connect")
        ops = [op for _, op, _ in log_entries(log)]
        reads = [op for op in ops if op.endswith("_MULTI_READ")]
        check(reads == ["MC_API_USB_MULTI_READ", "MC_API_VCC12_MULTI_READ", "MC_API_VCC24_MULTI_READ",
                        "MC_API_EXT_GPIO_MULTI_READ"], f"status reads {reads!r} in {ops!r}")

        usb3 = app.row("USB3:")
        usb3.high()
        app.wait_for(lambda: usb3.label() == "USB3:HI  ", what="USB3 high")
        app.wait_for(lambda: usb_writes(log), what="the write in the emulator's log")
        check([args for _, args in usb_writes(log)] == [["4", "1"]], f"writes {usb_writes(log)!r}")
        check(board_state(emulator)["usb"] == "00010000", "port 4 of the emulated board is high")

        usb3.blink(True)
        app.wait_for(lambda: len(usb_writes(log)) >= 4, timeout=8, what="three blink ticks in the emulator's log")
        usb3.blink(False)
        ticks = usb_writes(log)[1:4]
        check([args for _, args in ticks] == [["4", "1"], ["4", "0"], ["4", "1"]], f"ticks {ticks!r}")
        gaps = [b[0] - a[0] for a, b in zip(ticks, ticks[1:])]
        check(all(0.7 <= g <= 2.0 for g in gaps), f"tick gaps {gaps!r} s at a 1000 ms period")
        check(app.running(), "the program still runs")
    finally:
        if app:
            app.close()
        if emulator.poll() is None:
            emulator.stdin.write("quit\n")
            emulator.stdin.flush()
            try:
                emulator.wait(5)
            except subprocess.TimeoutExpired:
                emulator.kill()
                emulator.wait()


if __name__ == "__main__":
    sys.exit(main())
