"""The pytest plugin of qmboard (entry point pytest11: qmboard): a bench
harness for the QM5810 and QM5610 boards. See docs/python.md.

Fixtures:
  qm5810, qm5610  the board, open and put in its initial state before each
      test. One open for the session, on the device that --qm5810-device
      (--qm5610-device) names, else $QM5810_DEVICE ($QM5610_DEVICE), else an
      emulator of the session's; left low after the session (--qm-leave).
  qm5810_initial, qm5610_initial  that initial state, {name: level}: every
      output low, or --qm5810-initial's; override it to start from another.
  qm5810_emulator, qm5610_emulator  a fresh emulator of the test's own (a
      qmboard.Emulator); in a test that asks for one, the board fixture of
      that kind is opened on it, so that what the test steers stays in it.
      Skipped, before anything is opened, when a real device is named.
Markers: qm5810, qm5610 (the test needs that board), emulator_only.
"""

import os
import time
from typing import Dict, Iterator, List, Mapping, Optional, Tuple

import pytest

from . import operations
from .board import ALL_GROUP, LEVEL_WORDS, LEVEL_WORDS_TEXT, Board, Level, level_of, quoted
from .emulator import Emulator, EmulatorError
from .errors import BoardError, NoAnswer, NoDevice
from .qm5610 import CHANNELS, Qm5610
from .qm5810 import OUTPUTS, Qm5810
from .contract import FACTS, TOOLS
from .record import Record, test_identity

BOARDS = {"qm5810": Qm5810, "qm5610": Qm5610}
TABLES = {"qm5810": OUTPUTS, "qm5610": CHANNELS}
IDENTITY_VARIABLES = TOOLS["identity"]["variables"]
# What --qm-skip-absent skips for: no board there. A device this user may not
# open, one that is busy or holds the other board is a fault of the bench.
ABSENT = (NoDevice, NoAnswer)
LEAVE_WORDS = ("lo", "hi", "as-was")
# Operations shown beside an error raised to a test.
SHOWN_OPERATIONS = 8


def _answer_ms(text: str) -> int:
    """An answer allowance as the tools take it: a whole number of ms within the libraries' bound."""
    if not text.isdigit() or int(text) > FACTS["max_answer_ms"]:
        raise ValueError(f"not a whole number of milliseconds from 0 to {FACTS['max_answer_ms']}: {text!r}")
    return int(text)


def pytest_addoption(parser) -> None:
    group = parser.getgroup("qmboard", "QM5810 and QM5610 boards")
    for board in BOARDS:
        group.addoption(f"--{board}-device", metavar="PATH", default=None,
                        help=f"run the {board} fixture on the {board.upper()} board at PATH (else "
                             f"${board.upper()}_DEVICE, else an emulator); tests that need the emulator are skipped")
        group.addoption(f"--{board}-answer-ms", metavar="MS", default=None, type=_answer_ms,
                        help=f"add MS (0 to {FACTS['max_answer_ms']}) to every answer's wait, for a slow or "
                             f"remote line (else ${board.upper()}_ANSWER_MS)")
        group.addoption(f"--{board}-initial", metavar="NAME=LEVEL,...", default=None,
                        help=f"the state the {board} fixture puts the board in before each test "
                             "(default: all=lo, every output low)")
    group.addoption("--qm-leave", choices=LEAVE_WORDS, default="lo",
                    help="after the session, leave the boards' outputs lo (default), hi, or as-was at the "
                         "session's open (the QM5810 only)")
    group.addoption("--qm-skip-absent", action="store_true", default=False,
                    help="skip the tests of a board that is not there (no device, no answer) instead of "
                         "failing the first of them")
    group.addoption("--qm-log", metavar="FILE", default=None,
                    help="append a test record to FILE in the tools' --log schema: a header naming each "
                         "board, a line per board operation and per test, and an end line")
    for field, what in (("unit", "the unit under test"), ("station", "the test station"),
                        ("operator", "the operator"), ("test-id", "the id that groups this run's record with "
                                                                  "others of one test (else a fresh one)")):
        variable = IDENTITY_VARIABLES[field.replace("-", "_")]
        group.addoption(f"--qm-{field}", metavar="ID" if field == "test-id" else "TEXT", default=None,
                        help=f"--qm-log's header: {what} (else ${variable})")


def named_device(config, board: str) -> Optional[Tuple[str, str]]:
    """The real device named for a board and where it was named, or None for
    the emulator: the option, then the environment, as the tools take them."""
    path = config.getoption(f"--{board}-device")
    if path:
        return path, f"--{board}-device {path}"
    variable = f"{board.upper()}_DEVICE"
    if os.environ.get(variable):
        return os.environ[variable], f"{variable}={os.environ[variable]}"
    return None


