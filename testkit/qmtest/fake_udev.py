"""USB serial adapters made up in a private /sys, /dev and /run, which udev's
own rules (60-serial.rules: by-id and by-path names, usb_id) then name with
`udevadm test`, writing its database and links there as udev would. A mount
namespace of the process's own holds it all: the machine's udev, devices and
rules see nothing of it. Needs root (unshare --mount)."""

import os
import re
import subprocess
import sys
from dataclasses import dataclass, field

from qmtest.consoles import private_namespace_available

_MARK = "QM_FAKE_UDEV_NAMESPACE"
SYS = "/sys"
DEV = "/dev"


def enter_private_tree():
    """Runs this script again in a mount namespace of its own with empty /sys,
    /dev and /run (so it does not return there until the script is done), and
    gives True once inside; False where no namespace can be made."""
    if os.environ.get(_MARK) == str(os.getpid()):
        return True
    if not private_namespace_available():
        return False
    sys.stdout.flush()
    sys.stderr.flush()
    # exec keeps the process id: the mark says that this process is inside.
    env = dict(os.environ, **{_MARK: str(os.getpid())})
    script = ('mount -t tmpfs qm-fake-udev /sys && mount -t tmpfs qm-fake-udev /dev && '
              'mount -t tmpfs qm-fake-udev /run && mknod -m 666 /dev/null c 1 3 && exec "$@"')
    os.execvpe("unshare", ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                           sys.executable, *sys.argv], env)
    return False  # not reached


@dataclass
class Adapter:
    """One USB device: `ttys` are its tty names, one per interface (ttyUSBn
    behind usb-serial, ttyACMn on the interface itself)."""
    name: str
    vendor: str
    product: str
    port: str  # "1-4.2": the bus, then the hub ports
    ttys: list
    serial: str = None
    text: str = None  # the product text
    manufacturer: str = None


@dataclass
class Port:
    """A serial port on the board (ttyS), with a UART behind it or not."""
    name: str
    tty: str
    uart: bool


