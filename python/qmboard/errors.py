"""The exceptions of qmboard: one for each way the command-line tools end with
exit code 1 or 3, named after the same error kinds."""


class BoardError(Exception):
    """A board operation did not do what it was asked.

    `kind` is the error kind as the tools' JSON names it (``"no_device"``,
    ``"busy"``, ...); `device` is the device path, when one was chosen."""

    kind = "board"

    def __init__(self, message: str, device: "str | None" = None) -> None:
        super().__init__(message)
        self.device = device


class NoDevice(BoardError):
    """No device to open: none was given or found, or the path names nothing."""

    kind = "no_device"


class Busy(BoardError):
    """The device is in use: by another program, or by another board object of
    this process (the C library keeps one port per process)."""

    kind = "busy"


class PermissionDenied(BoardError):
    """This user may not open the device (see docs/troubleshooting.md)."""

    kind = "permission"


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


class Timeout(BoardError):
    """A wait ended before the level (or the reading) came. `last` is what was
    read last."""

    kind = "timeout"

    def __init__(self, message: str, device: "str | None" = None, last: object = None) -> None:
        super().__init__(message, device)
        self.last = last
