"""A pseudo-terminal that a program sees as a console: listed in a private
/proc/consoles (the machine's own consoles stay listed), which a mount
namespace of that program's own binds over the real one. Needs root. And the
machine's own serial devices hidden from a program that would open them."""

import glob
import os
import subprocess
import tempfile
import unittest


def private_namespace_available():
    return subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode == 0


# A probe opens every serial device the tool lists. Run in a mount namespace of
# its own, it lists none of the machine's: no UART behind any ttyS, no by-id
# names, each USB serial device /dev/null.
_HIDE_MACHINE_PORTS = ["unshare", "-m", "sh", "-c",
                       "mount -t tmpfs none /sys/class/tty && "
                       "{ [ ! -d /dev/serial ] || mount -t tmpfs none /dev/serial; } && "
                       "for d in /dev/ttyUSB* /dev/ttyACM*; do [ ! -e \"$d\" ] || mount --bind /dev/null \"$d\" || exit 1; done"
                       " && exec \"$@\"", "sh"]


def _machine_ports():
    ports = glob.glob("/dev/serial/by-id/*") + glob.glob("/dev/ttyUSB*") + glob.glob("/dev/ttyACM*")
    for name in glob.glob("/sys/class/tty/ttyS*/type"):
        with open(name) as f:
            if f.read().strip() not in ("", "0"):
                ports.append(name)
    return ports


def machine_ports_hidden():
    """A wrapper command under which a program (a devices --probe) lists none
    of this machine's serial devices; SkipTest where they cannot be hidden."""
    if private_namespace_available():
        return list(_HIDE_MACHINE_PORTS)
    if _machine_ports():
        raise unittest.SkipTest("a probe would open this machine's serial devices, and they cannot be hidden")
    return []


class PrivateConsole:
    """`path` is the console's name, `master` its far end (bytes written to the
    console show there); run a program under `wrapper` to have it listed."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        rdev = os.fstat(self.slave).st_rdev
        with open("/proc/consoles") as real:
            listed = real.read()
        self._list = tempfile.NamedTemporaryFile("w", suffix=".consoles")
        self._list.write(f"{listed}{self.path[5:]} -W- (EC p a) {os.major(rdev)}:{os.minor(rdev)}\n")
        self._list.flush()
        self.wrapper = ["unshare", "-m", "sh", "-c", 'mount --bind "$0" /proc/consoles && exec "$@"', self._list.name]

    def close(self):
        self._list.close()
        os.close(self.slave)
        os.close(self.master)
