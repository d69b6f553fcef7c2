"""Screenshots of qm5810_testap's "Vcc I/O" and "GPIO" tabs on the QM5810 emulator,
after "Open", for docs/screenshots. Not a test; run on a private display, e.g.
  PYTHONPATH=testkit:build/lib/python3/dist-packages testkit/isolated.sh /usr/bin/python3 \
      tests/program/qm5810_vcc_gpio/screenshots.py build/bin docs/screenshots"""

import os
import sys

from qmtest.atspi import App
from qmboard import Emulator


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
    main(sys.argv[1], sys.argv[2])
