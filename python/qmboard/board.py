"""What both boards share: opening through the library's C operations, one
open board of a kind per process, the errors of an open, output names and
levels, and the optional link-state operation of our libraries."""

import ctypes
import errno
import os
import stat
import threading
import time
import warnings
import weakref
from typing import Callable, Iterable, List, Mapping, NamedTuple, Optional, Sequence, Tuple, TypeVar, Union

from . import library as _library
from . import operations
from .contract import CONNECTED, FACTS, LINK_STATES, TOOLS
from .errors import (BoardError, Busy, LibraryError, NoAnswer, NoDevice, PermissionDenied, Timeout, WrongBoard,
                     error_of_kind, hidden_in_tracebacks)

__tracebackhide__ = hidden_in_tracebacks

Level = Union[bool, int, str]
Levels = Mapping[str, Level]
_B = TypeVar("_B", bound="Board")

# The words a level is written with, as the tools take them (any case), and
# how the tools' usage error lists them.
LEVEL_WORDS: Mapping[str, int] = FACTS["level_words"]
LEVEL_WORDS_TEXT: str = FACTS["level_words_text"]
# A word quoted back in a message is cut to this many bytes, "..." after it, as the tools cut it.
ECHO_BYTES: int = FACTS["echo_bytes"]


def quoted(word: object) -> str:
    """A word (or another value, as its repr) for a message: in quotes, cut to ECHO_BYTES."""
    text = word if isinstance(word, str) else repr(word)
    data = text.encode("utf-8", "surrogateescape")
    if len(data) > ECHO_BYTES:
        text = data[:ECHO_BYTES].decode("utf-8", "ignore") + "..."
    return f"'{text}'" if isinstance(word, str) else text

# What our libraries' first exchange gives for a device that holds no board of
# the kind asked for (only libraries with the link-state operation give these).
OTHER_BOARD: int = FACTS["other_board"]
NOT_A_BOARD: int = FACTS["not_a_board"]

# Each board's other kind.
OTHER = {"qm5810": "qm5610", "qm5610": "qm5810"}

# A version text is at most this long: the buffer is larger than either
# contract's, as a maker's library may fill more.
TEXT_BUFFER = 256

ALL_GROUP: str = TOOLS["all_group"]
_LEVEL_WORDS: Tuple[str, str] = tuple(TOOLS["levels"])


class NodeSeen(NamedTuple):
    """What a device's node showed, one step after the other: the errno of
    stat() and of access() for reading and writing (0: it succeeded; a later
    step is not taken after a failed one), whether it is a character device,
    and whether the kernel's lock table lists a lock on it."""

    stat_errno: int = 0
    char_device: bool = False
    access_errno: int = 0
    locked: bool = False


def _refused(error: int) -> str:
    return PermissionDenied.kind if error in (errno.EACCES, errno.EPERM) else NoDevice.kind


def open_failure_kind_of(seen: NodeSeen) -> str:
    """The tools' rule: no_device (missing, gone meanwhile, not a device we can
    use), permission (EACCES or EPERM only) or busy (another program holds the
    lock our libraries take)."""
    if seen.stat_errno:
        return _refused(seen.stat_errno)
    if not seen.char_device:
        return NoDevice.kind
    if seen.access_errno:
        return _refused(seen.access_errno)
    return Busy.kind if seen.locked else NoDevice.kind


def _locked(st: os.stat_result) -> bool:
    """Whether /proc/locks lists a lock on this node ("1: FLOCK ADVISORY WRITE 42 00:1e:3 0 EOF")."""
    node = f"{os.major(st.st_dev):02x}:{os.minor(st.st_dev):02x}:{st.st_ino}"
    try:
        with open("/proc/locks") as f:
            return any(node in line.split() for line in f)
    except OSError:
        return False


_libc = ctypes.CDLL(None, use_errno=True)


def look_at_node(path: str) -> NodeSeen:
    """The node as the tools look at it, without opening it (an open raises a
    serial port's modem lines); access() through libc, for its errno."""
    try:
        st = os.stat(path)
    except OSError as e:
        return NodeSeen(stat_errno=e.errno or errno.ENOENT)
    if not stat.S_ISCHR(st.st_mode):
        return NodeSeen()
    if _libc.access(os.fsencode(path), os.R_OK | os.W_OK) != 0:
        return NodeSeen(char_device=True, access_errno=ctypes.get_errno() or errno.ENOENT)
    return NodeSeen(char_device=True, locked=_locked(st))


