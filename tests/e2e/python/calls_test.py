"""qmboard in a process of its own: with the recording library put in by
LD_PRELOAD it makes the same C calls as the command-line tools for the same
steps and ends the same way; which library file it loads; and the devices it
cannot open, case by case from the table the tools' unit tests read."""

import contextlib
import errno
import fcntl
import json
import os
import stat
import subprocess
import sys

import pytest

import qmboard
from qmboard.board import NodeSeen, open_failure_kind_of
from qmboard.contract import ERROR_KINDS
from qmtest.paths import built
from qmtest.recording import Recording

DEVICE = "/tmp/qm-python-calls-dev"

STEPS = """
import sys, qmboard
try:
    with qmboard.{cls}({device}) as board:
        {step}
except qmboard.BoardError as e:
    print(e.kind, e.exit_code)
"""


def python(code, env, prefix=()):
    return subprocess.run([*prefix, sys.executable, "-c", code], env={**os.environ, **env},
                          capture_output=True, text=True, timeout=60)


@pytest.fixture
def recording():
    rec = Recording()
    yield rec
    rec.remove()


def preloaded(rec, board):
    return {**rec.preloaded_env(board), "QM5810_DEVICE": "", "QM5610_DEVICE": ""}


@pytest.mark.parametrize("board, tool_args, step, results", [
    ("qm5810", ["set", "usb3=hi", "vcc12-1=lo"], "board.set(usb3=True, vcc12_1=False)",
     {"MC_API_USB_MULTI_READ": 8}),
    ("qm5810", ["set", "usb3=hi"], "board.set(usb3=True)", {"MC_API_USB_MULTI_READ": 0}),
    ("qm5810", ["set", "all=lo"], "board.set(all=False)", {"MC_API_VCC24_MULTI_READ": -1}),
    ("qm5810", ["get"], "board.get()", {}),
    ("qm5810", ["get", "vcc12", "gpio3"], "board.get('vcc12', 'gpio3')", {}),
    ("qm5810", ["get", "usb1"], "board.get('usb1')", {"MC_API_USB_MULTI_READ": -1}),
    ("qm5810", ["default", "vcc24-1=hi", "vcc12-3=lo"], "board.default(vcc24_1=True, vcc12_3=False)", {}),
    ("qm5810", ["default", "vcc12-2=hi"], "board.default(vcc12_2=True)", {"MC_API_VCC12_SET_DEFAULT": -2}),
    ("qm5810", ["get"], "board.get()", {"MC_FIRMWARE_VERSION": -1}),
    ("qm5810", ["get"], "board.get()", {"MC_API_INITPORT_5810": -1}),
    ("qm5810", [None, "get"], "board.get()", {"search_USB_Device.text": DEVICE}),
    ("qm5810", ["wait", "gpio3=hi", "--timeout", "0"], "board.wait_for('gpio3', True, timeout=0)",
     {"MC_API_EXT_GPIO_MULTI_READ": 8}),
    ("qm5810", ["wait", "usb2=lo", "--timeout", "0"], "board.wait_for('usb2', False, timeout=0)",
     {"MC_API_USB_MULTI_READ": 4}),
    ("qm5610", ["set", "usb2=hi", "usb5=lo"], "board.set(usb2=True, usb5=False)", {}),
    ("qm5610", ["set", "usb2=hi"], "board.set(usb2=True)", {"USB_CH2_ON": -1}),
    ("qm5610", ["sensor"], "board.sensor()", {"Check_Near_Sensor": 99}),
    ("qm5610", ["sensor"], "board.sensor()", {"MC_API_INITPORT": 0}),
    ("qm5610", ["wait", "sensor", "--min", "90", "--max", "100", "--timeout", "0"],
     "board.wait_for_sensor(90, 100, timeout=0)", {"Check_Near_Sensor": 99}),
    ("qm5610", ["wait", "sensor", "--min", "100", "--max", "120", "--timeout", "0"],
     "board.wait_for_sensor(100, 120, timeout=0)", {"Check_Near_Sensor": 99}),
])
def test_the_same_calls_as_the_tool(recording, board, tool_args, step, results):
    recording.script(results)
    env = preloaded(recording, board)
    named = tool_args[0] is not None
    argv = ["--device", DEVICE, *tool_args] if named else tool_args[1:]
    tool = subprocess.run([built(f"{board}ctl"), *argv], env={**os.environ, **env}, capture_output=True,
                          text=True, timeout=60)
    expected = recording.calls()
    recording.forget()
    done = python(STEPS.format(cls=board.capitalize(), device=repr(DEVICE) if named else "", step=step), env)
    assert done.returncode == 0, done.stderr
    assert recording.calls() == expected
    kind, code = done.stdout.split() if done.stdout.strip() else (None, "0")
    assert int(code) == tool.returncode, f"python: {kind}; {board}ctl: {tool.returncode} {tool.stderr}"


LOADED = """
import qmboard
try:
    qmboard.Qm5810({argument})
except qmboard.NoDevice:
    pass
except qmboard.LibraryError as e:
    print("missing", e)
print([line.split()[-1] for line in open("/proc/self/maps") if line.rstrip().endswith("/libQM5810.so")][0])
"""


def ours():
    from qmboard import library
    return os.path.realpath(os.path.join(library.private_folder(), "libQM5810.so"))


