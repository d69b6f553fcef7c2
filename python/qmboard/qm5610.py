"""The QM5610 board through libQM5610: USB channels usb1..usb8 (group "usb",
or "all") and the near-sensor reading. Names are those of qm5610ctl. The board
cannot read its channels back: a set() is commanded, not checked."""

import ctypes
import os
from typing import List, NamedTuple, Optional

from .contract import FACTS, WAIT_INTERVAL
from .board import NOT_A_BOARD, OTHER_BOARD, TEXT_BUFFER, Board, Level, Levels, Versions, named_levels
from .errors import CheckFailed, NoAnswer, NoDevice, hidden_in_tracebacks

__tracebackhide__ = hidden_in_tracebacks

_FACTS = FACTS["qm5610"]


class Channel(NamedTuple):
    name: str
    group: str
    in_all: bool
    on_op: str
    off_op: str


# With their groups as qm5610ctl names them.
CHANNELS: List[Channel] = [Channel(r["name"], r["group"], r["in_all"], r["on"], r["off"]) for r in _FACTS["rows"]]


class Qm5610(Board):
    """An open QM5610 board.

    >>> with Qm5610("/dev/ttyUSB1") as board:
    ...     board.set(usb2=True, usb3=False)
    ...     board.sensor()                  # 0..255
    ...     board.wait_for_sensor(100, 200, timeout=5.0)

    The device is the one given, else $QM5610_DEVICE. Opening reads the
    versions; the errors are those of Qm5810. Only one Qm5610 can be open in a
    process at a time. `library` names a libQM5610 file to use (else
    $QM5610_LIBRARY, else the library found by name, else the tools' own).

    Attributes: `device`, the path opened; `versions`, the firmware and API
    version texts read at the open. libQM5610 has no close operation: after
    close() the port stays the process's until the next open or its end.
    """

    BOARD = "qm5610"
    OPEN_OPERATION = "MC_API_INITPORT"
    NAMES = _FACTS["known_names"]

    def _declare(self, lib: ctypes.CDLL) -> None:
        lib.MC_API_INITPORT.argtypes = [ctypes.c_char_p]
        for op in ("UART_FW_Version", "UART_API_Version"):
            getattr(lib, op).argtypes = [ctypes.c_char_p]
        for channel in CHANNELS:
            getattr(lib, channel.on_op).argtypes = []
            getattr(lib, channel.off_op).argtypes = []
        lib.Check_Near_Sensor.argtypes = []
        lib.Check_Near_Sensor.restype = ctypes.c_uint8

    def _choose_device(self, device: Optional[str]) -> str:
        if device:
            return os.fspath(device)
        if os.environ.get("QM5610_DEVICE"):
            return os.environ["QM5610_DEVICE"]
        raise NoDevice("no QM5610 device: give device= or set QM5610_DEVICE")

    def _open(self, device: str) -> Versions:
        lib = self._lib
        opened = self._call(lib.MC_API_INITPORT, os.fsencode(device))
        told = self._link_state is not None and opened in (OTHER_BOARD, NOT_A_BOARD)
        if opened < 0 and not told:
            raise self._open_failure(device, opened)
        if opened < 1:
            raise self._not_answering(device, opened)
        firmware = ctypes.create_string_buffer(TEXT_BUFFER)
        api = ctypes.create_string_buffer(TEXT_BUFFER)
        # Their results are not looked at: what the library leaves is the text.
        self._call(lib.UART_FW_Version, firmware)
        self._call(lib.UART_API_Version, api)
        return Versions(firmware.value.decode("utf-8", "replace"), api.value.decode("utf-8", "replace"))

    def _close_port(self) -> None:
        # libQM5610 has no close: the port is the process's until it ends.
        pass

    def _failure(self, what: str, names=()) -> Exception:
        away = self._away()
        if away:
            return NoAnswer(f"{what}: the board on {self.device} is {away}", self.device)
        return CheckFailed(f"{what}: the library reported a failure", self.device, tuple(names))

    def set(self, levels: Optional[Levels] = None, /, **named: Level) -> None:
        """Switches channels on (True) or off: set(usb3=True), set(all=False).

        Channels are switched in the order given. One the library reports as
        failed raises CheckFailed (NoAnswer when our library tells that the
        board is away)."""
        asked = self._assignments(CHANNELS, named_levels(levels, named), groups=True)
        failed = []
        for i, level in asked:
            channel = CHANNELS[i]
            if self._call(getattr(self._lib, channel.on_op if level else channel.off_op)) < 0:
                failed.append(channel.name)
        if failed:
            raise self._failure(", ".join(failed) + " not switched", failed)

    def sensor(self) -> int:
        """The near-sensor reading, 0..255. With our library a read that failed
        raises NoAnswer; the maker's library gives 0 then, which is returned."""
        before = self._failed_count()
        reading = self._call(self._lib.Check_Near_Sensor)
        if before is not None and self._failed_count() != before:
            raise NoAnswer(f"the sensor read failed on {self.device}", self.device)
        return reading

    def wait_for_sensor(self, low: int, high: int, timeout: float, *, interval: float = WAIT_INTERVAL) -> None:
        """Waits until the reading is within low..high (both included), reading
        every `interval` seconds; raises Timeout after `timeout` seconds."""
        if low > high:
            raise ValueError(f"low ({low}) is above high ({high})")

        def read() -> Optional[int]:
            try:
                return self.sensor()
            except NoAnswer:
                return None

        self._wait(read, lambda got: low <= got <= high, timeout, interval, f"the sensor within {low}..{high}",
                   self.device)
