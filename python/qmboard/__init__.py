"""qmboard: the QM5810 and QM5610 boards from Python, through the board
libraries' C operations (ctypes), and our board emulators for tests.

    import qmboard

    with qmboard.Qm5810() as board:        # $QM5810_DEVICE, else the library's search
        board.set(usb3=True)                # read back: CheckFailed if it did not follow
        board.wait_for("gpio0", True, timeout=2.0)

Every failure is a qmboard.BoardError (an OSError): NoDevice, Busy,
PermissionDenied, NoAnswer, WrongBoard, CheckFailed or Timeout, as the tools'
error kinds, with the tools' exit code for it. The package is whole only as
the build makes it (build/lib/python3/dist-packages) or installs it: the
boards' facts and the tools' rules are generated beside it.
qmboard.devices() lists the devices as the tools' `devices` does. The pytest
plugin (qmboard.pytest_plugin) gives the fixtures qm5810, qm5610 (one open a
session, a known state before each test), qm5810_initial, qm5610_initial,
qm5810_emulator and qm5610_emulator. See docs/python.md."""

from .board import LinkState, Versions
from .devices import devices
from .emulator import Emulator, EmulatorError, Request
from .errors import (BoardError, Busy, CheckFailed, LibraryError, NoAnswer, NoDevice, PermissionDenied, Timeout,
                     WrongBoard)
from .qm5610 import Qm5610
from .qm5810 import Qm5810

try:
    from importlib.metadata import PackageNotFoundError, version as _version

    __version__ = _version("qmboard")
except PackageNotFoundError:  # copied somewhere without its metadata
    __version__ = "unknown"

__all__ = [
    "Qm5810", "Qm5610", "Versions", "LinkState", "Emulator", "EmulatorError", "Request", "devices",
    "BoardError", "NoDevice", "Busy", "PermissionDenied", "NoAnswer", "WrongBoard", "CheckFailed", "Timeout",
    "LibraryError",
]
