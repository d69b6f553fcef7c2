"""qmboard.labgrid in a labgrid environment file: a QM5810 output behind
ser2net as a digital output, powered on, off and cycled by labgrid's own
DigitalOutputPowerDriver; the board open only while the driver is active; a
name the board lacks refused at activation with the names it has."""

import os
import shutil
import subprocess
import tempfile
import unittest

from qmboard import Emulator
from qmtest.exporter import Ser2net, missing_tools
from qmtest.paths import built

try:
    import labgrid  # noqa: F401
    from labgrid import Environment
    MISSING = missing_tools()
except ImportError:
    MISSING = "python3-labgrid is not installed (scripts/deps.sh installs it)"

ENVIRONMENT = """\
imports:
  - qmboard.labgrid
targets:
  main:
    resources:
      NetworkSerialPort:
        host: 127.0.0.1
        port: {port}
        protocol: {protocol}
        speed: 9600
    drivers:
      QM5810OutputDriver:
        output: {output}
      DigitalOutputPowerDriver:
        delay: 0.2
"""


LOCAL = """\
imports:
  - qmboard.labgrid
targets:
  main:
    resources:
      RawSerialPort:
        port: {port}
        speed: 9600
    drivers:
      QM5810OutputDriver:
        output: vcc12-1
        invert: true
"""


def other_client(device):
    return subprocess.run([built("qm5810ctl"), "-d", device, "get", "usb3"], capture_output=True, text=True,
                          timeout=30)


@unittest.skipIf(MISSING, MISSING or "")
class LabgridDriver(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.emu = Emulator("qm5810")
        cls.s2n = Ser2net({"qm5810": cls.emu.device})

    @classmethod
    def tearDownClass(cls):
        cls.s2n.close()
        cls.emu.remove()

    def target(self, output, protocol="raw"):
        folder = tempfile.mkdtemp(prefix="qlg")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "env.yaml")
        with open(path, "w") as f:
            f.write(ENVIRONMENT.format(port=self.s2n.ports[f"qm5810_{protocol}"], protocol=protocol, output=output))
        return Environment(config_file=path).get_target("main")

    def test_labgrids_power_driver_switches_the_output(self):
        for protocol in ("raw", "rfc2217"):
            with self.subTest(protocol=protocol):
                target = self.target("usb3", protocol)
                power = target.get_driver("DigitalOutputPowerDriver")
                power.on()
                self.assertEqual(self.emu.levels()["usb"][3], "1")
                self.assertTrue(power.get())
                power.cycle()
                self.assertEqual(self.emu.levels()["usb"][3], "1")
                self.assertGreaterEqual(self.emu.count("MC_API_USB_SINGLE_WRITE", "4", "0"), 1)
                power.off()
                self.assertEqual(self.emu.levels()["usb"][3], "0")
                self.assertFalse(power.get())
                # Held open while active: another client is refused.
                busy = other_client(self.s2n.url("qm5810", protocol))
                self.assertEqual(busy.returncode, 3)
                self.assertIn("in use by another client", busy.stderr)
                target.deactivate(target.get_driver("QM5810OutputDriver"))
                free = other_client(self.s2n.url("qm5810", protocol))
                self.assertEqual(free.returncode, 0, free.stderr)

    def test_a_local_serial_port_and_an_inverted_output(self):
        folder = tempfile.mkdtemp(prefix="qlg")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "env.yaml")
        with open(path, "w") as f:
            f.write(LOCAL.format(port=self.emu.device))
        target = Environment(config_file=path).get_target("main")
        output = target.get_driver("QM5810OutputDriver")
        # Inverted: "on" is the output low, as for a supply that a high output cuts.
        output.set(False)
        self.assertEqual(self.emu.levels()["vcc12"], "100")
        self.assertFalse(output.get())
        output.set(True)
        self.assertEqual(self.emu.levels()["vcc12"], "000")
        self.assertTrue(output.get())
        target.deactivate(output)

    def test_a_name_the_board_lacks_is_refused_at_activation(self):
        target = self.target("usb9")
        with self.assertRaises(Exception) as refused:
            target.get_driver("QM5810OutputDriver")
        text = str(refused.exception)
        self.assertIn("'usb9' is no output of a QM5810", text)
        for name in ("usb1", "usb7", "vcc12-3", "vcc24-2", "gpio7"):
            self.assertIn(name, text)
        self.assertEqual(other_client(self.s2n.url("qm5810")).returncode, 0, "nothing was opened")


if __name__ == "__main__":
    unittest.main()