def parse_initial(board: str, text: Optional[str]) -> Dict[str, Level]:
    """--qm5810-initial's NAME=LEVEL,... (names, groups and level words as the
    tools take them); a usage error for a word that is none, before anything
    is opened."""
    if text is None:
        return {ALL_GROUP: False}
    known = {n for entry in TABLES[board] for n in (entry.name, entry.group)} | {ALL_GROUP}
    state: Dict[str, Level] = {}
    for word in filter(None, (w.strip() for w in text.split(","))):
        name, eq, level = word.partition("=")
        if not eq or not name or level.lower() not in LEVEL_WORDS:
            raise pytest.UsageError(f"--{board}-initial: {quoted(word)} is not NAME=LEVEL ({LEVEL_WORDS_TEXT})")
        if name.lower() not in known:
            raise pytest.UsageError(f"--{board}-initial: unknown output {quoted(name)} "
                                    f"(known: {BOARDS[board].NAMES})")
        state[name] = level
    if not state:
        raise pytest.UsageError(f"--{board}-initial: name at least one output, e.g. {ALL_GROUP}=lo")
    return state


def put_in_state(board: Board, state: Mapping[str, Level]) -> None:
    """One batch: what the board reads back is read first, only what differs
    is switched (a later name over an earlier group), and the switches are
    read back (set() does). The QM5610 cannot read back: each of its channels
    is commanded."""
    if not isinstance(board, Qm5810):
        board.set(dict(state))
        return
    wanted: Dict[str, bool] = {}
    seen: Dict[str, bool] = {}
    for name, level in state.items():
        want = bool(level_of(name, level))
        read = board.get(name)
        for output, got in (read.items() if isinstance(read, dict) else [(name.lower(), read)]):
            wanted[output], seen[output] = want, got
    differ = {output: want for output, want in wanted.items() if seen[output] != want}
    if differ:
        board.set(differ)


class Station:
    """One board kind for the whole session: its device (or an emulator of the
    session's), its one open, the open's failure if it failed, and the state
    it was found in."""

    def __init__(self, config, kind: str) -> None:
        self.kind = kind
        self.named = named_device(config, kind)
        self.answer_ms: Optional[int] = config.getoption(f"--{kind}-answer-ms")
        self.emulator: Optional[Emulator] = None
        self.board: Optional[Board] = None
        self.error: Optional[Exception] = None
        self.error_told = False
        self.found: Optional[Dict[str, bool]] = None
        self.library: Optional[str] = None
        self.opens = 0

    @property
    def device(self) -> Optional[str]:
        if self.named:
            return self.named[0]
        return self.emulator.path if self.emulator else None

    @property
    def tried(self) -> bool:
        return self.opens > 0 or self.error is not None

    def _open(self) -> Board:
        if self.named is None and self.emulator is None:
            self.emulator = Emulator(self.kind, instant=True)
        board = BOARDS[self.kind](self.device, answer_ms=self.answer_ms)
        board._gives_way = True
        self.opens += 1
        self.library = board.library_path
        return board

    def open(self, keep_found: bool) -> None:
        """The session's open; a failure is kept, to be told once."""
        try:
            self.board = self._open()
            if keep_found and isinstance(self.board, Qm5810):
                found = self.board.get("all")
                self.found = found if isinstance(found, dict) else None
        except (BoardError, EmulatorError) as error:
            self.error = error

    def for_test(self, state: Mapping[str, Level]) -> Board:
        """The open board, put in `state`; opened again if it gave way to a
        board a test opened itself."""
        if self.error is not None:
            raise self.error
        if self.board is None or self.board.closed:
            self.board = self._open()
        self.board._gives_way = False
        try:
            put_in_state(self.board, state)
        except BoardError as error:
            self.board._gives_way = True
            raise type(error)(f"the {self.kind.upper()} on {self.device} did not take its initial state: {error}",
                              error.device) from error
        return self.board

    def release(self) -> None:
        if self.board is not None:
            self.board._gives_way = True

    def leave(self, word: str) -> str:
        """Leaves the outputs as --qm-leave says; gives what was done."""
        if word == "as-was" and self.found is None:
            return (f"{self.kind} on {self.device}: outputs not left as-was, as the board cannot read them "
                    f"back: they are as the last test left them")
        levels: Dict[str, Level] = dict(self.found) if word == "as-was" and self.found else {ALL_GROUP: word == "hi"}
        try:
            if self.board is None or self.board.closed:
                self.board = self._open()
            self.board._gives_way = False
            put_in_state(self.board, levels)
        except BoardError as error:
            raise BoardError(f"{self.kind}: not left {word}: {error}", self.device) from error
        if not isinstance(self.board, Qm5810):
            return f"{self.kind} on {self.device}: outputs commanded {word} (the board cannot read them back)"
        return f"{self.kind} on {self.device}: outputs left {word}"

    def close(self) -> None:
        if self.board is not None:
            self.board.close()
        if self.emulator is not None:
            self.emulator.remove()

    def describe(self) -> str:
        where = f"{self.device} ({self.named[1]})" if self.named else f"{self.device} (an emulator)"
        if self.error is not None:
            return f"{self.kind}: not opened on {self.device or 'an emulator'}: {self.error}"
        board = self.board
        versions = board.versions if board is not None else None
        text = f"{self.kind}: firmware {versions.firmware!r}, API {versions.api!r}" if versions else self.kind
        return f"{text} on {where}, library {self.library or 'unknown'}"


