"""A board of the other kind, or something that is no board, on a tool's
device: devices --probe names what answers there, and every command that needs
the board ends with exit 3 and a line naming what answered, having sent that
device nothing but the question who it is."""

import os
import threading
import unittest

from ctl_runner import run
from qmboard import Emulator

NO_BOARD = 3


class NoisyLine:
    """A pseudo-terminal whose far end answers whatever it is sent with text of
    no frame at all, as a GPS or a modem on the port would."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        threading.Thread(target=self._answer, daemon=True).start()

    def _answer(self):
        try:
            while os.read(self.master, 256):
                os.write(self.master, b"$GPGGA,123519,4807.038,N,01131.000,E*47\r\n")
        except OSError:
            pass

    def close(self):
        os.close(self.slave)
        os.close(self.master)


class WrongBoardTest(unittest.TestCase):
    def emulator(self, board):
        emu = Emulator(board, instant=True)
        self.addCleanup(emu.remove)
        return emu

    def test_devices_probe_names_what_answers(self):
        noisy = NoisyLine()
        self.addCleanup(noisy.close)
        master, silent = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, silent)
        cases = [
            (self.emulator("qm5810").device, "QM5810, firmware QM5810 FW 1.0.0 (emu)"),
            (self.emulator("qm5610").device, "a QM5610, not a QM5810"),
            (noisy.path, "not a board"),
            (os.ttyname(silent), "no answer"),
        ]
        for device, text in cases:
            with self.subTest(expected=text):
                done = run("qm5810ctl", "devices", "--probe", env={"QM5810_DEVICE": device})
                self.assertEqual(done.returncode, 0, done.stderr)
                first = done.stdout.splitlines()[0]
                self.assertTrue(first.startswith(device), first)
                self.assertTrue(first.endswith(text), first)

    def test_every_command_on_the_other_board_ends_with_3_and_names_it(self):
        cases = [
            ("qm5810ctl", "qm5610", "a QM5610 answers on {}, not a QM5810",
             [["info"], ["get"], ["set", "usb3=hi"], ["default", "vcc12-1=hi"], ["watch", "--count", "1"],
              ["blink", "usb3", "--period", "300", "--cycles", "1"]]),
            ("qm5610ctl", "qm5810", "a QM5810 answers on {}, not a QM5610",
             [["info"], ["set", "usb3=hi"], ["sensor"], ["blink", "usb3", "--period", "300", "--cycles", "1"]]),
        ]
        for tool, board, line, commands in cases:
            emu = self.emulator(board)
            for command in commands:
                with self.subTest(tool=tool, command=command):
                    done = run(tool, "--device", emu.device, *command)
                    self.assertEqual(done.returncode, NO_BOARD, done.stderr)
                    self.assertIn(f"{tool}: " + line.format(emu.device) + "\n", done.stderr)
            # Nothing but HELLO reached the board (the QM5610 logs it as the open that sends it).
            hello = "MC_API_INITPORT" if board == "qm5610" else "HELLO"
            self.assertEqual(set(emu.operations()), {hello}, tool)


if __name__ == "__main__":
    unittest.main()
