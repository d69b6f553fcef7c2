"""A board swapped behind a blink: board A's link removed and, a second later,
pointed at board B of the same kind with another firmware text, against both
tools over real pseudo-terminals. Board B is refused in one line naming both
texts, is asked nothing but HELLO and its firmware text, nothing is switched on
it, and the run ends as a fixture fault (exit 3, no_answer)."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from ctl_runner import reap, start, valid_results, wait_until
from qmboard import Emulator

# (tool, board, the library's prefix, how each emulator logs a switch of usb1, HELLO, the firmware read)
TOOLS = [
    ("qm5810ctl", "qm5810", "libQM5810", "MC_API_USB_SINGLE_WRITE", "HELLO", "MC_FIRMWARE_VERSION"),
    ("qm5610ctl", "qm5610", "libQM5610", "USB_CH1_", "MC_API_INITPORT", "UART_FW_Version"),
]


class SwapTest(unittest.TestCase):
    def emulator(self, board, firmware):
        extra = ("--fw", firmware) + (("--no-state",) if board == "qm5810" else ())
        emu = Emulator(board, instant=True, extra_args=extra)
        self.addCleanup(emu.remove)
        return emu

    def test_a_swapped_board_is_refused_and_the_run_is_a_fixture_fault(self):
        for tool, board, prefix, switch, hello, firmware in TOOLS:
            with self.subTest(tool=tool):
                folder = tempfile.mkdtemp(prefix="qm-swap-")
                self.addCleanup(shutil.rmtree, folder)
                link = os.path.join(folder, "board")
                a, b = self.emulator(board, "board-A"), self.emulator(board, "board-B")
                os.symlink(a.pty, link)
                proc = start(tool, "--device", link, "--json", "blink", "usb1", "--period", "200", "--duration", "3")
                self.addCleanup(reap, proc)
                wait_until(lambda: sum(op.startswith(switch) for op in a.operations()) >= 2, what="blinking on A")
                a.hangup()
                os.remove(link)
                time.sleep(1.0)
                os.symlink(b.pty, link)
                out, err = proc.communicate(timeout=20)
                self.assertEqual(proc.returncode, 3, err)
                [summary] = valid_results(out)
                self.assertEqual(summary["error"]["kind"], "no_answer")
                self.assertFalse(summary["board_answering"])
                refused = f'{prefix}: {link} is back, but it is another board (firmware "board-B", was "board-A"); ' \
                          "not using it\n"
                self.assertEqual(err.count(refused), 1, err)
                self.assertNotIn("carrying on", err)
                b.quiet(still=0.3)
                self.assertEqual(b.operations(), [hello, firmware], "board B: asked what it is, and nothing else")

    def test_a_step_after_the_swap_says_what_differs(self):
        folder = tempfile.mkdtemp(prefix="qm-swap-")
        self.addCleanup(shutil.rmtree, folder)
        link = os.path.join(folder, "board")
        a, b = self.emulator("qm5610", "board-A"), self.emulator("qm5610", "board-B")
        os.symlink(a.pty, link)
        # One open for both steps: the board is swapped while the batch sleeps.
        proc = start("qm5610ctl", "--device", link, "--json", "batch", "-", stdin=subprocess.PIPE)
        self.addCleanup(reap, proc)
        proc.stdin.write("info\nsleep 2000\nsensor\n")
        proc.stdin.close()
        proc.stdin = None
        first_line = proc.stdout.readline()
        a.hangup()
        os.remove(link)
        os.symlink(b.pty, link)
        out, err = proc.communicate(timeout=20)
        self.assertEqual(proc.returncode, 3, err)
        info, _, sensor, _ = valid_results(first_line + out)
        self.assertEqual(info["firmware"], "board-A")
        self.assertEqual(sensor["error"]["kind"], "no_answer")
        self.assertIn(f'no sensor reading: the board on {link} is not the one that left (another board (firmware '
                      f'"board-B", was "board-A"))', err)


if __name__ == "__main__":
    unittest.main()