class Bench:
    """The plugin's state for one pytest run."""

    def __init__(self, config) -> None:
        self.config = config
        self.stations = {kind: Station(config, kind) for kind in BOARDS}
        self.initial = {kind: parse_initial(kind, config.getoption(f"--{kind}-initial")) for kind in BOARDS}
        self.leave_word: str = config.getoption("--qm-leave")
        self.record: Optional[Record] = None
        try:
            self.identity = test_identity({f: config.getoption(f"--qm-{f.replace('_', '-')}")
                                           for f in IDENTITY_VARIABLES})
        except ValueError as error:
            raise pytest.UsageError(str(error)) from None
        path = config.getoption("--qm-log")
        if path:
            try:
                self.record = Record(path, ["pytest", *config.invocation_params.args], _qmboard_version(),
                                     self.identity)
            except OSError as error:
                raise pytest.UsageError(f"--qm-log: {error}") from None
        self.test_operations: Optional[List[operations.Operation]] = None
        self.left: List[str] = []
        self.started = time.monotonic()
        self.counts: Dict[str, int] = {}
        operations.watch(self._operation)

    def _operation(self, op: operations.Operation) -> None:
        if self.test_operations is not None:
            self.test_operations.append(op)
        if self.record is not None:
            self.record.operation(op)

    def stop(self) -> None:
        operations.unwatch(self._operation)
        for station in self.stations.values():
            station.close()


_BENCH = pytest.StashKey[Bench]()
# Per test: the session boards it was handed, with their link's change count then.
_HANDED = pytest.StashKey[List[Tuple[Station, Optional[int]]]]()
# Per test: its outcome so far over setup, call and teardown, and the error kind.
_OUTCOME = pytest.StashKey[Dict[str, Optional[str]]]()


def bench(config) -> Bench:
    return config.stash[_BENCH]


def pytest_configure(config) -> None:
    config.addinivalue_line("markers", "qm5810: the test needs a QM5810 board (the qm5810 fixture marks it by itself)")
    config.addinivalue_line("markers", "qm5610: the test needs a QM5610 board (the qm5610 fixture marks it by itself)")
    config.addinivalue_line("markers", "emulator_only(*boards): the test steers an emulator (of the boards named, "
                                       "else of those it uses): skipped when a real device is named")
    config.stash[_BENCH] = Bench(config)


def pytest_unconfigure(config) -> None:
    if _BENCH in config.stash:
        config.stash[_BENCH].stop()


def _boards_of(item) -> List[str]:
    """The boards a test uses, by its fixtures and markers."""
    names = set(getattr(item, "fixturenames", ()))
    return [kind for kind in BOARDS
            if kind in names or f"{kind}_emulator" in names or item.get_closest_marker(kind) is not None]


def _needs_emulator(item) -> List[str]:
    names = set(getattr(item, "fixturenames", ()))
    needed = [kind for kind in BOARDS if f"{kind}_emulator" in names]
    marker = item.get_closest_marker("emulator_only")
    if marker is not None:
        unknown = [a for a in marker.args if a not in BOARDS]
        if unknown:
            raise pytest.UsageError(f"{item.nodeid}: emulator_only takes board names ({', '.join(BOARDS)}), "
                                    f"not {', '.join(map(repr, unknown))}")
        needed += list(marker.args) or _boards_of(item) or list(BOARDS)
    return list(dict.fromkeys(needed))


