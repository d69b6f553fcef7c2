"""A pseudo-terminal that a program sees as a console: listed in a private
/proc/consoles (the machine's own consoles stay listed), which a mount
namespace of that program's own binds over the real one. Needs root."""

import os
import subprocess
import tempfile


def private_namespace_available():
    return subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode == 0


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
