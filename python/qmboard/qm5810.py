"""The QM5810 board through libQM5810: USB power ports usb1..usb7, 12 V outputs
vcc12-1..vcc12-3, 24 V outputs vcc24-1 and vcc24-2 (the twelve outputs, group
"all"), and GPIO lines gpio0..gpio7. Names and groups are those of qm5810ctl."""

import ctypes
import os
from typing import Dict, List, NamedTuple, Optional, Union

from . import operations
from .contract import FACTS, WAIT_INTERVAL
from .board import TEXT_BUFFER, Board, Level, Levels, Versions, level_of, level_word, named_levels
from .errors import CheckFailed, NoAnswer, NoDevice, hidden_in_tracebacks

__tracebackhide__ = hidden_in_tracebacks

_FACTS = FACTS["qm5810"]
# What MC_API_INITPORT_5810 gives for a port it opened, and a status read that failed.
PORT_OPENED: int = _FACTS["port_opened"]
FAILED_READ: int = _FACTS["failed_read"]


class Bank(NamedTuple):
    name: str
    read_op: str
    write_op: str
    default_op: Optional[str]


class Output(NamedTuple):
    """An output or line as qm5810ctl names it: its group is its bank, and the
    group "all" takes it when in_all (the twelve outputs, not the GPIO lines,
    which may be inputs). default_index: what the stored default takes for it
    (None: it has none)."""

    name: str
    group: str
    in_all: bool
    bank: Bank
    target: int
    bit: int
    default_index: Optional[int]


# In the order qm5810ctl reads them.
BANKS: Dict[str, Bank] = {b["name"]: Bank(b["name"], b["read"], b["write"], b["default"] or None) for b in _FACTS["banks"]}
OUTPUTS: List[Output] = [
    Output(r["name"], r["group"], r["in_all"], BANKS[r["bank"]], r["target"], r["bit"], r["default_index"])
    for r in _FACTS["rows"]
]


