"""The pytest plugin's --qm-log record, in the schema of the tools' --log
(schema/record.schema.json): a header naming each board (device, firmware,
API, library), a line per board operation, a line per test with its outcome,
and an end line with pytest's exit status. Each line is appended whole as it
happens, so a run that is killed leaves a record that ends at its last line."""

import json
import os
import secrets
import stat
import time
import unicodedata
from typing import Dict, List, Mapping, NamedTuple, Optional, Sequence

from .board import quoted
from .contract import TOOLS, kind
from .operations import Operation, utc_stamp

# pytest's exit status, told as the tools' outcome: 1 is a test that failed (a
# check), 2 a run interrupted, 4 a usage error; 3 (pytest's own fault) and 5
# (no test ran) are not done either.
_DONE = "done"
_OUTCOME_OF_EXIT = {0: _DONE, 1: kind("check_failed"), 2: kind("interrupted"), 4: kind("usage")}
_OTHER_EXIT_OUTCOME = kind("usage")


_IDENTITY = TOOLS["identity"]


class TestIdentity(NamedTuple):
    """What the record says of its test, as the tools' --unit, --station,
    --operator and --test-id (else QM_UNIT, ...) say it; a fresh test id
    when none is given."""

    unit: Optional[str]
    station: Optional[str]
    operator: Optional[str]
    test_id: str
    test_id_made: bool


def test_identity(given: Mapping[str, Optional[str]]) -> TestIdentity:
    """From {field: value or None} (the plugin's options), else the tools'
    variables; ValueError, saying which and why, for a text out of bounds."""
    values: Dict[str, Optional[str]] = {}
    origins: Dict[str, str] = {}
    for field, variable in _IDENTITY["variables"].items():
        value, origin = given.get(field), f"--qm-{field.replace('_', '-')}"
        if not value:
            value, origin = os.environ.get(variable) or None, variable
        if value is not None and field != "test_id":
            try:
                size = len(value.encode("utf-8"))
            except UnicodeEncodeError:
                size = -1
            if size < 0 or any(unicodedata.category(c) == "Cc" for c in value):
                shown = value.encode("unicode_escape", "backslashreplace").decode("ascii")
                raise ValueError(f"{origin}: {quoted(shown)} is not plain text (a control character, or not UTF-8)")
            if size > _IDENTITY["field_bytes"]:
                raise ValueError(f"{origin}: {quoted(value)} is longer than {_IDENTITY['field_bytes']} bytes")
        values[field], origins[field] = value, origin
    test_id = values.pop("test_id")
    if test_id is not None:
        allowed = set(_IDENTITY["test_id_punctuation"])
        if len(test_id) > _IDENTITY["test_id_bytes"] or not all(
                (c.isascii() and c.isalnum()) or c in allowed for c in test_id):
            raise ValueError(f"{origins['test_id']}: {quoted(test_id)} is not a test id (1 to {_IDENTITY['test_id_bytes']} letters, digits, "
                             f"{', '.join(map(repr, _IDENTITY['test_id_punctuation']))})")
        return TestIdentity(values["unit"], values["station"], values["operator"], test_id, False)
    return TestIdentity(values["unit"], values["station"], values["operator"], secrets.token_hex(16), True)


def _open_regular(path: str) -> int:
    """The file at `path`, appended to and made if missing; anything but a
    regular file is refused before it is opened for writing (a FIFO nobody
    reads would wait for ever, a serial device would have its lines set)."""
    try:
        look = os.open(path, os.O_PATH | os.O_CLOEXEC)
    except FileNotFoundError:
        return os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_APPEND | os.O_CLOEXEC | os.O_NOCTTY, 0o644)
    try:
        mode = os.fstat(look).st_mode
        if not stat.S_ISREG(mode):
            raise OSError(f"{path} is not a regular file")
        return os.open(f"/proc/self/fd/{look}", os.O_WRONLY | os.O_APPEND | os.O_CLOEXEC | os.O_NOCTTY)
    finally:
        os.close(look)


class Record:
    def __init__(self, path: str, command_line: Sequence[str], version: str, identity: TestIdentity) -> None:
        self.path = path
        self.version = version
        self.identity = identity
        self.fd = _open_regular(path)
        self.command_line = list(command_line)
        self.start = utc_stamp()
        self.start_monotonic = time.monotonic()
        self.held: List[str] = []
        self.header_written = False
        self.write_error: Optional[OSError] = None

    def _write(self, fields: Dict[str, object]) -> None:
        line = json.dumps(fields, ensure_ascii=False, separators=(",", ":")) + "\n"
        if not self.header_written and fields.get("record") != "header":
            self.held.append(line)
            return
        self._append(line)

    def _append(self, line: str) -> None:
        if self.write_error is not None:
            return
        data = line.encode("utf-8", "surrogateescape")
        try:
            size = os.fstat(self.fd).st_size
            written = os.write(self.fd, data)
            if written != len(data):
                # A line is whole or not there: a reader never meets half of one.
                os.ftruncate(self.fd, size)
                raise OSError(f"{self.path}: only {written} of {len(data)} bytes written")
        except OSError as error:
            self.write_error = error

    def header(self, stations: Sequence) -> None:
        boards = [{"board": s.kind, "device": s.device, "emulator": s.named is None,
                   "firmware": s.board.versions.firmware if s.board is not None else None,
                   "api": s.board.versions.api if s.board is not None else None,
                   "library": s.library} for s in stations]
        alone = boards[0] if len(boards) == 1 else {}
        fields: Dict[str, object] = {
            "schema": TOOLS["schema"], "record": "header", "program": "qmboard", "version": self.version,
            "command_line": self.command_line, "library": alone.get("library"), "test_id": self.identity.test_id}
        for name in ("unit", "station", "operator"):
            if getattr(self.identity, name) is not None:
                fields[name] = getattr(self.identity, name)
        fields.update({"device": alone.get("device"), "firmware": alone.get("firmware"), "api": alone.get("api"),
                       "start": self.start, "start_monotonic_s": round(self.start_monotonic, 6), "boards": boards})
        self._append(json.dumps(fields, ensure_ascii=False, separators=(",", ":")) + "\n")
        self.header_written = True
        for line in self.held:
            self._append(line)
        self.held = []

    def operation(self, op: Operation) -> None:
        fields: Dict[str, object] = {"record": "operation", "time": op.time, "board": op.board,
                                     "operation": op.operation, "arguments": op.arguments, "result": op.result}
        if op.text is not None:
            fields["text"] = op.text
        fields["duration_ms"] = round(op.duration_ms, 3)
        self._write(fields)

    def test(self, nodeid: str, outcome: str, kind: Optional[str], message: Optional[str], seconds: float) -> None:
        fields: Dict[str, object] = {"record": "test", "time": utc_stamp(), "test": nodeid, "outcome": outcome,
                                     "kind": kind, "duration_s": round(seconds, 6)}
        if message:
            fields["message"] = message
        self._write(fields)

    def end(self, exit_code: int, counts: Dict[str, int], elapsed: float) -> Optional[OSError]:
        """The end line; gives the first error of a line that could not be written."""
        if not self.header_written:
            self.header([])
        self._write({"record": "end", "time": utc_stamp(), "elapsed_s": round(elapsed, 6),
                     "test_id": self.identity.test_id, "exit_code": exit_code,
                     "outcome": _OUTCOME_OF_EXIT.get(exit_code, _OTHER_EXIT_OUTCOME), "result": None,
                     "tests": counts})
        os.close(self.fd)
        return self.write_error
