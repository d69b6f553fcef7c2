#!/usr/bin/python3
"""Screenshots of qm5810_testap's "Vcc I/O" and "GPIO" tabs on the QM5810 emulator,
after "Open", for docs/screenshots. Not a test; run it by name from the checkout, after a build:
  tests/program/qm5810_vcc_gpio/screenshots.py [BIN_DIR [OUT_DIR]]     (build/bin, docs/screenshots)
It opens a private display of its own (testkit/isolated.sh)."""

import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[3]
# Run by name, it finds the support package and the build's qmboard itself.
sys.path[:0] = [str(ROOT / "testkit"), str(ROOT / "build/lib/python3/dist-packages")]

from qmtest.atspi import App  # noqa: E402
from qmboard import Emulator  # noqa: E402


def main(bin_dir, out_dir):
    with Emulator("qm5810", instant=True, bin_dir=bin_dir) as emulator:
        emulator.control("gpio 2 1")
        emulator.control("gpio 5 1")
        app = App.start([os.path.join(bin_dir, "qm5810_testap")], {"QM5810_DEVICE": emulator.pty})
        try:
            app.click("Open")
            app.wait_for(lambda: "find the device!" in app.stdout(), what="a successful Open")
            app.select_tab("Vcc I/O")
            app.row("VCC12 2 :").high()
            app.screenshot(os.path.join(out_dir, "qm5810-vcc.png"))
            app.select_tab("GPIO")
            app.click("SCAN")
            app.screenshot(os.path.join(out_dir, "qm5810-gpio.png"))
        finally:
            app.close()


if __name__ == "__main__":
    from qmtest.display import PrivateDisplay

    args = sys.argv[1:] + [str(ROOT / "build/bin"), str(ROOT / "docs/screenshots")][len(sys.argv) - 1:]
    with PrivateDisplay():
        main(*args[:2])