@dataclass
class Tree:
    """The made-up devices: tty name -> its sysfs folder."""
    ttys: dict = field(default_factory=dict)

    def __post_init__(self):
        for d in ("bus/usb", "bus/usb-serial", "bus/pci", "bus/platform", "class/tty", "dev/char"):
            os.makedirs(f"{SYS}/{d}", exist_ok=True)
        self.pci = f"{SYS}/devices/pci0000:00/0000:00:14.0"
        self._device(self.pci, "pci")
        self._device(f"{self.pci}/usb1", "usb", "usb_device")

    @staticmethod
    def _device(path, subsystem, devtype=None, uevent=""):
        os.makedirs(path, exist_ok=True)
        if not os.path.lexists(f"{path}/subsystem"):
            os.symlink(f"{SYS}/{'class' if subsystem == 'tty' else 'bus'}/{subsystem}", f"{path}/subsystem")
        with open(f"{path}/uevent", "w") as f:
            f.write((f"DEVTYPE={devtype}\n" if devtype else "") + uevent)

    @staticmethod
    def _attr(path, name, value):
        if value is not None:
            with open(f"{path}/{name}", "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(value + "\n")

    def _tty(self, path, tty, major, minor):
        self._device(path, "tty", uevent=f"MAJOR={major}\nMINOR={minor}\nDEVNAME={tty}\n")
        self._attr(path, "dev", f"{major}:{minor}")
        os.symlink(os.path.relpath(path, f"{SYS}/dev/char"), f"{SYS}/dev/char/{major}:{minor}")
        os.symlink(os.path.relpath(path, f"{SYS}/class/tty"), f"{SYS}/class/tty/{tty}")
        os.mknod(f"{DEV}/{tty}", 0o20600, os.makedev(major, minor))
        self.ttys[tty] = path

    def add(self, adapter):
        bus, ports = adapter.port.split("-")
        path = f"{self.pci}/usb{bus}"
        hops = ports.split(".")
        for i in range(len(hops)):
            path = f"{path}/{bus}-{'.'.join(hops[:i + 1])}"
            self._device(path, "usb", "usb_device")
        for name, value in (("idVendor", adapter.vendor), ("idProduct", adapter.product), ("serial", adapter.serial),
                            ("product", adapter.text), ("manufacturer", adapter.manufacturer)):
            self._attr(path, name, value)
        for number, tty in enumerate(adapter.ttys):
            interface = f"{path}/{adapter.port}:1.{number}"
            self._device(interface, "usb", "usb_interface")
            self._attr(interface, "bInterfaceNumber", f"{number:02x}")
            minor = int(re.sub(r"\D", "", tty))
            if tty.startswith("ttyACM"):
                self._attr(interface, "bInterfaceClass", "02")
                self._tty(f"{interface}/tty/{tty}", tty, 166, minor)
            else:
                self._attr(interface, "bInterfaceClass", "ff")
                self._device(f"{interface}/{tty}", "usb-serial")
                self._attr(f"{interface}/{tty}", "port_number", "0")
                self._tty(f"{interface}/{tty}/tty/{tty}", tty, 188, minor)

    def add_port(self, port):
        path = f"{SYS}/devices/platform/serial8250/tty/{port.tty}"
        self._tty(path, port.tty, 4, 64 + int(port.tty[4:]))
        self._attr(path, "type", "4" if port.uart else "0")

    def udev_test(self, tty):
        """What udev's rules give the device (its properties, DEVLINKS as a
        list), with its database entry and links written as udev does."""
        done = subprocess.run(["udevadm", "test", "--action=add", self.ttys[tty]], capture_output=True, text=True,
                              env=dict(os.environ, SYSTEMD_DEVICE_VERIFY_SYSFS="0"))
        if done.returncode != 0:
            raise RuntimeError(f"udevadm test {tty}: {done.stderr}")
        props = dict(line.split("=", 1) for line in done.stdout.splitlines() if re.match(r"^[A-Z_.]+=", line))
        props["DEVLINKS"] = props.get("DEVLINKS", "").split()
        props["log"] = done.stderr
        return props


def forget_udev_database():
    """As in a container: no udev database, so only sysfs tells."""
    subprocess.run(["rm", "-rf", "/run/udev/data"], check=True)


# A bench of the adapters that trip the by-id names up, and the ports beside them.
BENCH = [
    Adapter("ftdi", "0403", "6001", "1-1", ["ttyUSB0"], serial="A1B2C3D4", text="FT232R USB UART",
            manufacturer="FTDI"),
    Adapter("ch340_a", "1a86", "7523", "1-2", ["ttyUSB1"], text="USB Serial"),
    Adapter("ch340_b", "1a86", "7523", "1-3", ["ttyUSB2"], text="USB Serial"),
    Adapter("cp2102_a", "10c4", "ea60", "1-4.1", ["ttyUSB3"], serial="0001",
            text="CP2102 USB to UART Bridge Controller", manufacturer="Silicon Labs"),
    Adapter("cp2102_b", "10c4", "ea60", "1-4.2", ["ttyUSB4"], serial="0001",
            text="CP2102 USB to UART Bridge Controller", manufacturer="Silicon Labs"),
    Adapter("ft4232", "0403", "6011", "1-5", ["ttyUSB5", "ttyUSB6", "ttyUSB7", "ttyUSB8"], serial="FT4X9Z",
            text="Quad RS232-HS", manufacturer="FTDI"),
    Adapter("acm", "2e8a", "000a", "1-6", ["ttyACM0"], serial="E6605838", text="Pico", manufacturer="Raspberry Pi"),
    # A vendor id that is none, a product text with a terminal escape and a byte that is no UTF-8.
    Adapter("odd", "xyz", "6001", "1-7", ["ttyUSB9"], text="Bad\x1b[2J\udcff"),
]
PORTS = [Port("uart", "ttyS5", True), Port("no_uart", "ttyS4", False)]


def bench_tree(adapters=BENCH, ports=PORTS):
    """The bench made up, each tty named by udev; gives the tree and each tty's properties."""
    tree = Tree()
    for a in adapters:
        tree.add(a)
    for p in ports:
        tree.add_port(p)
    return tree, {tty: tree.udev_test(tty) for tty in tree.ttys}