class Qm5810(Board):
    """An open QM5810 board.

    >>> with Qm5810("/dev/ttyUSB0") as board:
    ...     board.set(usb3=True)            # switched and read back
    ...     board.get("gpio0")              # True or False
    ...     board.wait_for("gpio3", True, timeout=2.0)

    The device is the one given, else $QM5810_DEVICE, else what the library's
    search_USB_Device finds. Opening reads the versions; a board that does not
    answer raises NoAnswer, one of the other kind WrongBoard, a device that
    cannot be opened NoDevice, Busy or PermissionDenied. Only one Qm5810 can be
    open in a process at a time. `library` names a libQM5810 file to use (else
    $QM5810_LIBRARY, else the library found by name, else the tools' own).

    Attributes: `device`, the path opened; `versions`, the firmware and API
    version texts read at the open.
    """

    BOARD = "qm5810"
    OPEN_OPERATION = "MC_API_INITPORT_5810"
    NAMES = _FACTS["known_names"]

    def _declare(self, lib: ctypes.CDLL) -> None:
        lib.search_USB_Device.restype = ctypes.c_char_p
        lib.search_USB_Device.argtypes = []
        lib.MC_API_INITPORT_5810.argtypes = [ctypes.c_char_p]
        lib.MC_API_CLOSEPORT_5810.argtypes = []
        for op in ("MC_FIRMWARE_VERSION", "MC_API_VERSION"):
            getattr(lib, op).argtypes = [ctypes.c_char_p]
        for bank in BANKS.values():
            getattr(lib, bank.read_op).argtypes = []
            getattr(lib, bank.write_op).argtypes = [ctypes.c_int, ctypes.c_int]
            if bank.default_op:
                getattr(lib, bank.default_op).argtypes = [ctypes.c_uint8, ctypes.c_uint8]
        # The USB switch takes its port as a byte.
        getattr(lib, BANKS["usb"].write_op).argtypes = [ctypes.c_uint8, ctypes.c_int]

    def _choose_device(self, device: Optional[str]) -> str:
        if device:
            return os.fspath(device)
        if os.environ.get("QM5810_DEVICE"):
            return os.environ["QM5810_DEVICE"]
        found = operations.perform(self.BOARD, "", self._lib.search_USB_Device)
        if not found:
            raise NoDevice("no QM5810 device found: give device= or set QM5810_DEVICE")
        return found.decode("utf-8", "surrogateescape")

    def _open(self, device: str) -> Versions:
        lib = self._lib
        opened = self._call(lib.MC_API_INITPORT_5810, os.fsencode(device))
        if opened != PORT_OPENED:
            raise self._open_failure(device, opened)
        firmware = ctypes.create_string_buffer(TEXT_BUFFER)
        result = self._call(lib.MC_FIRMWARE_VERSION, firmware)
        if result < 0:
            self._call(lib.MC_API_CLOSEPORT_5810)
            raise self._not_answering(device, result)
        api = ctypes.create_string_buffer(TEXT_BUFFER)
        if self._call(lib.MC_API_VERSION, api) < 0:
            api.value = b""
        return Versions(firmware.value.decode("utf-8", "replace"), api.value.decode("utf-8", "replace"))

    def _close_port(self) -> None:
        self._call(self._lib.MC_API_CLOSEPORT_5810)

    def _read_levels(self, outputs: List[int]) -> List[Optional[int]]:
        """One status read per bank these outputs touch, in the tool's order."""
        levels: List[Optional[int]] = [None] * len(outputs)
        for bank in BANKS.values():
            if not any(OUTPUTS[i].bank is bank for i in outputs):
                continue
            mask = self._call(getattr(self._lib, bank.read_op))
            if mask == FAILED_READ:
                continue
            for k, i in enumerate(outputs):
                if OUTPUTS[i].bank is bank:
                    levels[k] = (mask >> OUTPUTS[i].bit) & 1
        return levels

    def _no_read(self, outputs: List[int], levels: List[Optional[int]]) -> None:
        failed = [OUTPUTS[i].bank.name for i, level in zip(outputs, levels) if level is None]
        if failed:
            banks = ", ".join(dict.fromkeys(failed))
            away = self._away()
            why = f": the board is {away}" if away else ""
            raise NoAnswer(f"the {banks} status read failed on {self.device}{why}", self.device)

    def get(self, *names: str) -> Union[bool, Dict[str, bool]]:
        """The level of one output or line (True is high): get("gpio3").
        With a group ("usb", "vcc12", "vcc24", "gpio", "all"), several names,
        or no name at all (every output and line): {name: level}.
        One status read per bank; a failed read raises NoAnswer."""
        if names:
            outputs = []
            for name in names:
                outputs += self._resolve(OUTPUTS, name, groups=True)
            if len(set(outputs)) != len(outputs):
                raise ValueError(f"an output is named twice in {names}")
        else:
            outputs = list(range(len(OUTPUTS)))
        levels = self._read_levels(outputs)
        self._no_read(outputs, levels)
        if len(names) == 1 and len(outputs) == 1 and OUTPUTS[outputs[0]].name == names[0].lower():
            return bool(levels[0])
        return {OUTPUTS[i].name: bool(level) for i, level in zip(outputs, levels)}

    def set(self, levels: Optional[Levels] = None, /, **named: Level) -> None:
        """Switches outputs or lines and reads them back:
        set(usb3=True), set({"vcc12-1": False}), set(all=False).

        Names are switched in the order given, groups in their own order, and
        then read back, one read per bank. A level that did not follow raises
        CheckFailed, naming it; a read that failed raises NoAnswer."""
        asked = self._assignments(OUTPUTS, named_levels(levels, named), groups=True)
        for i, level in asked:
            output = OUTPUTS[i]
            self._call(getattr(self._lib, output.bank.write_op), output.target, level)
        outputs = [i for i, _ in asked]
        read = self._read_levels(outputs)
        self._no_read(outputs, read)
        wrong = [(OUTPUTS[i].name, level, got) for (i, level), got in zip(asked, read) if got != level]
        if wrong:
            text = "; ".join(f"{name} did not follow: asked {level_word(level)}, reads {level_word(got)}"
                             for name, level, got in wrong)
            raise CheckFailed(text, self.device, tuple(name for name, _, _ in wrong))

    def wait_for(self, name: str, level: Level, timeout: float, *, interval: float = WAIT_INTERVAL) -> None:
        """Waits until an output or line reads `level`, reading every `interval`
        seconds; returns at once when it holds already. Raises Timeout after
        `timeout` seconds (NoAnswer if the board stopped answering)."""
        wanted = level_of(name, level)
        found = self._resolve(OUTPUTS, name, groups=False)

        def read() -> Optional[int]:
            return self._read_levels(found)[0]

        self._wait(read, lambda got: got == wanted, timeout, interval, f"{name} {level_word(wanted)}", self.device)

    def default(self, levels: Optional[Levels] = None, /, **named: Level) -> None:
        """Stores the level that a 12 V or 24 V output takes when the board
        powers up: default(vcc12_1=True) or default({"vcc24-2": False}).
        A setting the board did not store raises CheckFailed."""
        asked = self._assignments(OUTPUTS, named_levels(levels, named), groups=False)
        for i, _ in asked:
            if OUTPUTS[i].default_index is None:
                raise KeyError(f"{OUTPUTS[i].name} has no stored default (only the vcc12 and vcc24 outputs have one)")
        failed = []
        for i, level in asked:
            output = OUTPUTS[i]
            result = self._call(getattr(self._lib, output.bank.default_op), output.default_index, level)
            if result < 0:
                failed.append((output.name, level, result))
        if failed:
            text = "; ".join(f"{name}: the default {level_word(level)} was not stored (the library gave {result})"
                             for name, level, result in failed)
            raise CheckFailed(text, self.device, tuple(name for name, _, _ in failed))
