"""The exceptions of qmboard: one for each way the command-line tools end with
exit code 1 or 3, named after the same error kinds. Each is an OSError, as
pyserial's and gpiod's are, and the ones that have a built-in counterpart are
that too: NoDevice a FileNotFoundError, PermissionDenied a PermissionError,
Timeout a TimeoutError; `errno` is set where one fits (Busy: EBUSY). The kinds'
names and exit codes come from the tools (qmboard.contract)."""

import errno as _errno
from typing import Any, Dict, Optional, Type

from .contract import ERROR_KINDS, kind as _kind


class BoardError(OSError):
    """A board operation did not do what it was asked.

    `kind` is the error kind as the tools' JSON names it (``"no_device"``,
    ``"busy"``, ...); `exit_code` the tools' exit code for it; `device` is the
    device path, when one was chosen (also `filename`, as OSError has it);
    `errno` is the errno that fits, or None."""

    kind = "board"
    errno_value: Optional[int] = None

    def __init__(self, message: str, device: "str | None" = None) -> None:
        super().__init__(message)
        self.errno = self.errno_value
        self.strerror = message
        self.filename = device
        self.device = device

    def __str__(self) -> str:
        # The message alone: OSError would put "[Errno N]" and the path around it.
        return self.strerror

    @property
    def exit_code(self) -> Optional[int]:
        """What qm5810ctl and qm5610ctl end with for this kind of failure."""
        return ERROR_KINDS.get(self.kind)

    def __reduce__(self):
        return (type(self), (self.strerror, self.device), self.__dict__)


class NoDevice(BoardError, FileNotFoundError):
    """No device to open: none was given or found, or the path names nothing."""

    kind = _kind("no_device")
    errno_value = _errno.ENOENT


class Busy(BoardError):
    """The device is in use: by another program, or by another board object of
    this process (the C library keeps one port per process)."""

    kind = _kind("busy")
    errno_value = _errno.EBUSY


class PermissionDenied(BoardError, PermissionError):
    """This user may not open the device (see docs/troubleshooting.md)."""

    kind = _kind("permission")
    errno_value = _errno.EACCES


class NoAnswer(BoardError):
    """The device opened, but the board did not answer, or is gone."""

    kind = _kind("no_answer")


class WrongBoard(BoardError):
    """A board of the other kind answers on the device."""

    kind = _kind("wrong_board")


class CheckFailed(BoardError):
    """The board answered, but a level did not follow or a setting was not
    stored. `outputs` names the outputs concerned."""

    kind = _kind("check_failed")

    def __init__(self, message: str, device: "str | None" = None, outputs: "tuple[str, ...]" = ()) -> None:
        super().__init__(message, device)
        self.outputs = tuple(outputs)


class Timeout(BoardError, TimeoutError):
    """A wait ended before the level (or the reading) came. `last` is what was
    read last."""

    kind = _kind("timeout")
    errno_value = _errno.ETIMEDOUT

    def __init__(self, message: str, device: "str | None" = None, last: object = None) -> None:
        super().__init__(message, device)
        self.last = last


class LibraryError(BoardError):
    """A board library that cannot be used: the file named is missing, is no
    library, or lacks an operation the package calls. `device` is the file's
    path."""


def error_of_kind(kind: str) -> Type[BoardError]:
    """The exception for one of the tools' error kinds."""
    return _BY_KIND[kind]


_BY_KIND: Dict[str, Type[BoardError]] = {
    cls.kind: cls for cls in (NoDevice, Busy, PermissionDenied, NoAnswer, WrongBoard, CheckFailed, Timeout)}


def hidden_in_tracebacks(excinfo: Any) -> bool:
    """pytest's __tracebackhide__ for qmboard's modules: an error raised for
    the caller (a BoardError, a wrong name or level) is shown at the caller's
    line, with its message, and not in the package's frames; anything else
    (a fault of the package) keeps them. --fulltrace shows every frame."""
    return excinfo is not None and isinstance(excinfo.value, (BoardError, KeyError, ValueError, TypeError))
