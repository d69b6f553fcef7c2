"""The exceptions of qmboard: one for each way the command-line tools end with
exit code 1 or 3, named after the same error kinds. Each is an OSError, as
pyserial's and gpiod's are, and the ones that have a built-in counterpart are
that too: NoDevice a FileNotFoundError, PermissionDenied a PermissionError,
Timeout a TimeoutError; `errno` is set where one fits (Busy: EBUSY)."""

import errno as _errno
from typing import Optional


class BoardError(OSError):
    """A board operation did not do what it was asked.

    `kind` is the error kind as the tools' JSON names it (``"no_device"``,
    ``"busy"``, ...); `device` is the device path, when one was chosen (also
    `filename`, as OSError has it); `errno` is the errno that fits, or None."""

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

    def __reduce__(self):
        return (type(self), (self.strerror, self.device), self.__dict__)


class NoDevice(BoardError, FileNotFoundError):
    """No device to open: none was given or found, or the path names nothing."""

    kind = "no_device"
    errno_value = _errno.ENOENT


class Busy(BoardError):
    """The device is in use: by another program, or by another board object of
    this process (the C library keeps one port per process)."""

    kind = "busy"
    errno_value = _errno.EBUSY


class PermissionDenied(BoardError, PermissionError):
    """This user may not open the device (see docs/troubleshooting.md)."""

    kind = "permission"
    errno_value = _errno.EACCES


class NoAnswer(BoardError):
    """The device opened, but the board did not answer, or is gone."""

    kind = "no_answer"


class WrongBoard(BoardError):
    """A board of the other kind answers on the device."""

    kind = "wrong_board"


class CheckFailed(BoardError):
    """The board answered, but a level did not follow or a setting was not
    stored. `outputs` names the outputs concerned."""

    kind = "check_failed"

    def __init__(self, message: str, device: "str | None" = None, outputs: "tuple[str, ...]" = ()) -> None:
        super().__init__(message, device)
        self.outputs = tuple(outputs)


class Timeout(BoardError, TimeoutError):
    """A wait ended before the level (or the reading) came. `last` is what was
    read last."""

    kind = "timeout"
    errno_value = _errno.ETIMEDOUT

    def __init__(self, message: str, device: "str | None" = None, last: object = None) -> None:
        super().__init__(message, device)
        self.last = last


class LibraryError(BoardError):
    """A board library that cannot be used: the file named is missing, is no
    library, or lacks an operation the package calls. `device` is the file's
    path."""
