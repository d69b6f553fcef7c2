"""Screenshots of qm5810_testap's "Vcc I/O" and "GPIO" tabs on the QM5810 emulator,
after "Open", for docs/screenshots. Not a test; run under an X server and a D-Bus
session, e.g.
  tests/program/support/isolated.sh /usr/bin/python3 screenshots.py BUILD/bin docs/screenshots"""

import os
import subprocess
import sys
import time

from atspi_app import App


def shoot(app, path):
    time.sleep(0.5)  # let the last frame be drawn
    window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(app.proc.pid)],
                            capture_output=True, text=True, check=True).stdout.split()[-1]
    subprocess.run(["import", "-window", window, path], check=True)


def main(bin_dir, out_dir):
    emulator = subprocess.Popen([os.path.join(bin_dir, "qm5810-emulator"), "--instant", "--no-state"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    device = emulator.stdout.readline().strip()
    emulator.stdin.write("gpio 2 1\ngpio 5 1\n")
    emulator.stdin.flush()
    app = App.start([os.path.join(bin_dir, "qm5810_testap")], {"QM5810_DEVICE": device})
    try:
        app.click("Open")
        app.wait_for(lambda: "find the device!" in app.stdout(), what="a successful Open")
        app.select_tab("Vcc I/O")
        app.row("VCC12 2 :").high()
        shoot(app, os.path.join(out_dir, "qm5810-vcc.png"))
        app.select_tab("GPIO")
        app.click("SCAN")
        shoot(app, os.path.join(out_dir, "qm5810-gpio.png"))
    finally:
        app.close()
        emulator.stdin.write("quit\n")
        emulator.stdin.close()
        emulator.wait(10)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