def double():
    return os.path.realpath(os.path.join(os.environ["QM_DOUBLES_DIR"], "libQM5810.so"))


# The installed library by its absolute path, whatever LD_LIBRARY_PATH says, unless a file is named.
@pytest.mark.parametrize("env, argument, loaded", [
    ({}, "'/tmp/qm-none'", ours),
    ({"LD_LIBRARY_PATH": os.environ.get("QM_DOUBLES_DIR", "")}, "'/tmp/qm-none'", ours),
    ({"QM5810_LIBRARY": double()}, "'/tmp/qm-none'", double),
    ({"QM5810_LIBRARY": double()}, f"'/tmp/qm-none', library={ours()!r}", ours),
])
def test_which_library_is_loaded(recording, env, argument, loaded):
    done = python(LOADED.format(argument=argument), {**recording.env(), "LD_LIBRARY_PATH": "", "QM5810_LIBRARY": "",
                                                     **env, "QM5810_DEVICE": ""})
    assert done.returncode == 0, done.stderr
    assert os.path.realpath(done.stdout.split()[-1]) == loaded()


def test_a_named_library_file_that_is_not_there():
    done = python(LOADED.format(argument="'/tmp/qm-none'"), {"QM5810_LIBRARY": "/tmp/qm-no-library.so"})
    assert "missing QM5810_LIBRARY=/tmp/qm-no-library.so: no such file" in done.stdout


def without_file_modes():
    """What runs a program as this user, but with file modes in force for root too."""
    return () if os.geteuid() != 0 else ("setpriv", "--bounding-set=-dac_override,-dac_read_search")


def open_failure_cases():
    """The rows of tests/cases/open_failure.txt, as dicts by column."""
    columns = ("case", "stat", "node", "access", "locked", "fixture", "kind")
    with open(os.path.join(os.environ["QM_SOURCE_DIR"], "tests", "cases", "open_failure.txt")) as f:
        rows = [line.split() for line in f if line.strip() and not line.startswith("#")]
    assert all(len(row) == len(columns) for row in rows), rows
    return [dict(zip(columns, row)) for row in rows]


CASES = open_failure_cases()


def errno_of(name):
    return 0 if name in ("0", "-") else getattr(errno, name)


@pytest.mark.parametrize("case", CASES, ids=[c["case"] for c in CASES])
def test_each_open_failure_from_what_the_node_showed(case):
    seen = NodeSeen(errno_of(case["stat"]), case["node"] == "char", errno_of(case["access"]), case["locked"] == "yes")
    assert open_failure_kind_of(seen) == case["kind"]
    assert case["kind"] in ERROR_KINDS


@pytest.mark.parametrize("board", ["qm5810", "qm5610"])
def test_a_device_this_user_may_not_open(board):
    with qmboard.Emulator(board, instant=True) as emulator:
        mode = stat.S_IMODE(os.stat(emulator.pty).st_mode)
        os.chmod(emulator.pty, 0)
        try:
            done = python(STEPS.format(cls=board.capitalize(), device=repr(emulator.path), step="pass"), {},
                          without_file_modes())
        finally:
            os.chmod(emulator.pty, mode)
        assert done.stdout.split()[0] == "permission", done.stderr
        assert emulator.operations() == []


@contextlib.contextmanager
def fault(fixture, emulator, tmp_path):
    """The device path, and what runs a program on it, with the table's fixture in force."""
    if fixture == "missing":
        yield str(tmp_path / "ttyUSB9"), ()
    elif fixture == "file":
        path = tmp_path / "ttyUSB8"
        path.write_text("not a device\n")
        yield str(path), ()
    elif fixture == "locked":
        # Held as another program that has it open holds it.
        fd = os.open(emulator.pty, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        try:
            yield emulator.path, ()
        finally:
            os.close(fd)
    elif fixture == "mode0":
        mode = stat.S_IMODE(os.stat(emulator.pty).st_mode)
        os.chmod(emulator.pty, 0)
        try:
            yield emulator.path, without_file_modes()
        finally:
            os.chmod(emulator.pty, mode)
    else:
        raise AssertionError(f"a fixture this test does not know: {fixture}")


MADE = [c for c in CASES if c["fixture"] != "-"]


@pytest.mark.parametrize("case", MADE, ids=[c["case"] for c in MADE])
@pytest.mark.parametrize("board", ["qm5810", "qm5610"])
def test_the_same_error_kind_and_message_as_the_tool(tmp_path, board, case):
    env = {"QM5810_DEVICE": "", "QM5610_DEVICE": ""}
    told = STEPS.replace("print(e.kind, e.exit_code)", "print(e.kind, e.exit_code, str(e), sep='\\n')")
    with qmboard.Emulator(board, instant=True) as emulator, \
            fault(case["fixture"], emulator, tmp_path) as (device, prefix):
        done = python(told.format(cls=board.capitalize(), device=repr(device), step="pass"), env, prefix)
        tool = subprocess.run([*prefix, built(f"{board}ctl"), "--json", "--device", device, "info"],
                              env={**os.environ, **env}, capture_output=True, text=True, timeout=60)
        assert emulator.operations() == []
    kind, code, message = done.stdout.splitlines()
    error = json.loads(tool.stdout)["error"]
    assert (kind, int(code), message) == (case["kind"], tool.returncode, error["message"]), done.stderr
    assert error["kind"] == case["kind"], tool.stderr