def open_failure_kind(path: str) -> type:
    """Why a device did not open, told as the tools tell it: from its node and
    the kernel's lock table, whatever library refused it."""
    return error_of_kind(open_failure_kind_of(look_at_node(path)))


def open_failure(device: str, result: int) -> BoardError:
    """The error of an open that the library refused, in the tools' words."""
    kind = open_failure_kind_of(look_at_node(device))
    return error_of_kind(kind)(TOOLS["open_failure"][kind].format(device=device, result=result), device)


class Versions(NamedTuple):
    """The board's firmware version text and the API version text."""

    firmware: str
    api: str


class _LinkStateStruct(ctypes.Structure):
    """qm_link_state; its layout is checked against the contract's by the tests."""

    _fields_ = [
        ("size", ctypes.c_uint32),
        ("version", ctypes.c_uint32),
        ("state", ctypes.c_int32),
        ("since", ctypes.c_int64),
        ("failed", ctypes.c_uint32),
        ("changes", ctypes.c_uint32),
        ("away_ms", ctypes.c_int64),
        ("path", ctypes.c_char * 256),
        ("repeated", ctypes.c_uint32),
        ("answer_ms", ctypes.c_uint32),
        ("latency_ms", ctypes.c_uint32),
        ("refused", ctypes.c_char * 256),
        ("switches_failed", ctypes.c_uint32),
    ]


class LinkState(NamedTuple):
    """The link as our board libraries report it (the maker's do not).

    state: "closed", "connected", "gone" or "not answering" (back but silent);
    since: wall-clock seconds of the last change; failed: operations that failed
    since the board was last there; changes: state changes since the open (a
    new value is a new event); away_ms: after an absence, how long it lasted;
    repeated: requests sent once more since the open, their answer lost or
    damaged; answer_ms: the answer allowance in force; latency_ms: the USB
    adapter's latency timer, allowed for too (0 where there is none); refused:
    not answering because the device that is back is not the one that left,
    what differs ("another board (firmware ...)"), else empty."""

    state: str
    since: int
    failed: int
    changes: int
    away_ms: int
    path: str
    repeated: int = 0
    answer_ms: int = 0
    latency_ms: int = 0
    refused: str = ""


def level_of(name: str, level: Level) -> int:
    """1 or 0 for a level given as True/False, 1/0 or a word the tools take
    ("hi", "High", "off", ...)."""
    if isinstance(level, bool) or (isinstance(level, int) and level in (0, 1)):
        return int(level)
    if isinstance(level, str):
        value = LEVEL_WORDS.get(level.lower())
        if value is None:
            raise ValueError(f"{name}: {quoted(level)} is not a level ({LEVEL_WORDS_TEXT})")
        return value
    raise TypeError(f"{name}: the level is True or False, 1 or 0, or a level word, not {quoted(level)}")


def level_word(level: int) -> str:
    """"hi" or "lo", as the tools say a level."""
    return _LEVEL_WORDS[1 if level else 0]


def named_levels(levels: Optional[Levels], named: Mapping[str, Level]) -> List[Tuple[str, Level]]:
    """The NAME=LEVEL pairs of a set() or default() call, in the order given:
    the mapping first, then the keyword arguments, whose underscores stand for
    the names' hyphens (vcc12_1=True is "vcc12-1")."""
    pairs = list((levels or {}).items())
    pairs += [(key.replace("_", "-"), value) for key, value in named.items()]
    if not pairs:
        raise TypeError("name at least one output and its level, e.g. set(usb3=True) or set({'vcc12-1': False})")
    return pairs


