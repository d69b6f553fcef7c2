#!/usr/bin/python3
"""Screenshots of the message bar in each of its states, for docs/screenshots:
qm5810_testap with its board gone, back but not yet answering, and back; and
qm5610_utility with its board gone. Not a test; run it by name from the checkout, after a build:
  tests/faults/board_state_screenshots.py [BIN_DIR [OUT_DIR]]     (build/bin, docs/screenshots)
It opens a private display of its own (testkit/isolated.sh)."""

import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
# Run by name, it finds the support package and the build's qmboard itself.
sys.path[:0] = [str(ROOT / "testkit"), str(ROOT / "build/lib/python3/dist-packages")]

from qmtest.atspi import App  # noqa: E402
from qmboard import Emulator  # noqa: E402

PROGRAMS = {"qm5810": ("qm5810_testap", "QM5810_DEVICE"), "qm5610": ("qm5610_utility", "QM5610_DEVICE")}


def started(board, bin_dir, emulator):
    program, device = PROGRAMS[board]
    app = App.start([os.path.join(bin_dir, program)], {device: emulator.device})
    app.click("Open")
    app.wait_for(lambda: "find the device!" in app.stdout(), what="a successful Open")
    return app


def shot(app, prefix, out_dir, name):
    app.wait_for(lambda: app.message().startswith(prefix), what=f"the bar saying {prefix!r}")
    app.screenshot(os.path.join(out_dir, name))


def main(bin_dir, out_dir):
    with Emulator("qm5810", instant=True, bin_dir=bin_dir) as emulator:
        app = started("qm5810", bin_dir, emulator)
        try:
            emulator.hangup()
            shot(app, "The board on " + emulator.device + " is gone", out_dir, "qm5810-bar-gone.png")
            emulator.back()
            shot(app, "The board on " + emulator.device + " is not answering", out_dir, "qm5810-bar-not-answering.png")
            app.row("USB3:").high()
            shot(app, "The board on " + emulator.device + " is back", out_dir, "qm5810-bar-back.png")
        finally:
            app.close()
    with Emulator("qm5610", instant=True, bin_dir=bin_dir) as emulator:
        app = started("qm5610", bin_dir, emulator)
        try:
            emulator.hangup()
            shot(app, "The board on " + emulator.device + " is gone", out_dir, "qm5610-bar-gone.png")
        finally:
            app.close()


if __name__ == "__main__":
    from qmtest.display import PrivateDisplay

    args = sys.argv[1:] + [str(ROOT / "build/bin"), str(ROOT / "docs/screenshots")][len(sys.argv) - 1:]
    with PrivateDisplay():
        main(*args[:2])