def _uses_session_board(item, kind: str) -> bool:
    names = set(getattr(item, "fixturenames", ()))
    if f"{kind}_emulator" in names:
        return False
    return kind in names or item.get_closest_marker(kind) is not None


@pytest.hookimpl(tryfirst=True)
def pytest_collection_modifyitems(config, items) -> None:
    """Marks each test with the boards it uses, and skips the tests that need
    an emulator where a real device is named, before anything is opened."""
    for item in items:
        for kind in _boards_of(item):
            if item.get_closest_marker(kind) is None:
                item.add_marker(kind)
        for kind in _needs_emulator(item):
            named = named_device(config, kind)
            if named is not None:
                item.add_marker(pytest.mark.skip(reason=f"needs the {kind} emulator; {named[1]} names a real board"))
                break


@pytest.hookimpl(tryfirst=True)
def pytest_collection_finish(session) -> None:
    """Opens each board that a test to run needs, once for the session."""
    config = session.config
    if config.option.collectonly:
        return
    state = bench(config)
    for kind, station in state.stations.items():
        wanted = [item for item in session.items
                  if _uses_session_board(item, kind) and item.get_closest_marker("skip") is None]
        if wanted and not station.tried:
            station.open(keep_found=state.leave_word == "as-was")
    if state.record is not None:
        state.record.header([s for s in state.stations.values() if s.tried])


def _qmboard_version() -> str:
    from . import __version__
    return __version__


def pytest_report_header(config) -> List[str]:
    choices = []
    for kind in BOARDS:
        named = named_device(config, kind)
        choices.append(f"{kind} on {named[1]}" if named else f"{kind} on an emulator")
    lines = [f"qmboard {_qmboard_version()}: {', '.join(choices)}"]
    state = bench(config)
    if state.record is not None:
        identity = state.identity
        said = [f"{name} {value!r}" for name, value in
                (("unit", identity.unit), ("station", identity.station), ("operator", identity.operator)) if value]
        lines.append(f"qmboard: record {state.record.path}, test id {identity.test_id}"
                     f"{' (fresh)' if identity.test_id_made else ''}{', ' if said else ''}{', '.join(said)}")
    return lines


def pytest_report_collectionfinish(config) -> List[str]:
    return [station.describe() for station in bench(config).stations.values() if station.tried]


@pytest.hookimpl(tryfirst=True)
def pytest_runtest_setup(item) -> None:
    """A board that could not be opened at the session's start fails its
    first test with the reason and skips the rest (all of them with
    --qm-skip-absent when it is not there)."""
    state = bench(item.config)
    state.test_operations = []
    for kind, station in state.stations.items():
        if station.error is None or not _uses_session_board(item, kind):
            continue
        reason = f"the {kind.upper()} could not be opened at the session's start: {station.error}"
        # As markers, so that the skip is told at the test's line.
        if item.config.getoption("--qm-skip-absent") and isinstance(station.error, ABSENT):
            item.add_marker(pytest.mark.skip(reason=reason))
            return
        if station.error_told:
            item.add_marker(pytest.mark.skip(reason=f"{reason} (told at the first test that needs it)"))
            return
        station.error_told = True
        pytest.fail(f"{reason} ({station.error.kind if isinstance(station.error, BoardError) else 'emulator'})",
                    pytrace=False)


def _went_away(item) -> Optional[str]:
    """Whether a board handed to the test went away during it (our libraries
    tell it; the maker's do not)."""
    for station, changes in item.stash.get(_HANDED, []):
        board = station.board
        state = board.link_state() if board is not None and not board.closed else None
        if state is None or changes is None:
            continue
        if state.state != "connected" or state.changes != changes:
            return (f"the {station.kind.upper()} on {station.device} went away during the test "
                    f"(now {state.state}): a fault of the bench, not of the unit")
    return None


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    error = call.excinfo.value if call.excinfo is not None else None
    outcome = yield
    report = outcome.get_result()
    state = bench(item.config)
    if report.failed and isinstance(error, BoardError) and state.test_operations:
        shown = state.test_operations[-SHOWN_OPERATIONS:]
        report.sections.append(("qmboard: the last operations", "\n".join(_said(op) for op in shown)))
    if report.failed and call.when == "call":
        fault = _went_away(item)
        if fault is not None:
            report.qm_fixture_fault = fault
            report.sections.append(("qmboard", fault))
    seen = item.stash.setdefault(_OUTCOME, {"outcome": "passed", "kind": None, "message": None})
    if report.failed:
        failed = "error" if call.when != "call" or getattr(report, "qm_fixture_fault", None) else "failed"
        if seen["outcome"] != "error":
            seen["outcome"] = failed
        if seen["kind"] is None:
            seen["kind"] = error.kind if isinstance(error, BoardError) else None
            seen["message"] = str(error) if error is not None else None
    elif report.skipped and seen["outcome"] == "passed":
        seen["outcome"] = "skipped"
        seen["message"] = str(report.longrepr[2]) if isinstance(report.longrepr, tuple) else None


