"""Each call into a board library as it happened: said to the `qmboard`
logger at DEBUG (pytest's --log-level=DEBUG shows it) and handed to whoever
watches, as the pytest plugin's --qm-log record does. The lines of the tools'
--log record carry the same fields."""

import ctypes
import datetime
import logging
import time
from typing import Callable, List, NamedTuple, Optional, Union

log = logging.getLogger("qmboard")


class Operation(NamedTuple):
    """One C operation: which board and device, when it began (UTC, to the
    microsecond), its name, its arguments, its result, how long it took and
    the text it gave (a version), if any."""

    board: str
    device: str
    time: str
    operation: str
    arguments: List[Union[int, str]]
    result: int
    duration_ms: float
    text: Optional[str]


Watcher = Callable[[Operation], None]
_watchers: List[Watcher] = []


def watch(watcher: Watcher) -> None:
    """Hands every operation from now on to `watcher` too."""
    _watchers.append(watcher)


def unwatch(watcher: Watcher) -> None:
    if watcher in _watchers:
        _watchers.remove(watcher)


def utc_stamp(seconds: Optional[float] = None) -> str:
    """2026-12-31T09:38:23.123456Z, as the tools' record writes a time."""
    moment = datetime.datetime.fromtimestamp(time.time() if seconds is None else seconds, datetime.timezone.utc)
    return moment.strftime("%Y-%m-%dT%H:%M:%S.%fZ")


def _argument(value: object) -> Optional[Union[int, str]]:
    if isinstance(value, bytes):
        return value.decode("utf-8", "surrogateescape")
    if isinstance(value, int):
        return value
    return None  # a buffer the operation fills: its text is the operation's


def perform(board: str, device: str, function: Callable[..., int], *args: object) -> int:
    """Calls the library's function and tells it; costs nothing more when
    nobody watches and the logger does not take DEBUG."""
    if not _watchers and not log.isEnabledFor(logging.DEBUG):
        return function(*args)
    began = time.time()
    start = time.monotonic()
    value = function(*args)
    duration_ms = (time.monotonic() - start) * 1000.0
    buffers = [a for a in args if isinstance(a, ctypes.Array)]
    text = buffers[0].value.decode("utf-8", "replace") if buffers else None
    result = value
    if isinstance(value, bytes):  # a path the library found
        text, result = value.decode("utf-8", "surrogateescape"), 0
    elif value is None:
        result = 0
    arguments = [a for a in map(_argument, args) if a is not None]
    name = getattr(function, "__name__", repr(function))
    operation = Operation(board, device, utc_stamp(began), name, arguments, int(result), duration_ms, text)
    log.debug("%s %s: %s(%s) gave %d%s in %.1f ms", board, device or "(no device)", name,
              ", ".join(map(repr, arguments)), operation.result, f", {text!r}" if text is not None else "",
              duration_ms)
    for watcher in list(_watchers):
        watcher(operation)
    return value
