"""The udev rule that devices --udev-rule prints, read by udev's own rule
parser and applied to made-up adapters (qmtest.fake_udev, in a mount namespace
of this test's own): the adapters it was made for get their /dev/qm/ names,
the user's access and ModemManager's ignore mark, and no other device gets
anything, whatever its chip. The packaged sample is that command's output for
the made-up bench.
  udev_rule_test.py SAMPLE"""

import os
import re
import shutil
import subprocess
import sys
import unittest

from qmtest.fake_udev import Adapter, bench_tree, enter_private_tree
from qmtest.paths import built

INSIDE = enter_private_tree()
SAMPLE = sys.argv.pop(1) if len(sys.argv) > 1 else None
RULES = "/run/udev/rules.d/60-qm-board-serial.rules"

# What each adapter of the bench is named; the odd one (no vendor id) gets no line.
NAMES = {"ttyUSB0": "qm/A1B2C3D4", "ttyUSB1": "qm/port-1-2", "ttyUSB2": "qm/port-1-3",
         "ttyUSB3": "qm/port-1-4.1", "ttyUSB4": "qm/port-1-4.2", "ttyUSB5": "qm/FT4X9Z-if00",
         "ttyUSB6": "qm/FT4X9Z-if01", "ttyUSB7": "qm/FT4X9Z-if02", "ttyUSB8": "qm/FT4X9Z-if03",
         "ttyACM0": "qm/E6605838"}

# Plugged in after the rule was made: the same chips with another serial number
# or in another port, and a modem.
OTHERS = [
    Adapter("ftdi_other", "0403", "6001", "1-8", ["ttyUSB10"], serial="ZZ999999", text="FT232R USB UART",
            manufacturer="FTDI"),
    Adapter("ch340_elsewhere", "1a86", "7523", "1-9", ["ttyUSB11"], text="USB Serial"),
    Adapter("cp2102_elsewhere", "10c4", "ea60", "1-10", ["ttyUSB12"], serial="0001"),
    Adapter("modem", "12d1", "1506", "1-11", ["ttyUSB13"]),
    Adapter("modem_acm", "1199", "9071", "1-12", ["ttyACM1"], serial="MODEM1"),
]


def tool(*args, program="qm5810ctl"):
    return subprocess.run([built(program), *args], capture_output=True, text=True, timeout=30,
                          env={k: v for k, v in os.environ.items() if not k.endswith("_DEVICE")})


@unittest.skipUnless(shutil.which("udevadm"), "no udevadm (Debian package udev)")
@unittest.skipUnless(INSIDE, "a private mount namespace needs root (unshare --mount)")
class MadeRule(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree, _ = bench_tree()
        cls.made = tool("devices", "--udev-rule")
        cls.made_by_the_other = tool("devices", "--udev-rule", program="qm5610ctl")
        os.makedirs(os.path.dirname(RULES), exist_ok=True)
        with open(RULES, "w") as f:
            f.write(cls.made.stdout)
        for adapter in OTHERS:
            cls.tree.add(adapter)
        cls.applied = {tty: cls.tree.udev_test(tty) for tty in cls.tree.ttys}

    def test_both_tools_print_it(self):
        self.assertEqual(self.made.returncode, 0, self.made.stderr)
        self.assertEqual(self.made_by_the_other.stdout, self.made.stdout.replace("qm5810ctl", "qm5610ctl"))

    def test_udev_takes_it_as_written(self):
        verify = subprocess.run(["udevadm", "verify", "--help"], capture_output=True)
        if verify.returncode == 0:
            done = subprocess.run(["udevadm", "verify", RULES], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for tty, props in self.applied.items():
            complaints = [line for line in props["log"].splitlines()
                          if os.path.basename(RULES) in line and re.search("invalid|ignoring|error|failed", line, re.I)]
            self.assertEqual(complaints, [], tty)

    def test_its_adapters_and_no_others(self):
        for tty, props in self.applied.items():
            with self.subTest(tty=tty):
                ours = [link for link in props["DEVLINKS"] if link.startswith("/dev/qm/")]
                tags = props.get("TAGS", "")
                if tty in NAMES:
                    self.assertEqual(ours, ["/dev/" + NAMES[tty]])
                    self.assertEqual(os.path.realpath("/dev/" + NAMES[tty]), "/dev/" + tty)
                    self.assertEqual(props.get("ID_MM_DEVICE_IGNORE"), "1")
                    self.assertIn(":uaccess:", tags)
                else:
                    self.assertEqual(ours, [])
                    self.assertNotIn("ID_MM_DEVICE_IGNORE", props)
                    self.assertNotIn("uaccess", tags)

    def test_the_packaged_sample_is_its_output_for_this_bench(self):
        if SAMPLE is None:
            self.skipTest("no sample named")
        with open(SAMPLE) as f:
            sample = f.read()
        self.assertTrue(sample.endswith(self.made.stdout), "the sample is not what the command prints")
        introduction = sample[:len(sample) - len(self.made.stdout)]
        self.assertTrue(all(line.startswith("#") or not line for line in introduction.splitlines()), introduction)


if __name__ == "__main__":
    unittest.main()