def _said(op: operations.Operation) -> str:
    text = f", {op.text!r}" if op.text is not None else ""
    return f"{op.board} {op.operation}({', '.join(map(repr, op.arguments))}) gave {op.result}{text}"


def pytest_report_teststatus(report, config):
    if getattr(report, "qm_fixture_fault", None) and report.failed:
        return "error", "E", "ERROR"
    return None


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_protocol(item, nextitem):
    started = time.monotonic()
    yield
    state = bench(item.config)
    seen = item.stash.get(_OUTCOME, {"outcome": "passed", "kind": None, "message": None})
    state.counts[seen["outcome"]] = state.counts.get(seen["outcome"], 0) + 1
    if state.record is not None:
        state.record.test(item.nodeid, seen["outcome"], seen["kind"], seen["message"], time.monotonic() - started)
    state.test_operations = None


def pytest_sessionfinish(session, exitstatus) -> None:
    """Leaves each board that was opened as --qm-leave says, then ends the record."""
    state = bench(session.config)
    for station in state.stations.values():
        if station.opens == 0:
            continue
        try:
            state.left.append(station.leave(state.leave_word))
        except BoardError as error:
            state.left.append(str(error))
            if session.exitstatus == 0:
                session.exitstatus = pytest.ExitCode.TESTS_FAILED
    if state.record is not None:
        lost = state.record.end(int(session.exitstatus), state.counts, time.monotonic() - state.started)
        if lost is not None:
            state.left.append(f"--qm-log {state.record.path}: the record is not whole: {lost}")
            if session.exitstatus == 0:
                session.exitstatus = pytest.ExitCode.TESTS_FAILED
    for station in state.stations.values():
        station.close()


def pytest_terminal_summary(terminalreporter) -> None:
    for line in bench(terminalreporter.config).left:
        terminalreporter.write_line(f"qmboard: {line}")


def _emulator(request, kind: str) -> Iterator[Emulator]:
    named = named_device(request.config, kind)
    if named is not None:
        pytest.skip(f"needs the {kind} emulator; {named[1]} names a real board")
    emulator = Emulator(kind, instant=True)
    try:
        yield emulator
    finally:
        emulator.remove()


def _board(request, kind: str, initial: Mapping[str, Level]) -> Iterator[Board]:
    if f"{kind}_emulator" in request.fixturenames:
        # The test steers its own emulator: its board is opened there, for it alone.
        emulator = request.getfixturevalue(f"{kind}_emulator")
        with BOARDS[kind](emulator.path) as board:
            put_in_state(board, initial)
            yield board
        return
    station = bench(request.config).stations[kind]
    board = station.for_test(initial)
    state = board.link_state()
    request.node.stash.setdefault(_HANDED, []).append((station, state.changes if state is not None else None))
    try:
        yield board
    finally:
        station.release()


@pytest.fixture
def qm5810_initial(request) -> Dict[str, Level]:
    """The state the qm5810 fixture puts the board in before each test."""
    return dict(bench(request.config).initial["qm5810"])


@pytest.fixture
def qm5610_initial(request) -> Dict[str, Level]:
    """The state the qm5610 fixture puts the board in before each test."""
    return dict(bench(request.config).initial["qm5610"])


@pytest.fixture
def qm5810_emulator(request) -> Iterator[Emulator]:
    """A QM5810 emulator of this test's own."""
    yield from _emulator(request, "qm5810")


@pytest.fixture
def qm5610_emulator(request) -> Iterator[Emulator]:
    """A QM5610 emulator of this test's own."""
    yield from _emulator(request, "qm5610")


@pytest.fixture
def qm5810(request, qm5810_initial) -> Iterator[Qm5810]:
    """The QM5810 board, open and in its initial state."""
    yield from _board(request, "qm5810", qm5810_initial)


@pytest.fixture
def qm5610(request, qm5610_initial) -> Iterator[Qm5610]:
    """The QM5610 board, open and in its initial state."""
    yield from _board(request, "qm5610", qm5610_initial)
