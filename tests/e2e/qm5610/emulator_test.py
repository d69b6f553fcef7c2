"""qm5610_utility against qm5610-emulator: Open through the QM5610_DEVICE redirect,
the emulator's versions and sensor reading on screen, a blinking channel seen
switching in the emulator's log."""

import os
import subprocess
import sys
import tempfile
import time

from atspi_app import App
from recording import built


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def log_entries(path):
    """The operations the emulator received, in order ("USB_CH3_ON", ...)."""
    with open(path) as f:
        return [line.split()[1] for line in f if len(line.split()) >= 2]


def main():
    log = os.path.join(tempfile.mkdtemp(prefix="qm5610-e2e-"), "emulator.log")
    emulator = subprocess.Popen([built("qm5610-emulator"), "--log", log, "--fw", "FW 9.8.7 e2e"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    app = None
    try:
        pty = emulator.stdout.readline().strip()
        check(pty.startswith("/dev/"), f"emulator's first line {pty!r}")
        emulator.stdin.write("sensor 173\n")
        emulator.stdin.flush()

        app = App.start([built("qm5610_utility")], {"QM5610_DEVICE": pty})
        app.click("Open")
        opened = time.monotonic()
        app.wait_for(lambda: app.stdout().startswith("find the device!\nserial_fd_115200 = "),
                     what="'find the device!' on stdout")
        fd = int(app.stdout().splitlines()[1].split("=")[1])
        check(fd >= 1, f"descriptor {fd}")
        check("QM5610_DEVICE is set" in app.stderr(), "the library tells of the redirect")
        check(app.label(" FW Version : ") == " FW Version : FW 9.8.7 e2e", "firmware version from the emulator")
        check(app.label("API Version : ").startswith("API Version : QM5610 API"), "API version from the emulator")

        app.wait_for(lambda: "Sensor:173,  cnt:1" in app.labels(), timeout=5, what="the emulator's reading")
        elapsed = time.monotonic() - opened
        check(0.7 <= elapsed <= 3.0, f"first reading after {elapsed:.2f} s")

        usb3 = app.row("USB3:")
        usb3.set_period("300")
        usb3.blink(True)
        app.wait_for(lambda: log_entries(log).count("USB_CH3_OFF") >= 1, timeout=6, what="USB3 switched on and off")
        usb3.blink(False)
        switched = [e for e in log_entries(log) if e.startswith("USB_CH")]
        check(switched[:2] == ["USB_CH3_ON", "USB_CH3_OFF"], f"emulator saw {switched!r}")
        check(log_entries(log)[:3] == ["MC_API_INITPORT", "UART_FW_Version", "UART_API_Version"],
              f"emulator log begins {log_entries(log)[:3]!r}")
        check("Check_Near_Sensor" in log_entries(log), "the poll reached the emulator")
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