class Board:
    """The part of Qm5810 and Qm5610 that does not depend on the board."""

    # Set by each board class: its name, and the operation that opens its port.
    BOARD = ""
    OPEN_OPERATION = ""
    NAMES = ""
    # The open board of each kind. Weak: one dropped without close() leaves its
    # port to the library, whose next open takes the line over.
    _open_boards: "weakref.WeakValueDictionary[str, Board]" = weakref.WeakValueDictionary()
    _guard = threading.Lock()

    def __init__(self, device: Optional[str] = None, *, library: "Optional[_library.PathLike]" = None,
                 answer_ms: Optional[int] = None) -> None:
        if device is not None and not os.fspath(device):
            raise ValueError("an empty device path: give one, or None for the board's usual choice")
        if answer_ms is not None and (isinstance(answer_ms, bool) or not isinstance(answer_ms, int)
                                      or not 0 <= answer_ms <= FACTS["max_answer_ms"]):
            raise ValueError(f"answer_ms: a whole number of milliseconds from 0 to {FACTS['max_answer_ms']}, "
                             f"not {answer_ms!r}")
        self.device: str = ""
        self._lib: Optional[ctypes.CDLL] = None
        self._lock = threading.RLock()
        # Set by the pytest plugin on the board it keeps open between tests.
        self._gives_way = False
        held = Board._open_boards.get(self.BOARD)
        if held is not None and held._gives_way:
            held.close()
        with Board._guard:
            holder = Board._open_boards.get(self.BOARD)
            if holder is not None:
                raise Busy(
                    f"a {self.BOARD.upper()} board is already open in this process ({holder.device}): "
                    f"the C library keeps one port per process, so close that one first", holder.device)
            Board._open_boards[self.BOARD] = self
        try:
            self._lib = _library.load(self.BOARD, library, (self.OPEN_OPERATION,))
            self.library_path: str = _library.loaded_path(self._lib)
            try:
                self._declare(self._lib)
            except AttributeError as e:  # ctypes: "PATH: undefined symbol: NAME"
                raise LibraryError(f"{self.library_path} lacks an operation this package calls: {e}",
                                   self.library_path) from None
            self._link_state = getattr(self._lib, f"{self.BOARD.upper()}_LINK_STATE", None)
            if self._link_state is not None:
                self._link_state.argtypes = [ctypes.POINTER(_LinkStateStruct)]
                self._link_state.restype = ctypes.c_int
            self.device = self._choose_device(device)
            if answer_ms is not None:
                self._allow(answer_ms)
            self.versions: Versions = self._open(self.device)
        except BaseException:
            with Board._guard:
                Board._open_boards.pop(self.BOARD, None)
            raise

    # What each board gives.
    def _declare(self, lib: ctypes.CDLL) -> None:
        raise NotImplementedError

    def _choose_device(self, device: Optional[str]) -> str:
        raise NotImplementedError

    def _open(self, device: str) -> Versions:
        raise NotImplementedError

    def _close_port(self) -> None:
        raise NotImplementedError

    @property
    def closed(self) -> bool:
        """True once close() was called (or the open failed)."""
        return Board._open_boards.get(self.BOARD) is not self

    def close(self) -> None:
        """Closes the port; a second close does nothing."""
        with self._lock:
            if self.closed:
                return
            try:
                self._close_port()
            finally:
                with Board._guard:
                    Board._open_boards.pop(self.BOARD, None)

    def __enter__(self: _B) -> _B:
        return self

    def __exit__(self, *exc: object) -> bool:
        self.close()
        return False

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<{type(self).__name__} {self.device or '(no device)'} {state}>"

    def _call(self, function: Callable[..., int], *args) -> int:
        """One of the library's operations, told to the qmboard logger and its watchers."""
        if self.closed:
            raise ValueError(f"{self!r}: the board is closed")
        with self._lock:
            return operations.perform(self.BOARD, self.device, function, *args)

    def link_state(self) -> Optional[LinkState]:
        """The link's state from our library's link-state operation; None with
        a library that lacks it (the maker's). It does no I/O on the line.
        LibraryError when the library knows no record of qmboard's layout."""
        if self._link_state is None:
            return None
        layout = FACTS["link_state"]
        out = _LinkStateStruct(size=ctypes.sizeof(_LinkStateStruct), version=layout["version"])
        result = self._link_state(ctypes.byref(out))
        if result == layout["unknown_layout"]:
            raise LibraryError(f"{self.library_path} does not know the link-state record of version "
                               f"{layout['version']} ({ctypes.sizeof(_LinkStateStruct)} bytes) that qmboard has",
                               self.library_path)
        if result != 0:
            return None
        state = LINK_STATES[out.state] if 0 <= out.state < len(LINK_STATES) else str(out.state)
        return LinkState(state, out.since, out.failed, out.changes, out.away_ms,
                         out.path.decode("utf-8", "replace"), out.repeated, out.answer_ms, out.latency_ms,
                         out.refused.decode("utf-8", "replace"))

    def _allow(self, answer_ms: int) -> None:
        """Hands the answer allowance to the library before the open (in place
        of its <BOARD>_ANSWER_MS setting); a library without the operation
        cannot take it, which is said as a warning."""
        allow = getattr(self._lib, f"{self.BOARD.upper()}_ANSWER_MS", None)
        if allow is None:
            warnings.warn(f"{self.library_path} has no answer allowance: answer_ms={answer_ms} is ignored",
                          stacklevel=3)
            return
        allow.argtypes = [ctypes.c_int]
        allow.restype = ctypes.c_int
        allow(answer_ms)

    # Helpers for the boards.
    def _open_failure(self, device: str, result: int) -> Exception:
        """The error of an open that the library refused."""
        return open_failure(device, result)

    def _away(self) -> Optional[str]:
        """With the link-state operation: the link's state when the board is
        not there ("gone", "not answering"); else None."""
        state = self.link_state()
        return state.state if state is not None and state.state != CONNECTED else None

    def _not_answering(self, device: str, result: int) -> Exception:
        """The error of a device that opened but holds no board of this kind;
        our libraries' values are believed only from a library with the
        link-state operation, as the tools believe them."""
        me, other = self.BOARD.upper(), OTHER.get(self.BOARD, "").upper()
        if result == OTHER_BOARD and self._link_state is not None:
            return WrongBoard(f"a {other} answers on {device}, not a {me}", device)
        if result == NOT_A_BOARD and self._link_state is not None:
            return NoAnswer(f"what answers on {device} is not a {me} board", device)
        return NoAnswer(f"no {me} board answered on {device} (the library gave {result})", device)

    def _failed_count(self) -> Optional[int]:
        """With the link-state operation: the operations failed since the board
        was last there (None without it)."""
        state = self.link_state()
        return None if state is None else state.failed

    def _resolve(self, table: Sequence, word: str, groups: bool) -> List[int]:
        """The outputs a name or group stands for, in any case ("USB1" is usb1)."""
        key = word.lower()
        found = [i for i, e in enumerate(table)
                 if e.name == key or (groups and (e.group == key or (key == ALL_GROUP and e.in_all)))]
        if not found:
            raise KeyError(f"unknown output {quoted(word)} (known: {self.NAMES})")
        return found

    def _assignments(self, table: Sequence, pairs: Iterable[Tuple[str, Level]], groups: bool) -> List[Tuple[int, int]]:
        out: List[Tuple[int, int]] = []
        seen = set()
        for word, level in pairs:
            value = level_of(word, level)
            for i in self._resolve(table, word, groups):
                if i in seen:
                    raise ValueError(f"{table[i].name} is named twice")
                seen.add(i)
                out.append((i, value))
        return out

    @staticmethod
    def _wait(read: Callable[[], Optional[object]], holds: Callable[[object], bool], timeout: float,
              interval: float, what: str, device: str) -> None:
        """Reads until holds(reading); once `timeout` seconds have passed,
        Timeout when the board answered every read, else NoAnswer: a board
        away or silent for part of the wait is the fixture's fault, not the
        unit's, as the tools have it."""
        if timeout < 0 or interval <= 0:
            raise ValueError("the timeout is 0 or more seconds and the interval more than 0")
        end = time.monotonic() + timeout
        unanswered = False
        while True:
            reading = read()
            if reading is not None and holds(reading):
                return
            unanswered = unanswered or reading is None
            left = end - time.monotonic()
            if left <= 0:
                if unanswered:
                    raise NoAnswer(f"{what} not seen within {timeout:g} s, with the board on {device} away or not "
                                   f"answering for part of it (a fixture fault, not the unit's)", device)
                raise Timeout(f"{what} did not come within {timeout:g} s (last read: {reading})", device, reading)
            time.sleep(min(interval, left))
