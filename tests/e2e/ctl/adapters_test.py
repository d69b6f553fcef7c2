"""devices on a bench of made-up USB serial adapters, each named by udev's own
rules (qmtest.fake_udev, in a mount namespace of this test's own): what the
listing shows of each is what udev linked and found for it, with udev's
database and, as in a container, without; adapters that a by-id name cannot
tell apart are said so and given their by-path names."""

import os
import subprocess
import unittest

from ctl_runner import valid_results
from qmtest.fake_udev import BENCH, bench_tree, enter_private_tree, forget_udev_database
from qmtest.paths import built

INSIDE = enter_private_tree()

# The adapters whose by-id name may lead to another: no serial number, or one another adapter has too.
LOOKALIKES = {"ch340_a", "ch340_b", "cp2102_a", "cp2102_b", "odd"}


def devices(*args, tool="qm5810ctl"):
    done = subprocess.run([built(tool), *args], capture_output=True, text=True, timeout=30,
                          env={k: v for k, v in os.environ.items() if not k.endswith("_DEVICE")})
    return done


@unittest.skipUnless(INSIDE, "a private mount namespace needs root (unshare --mount)")
class BenchListing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree, cls.udev = bench_tree()

    def listing(self):
        done = devices("--json", "devices")
        self.assertEqual(done.returncode, 0, done.stderr)
        return {os.path.basename(d["node"]): d for d in valid_results(done.stdout)[0]["devices"]}

    def check_against_udev(self, listed):
        self.assertEqual(set(listed), set(self.tree.ttys) - {"ttyS4"}, "a ttyS with no UART is left out")
        for adapter in BENCH:
            for tty in adapter.ttys:
                with self.subTest(adapter=adapter.name, tty=tty):
                    d, props = listed[tty], self.udev[tty]
                    links = props["DEVLINKS"]
                    by_path = [link for link in links if "/by-path/" in link]
                    self.assertEqual(d["by_path"], by_path[0])
                    # Two lookalikes get one by-id name from udev, which leads to one of them.
                    by_id = [link for link in links if "/by-id/" in link and os.path.realpath(link) == d["node"]]
                    self.assertEqual(d["by_id"], by_id[0] if by_id else None)
                    usb = d["usb"]
                    self.assertEqual(usb["vendor"], adapter.vendor if len(adapter.vendor) == 4 else None)
                    self.assertEqual((usb["product"], usb["serial"], usb["port"]),
                                     (props["ID_MODEL_ID"], props.get("ID_SERIAL_SHORT"), adapter.port))
                    self.assertEqual(usb["interface"], int(props["ID_USB_INTERFACE_NUM"], 16))
                    self.assertEqual(usb["name"], adapter.text.encode("utf-8", "surrogateescape")
                                     .decode("utf-8", "replace"))
                    if adapter.name in LOOKALIKES:
                        self.assertIn(d["by_path"], d["note"])
                        self.assertEqual((d["path"], d["target"]), (d["by_path"], d["node"]))
                    else:
                        self.assertIsNone(d["note"])
                        self.assertEqual((d["path"], d["target"]), (d["by_id"], d["node"]))
        port = listed["ttyS5"]
        self.assertEqual((port["path"], port["usb"], port["by_id"], port["note"]), ("/dev/ttyS5", None, None, None))

    def test_1_with_udevs_database_the_listing_is_what_udev_found(self):
        self.assertTrue(os.path.exists("/run/udev/data/c188:0"))
        self.check_against_udev(self.listing())

    def test_2_without_it_sysfs_tells_the_same(self):
        with_database = self.listing()
        forget_udev_database()
        self.check_against_udev(self.listing())
        self.assertEqual(self.listing(), with_database)

    def test_the_text_says_which_adapters_to_take_by_path(self):
        done = devices("devices")
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        notes = [line for line in lines if line.startswith("note: ")]
        noted = {a.ttys[0] for a in BENCH if a.name in LOOKALIKES}
        self.assertEqual({line.split(":")[1].strip().removeprefix("/dev/") for line in notes}, noted)
        self.assertTrue(all("use its by-path name, /dev/serial/by-path/" in line for line in notes), notes)
        self.assertIn("serial 0001 is also that of /dev/ttyUSB4", "\n".join(notes))
        ftdi = next(line for line in lines if "ttyUSB0" in line and not line.startswith("note"))
        self.assertIn("0403:6001 FT232R USB UART, serial A1B2C3D4, interface 0, port 1-1", ftdi)
        self.assertNotIn("\x1b", done.stdout)
        self.assertIn("Bad\ufffd[2J\ufffd", done.stdout)


if __name__ == "__main__":
    unittest.main()
