"""qmboard's boards on our emulators, through the plugin's fixtures: open,
get, set with read-back, wait_for, default, sensor, the errors of an open, and
a board that goes away and comes back."""

import ctypes
import errno
import fcntl
import os
import pickle
import threading
import time

import pytest

import qmboard

# Generous for a loaded two-core machine; the waits below end as soon as they can.
RECOVERY = 5.0


def test_open_reads_the_versions(qm5810_emulator):
    qm5810_emulator.control("fw FW 9.9 py")
    with qmboard.Qm5810(qm5810_emulator.path) as board:
        assert board.versions == ("FW 9.9 py", "QM5810 API 1.0.0 (emu)")
        assert board.device == qm5810_emulator.path
    assert board.closed
    # The library may ask HELLO first; the open itself reads the two versions.
    assert [op for op in qm5810_emulator.operations() if op != "HELLO"] == ["MC_FIRMWARE_VERSION", "MC_API_VERSION"]


@pytest.mark.parametrize("levels, named, state", [
    (None, {"usb3": True}, {"usb": "00010000"}),
    ({"vcc12-1": True}, {"vcc24_2": True}, {"vcc12": "100", "vcc24": "01"}),
    ({"usb": True}, {}, {"usb": "01111111"}),
    ({"all": True}, {"gpio3": True}, {"usb": "01111111", "vcc12": "111", "vcc24": "11", "gpio": "00010000"}),
])
def test_set_switches_and_reads_back(qm5810, qm5810_emulator, levels, named, state):
    qm5810.set(levels, **named)
    seen = qm5810_emulator.levels()
    assert {key: seen[key] for key in state} == state
    for name in {**(levels or {}), **{k.replace("_", "-"): v for k, v in named.items()}}:
        level = qm5810.get(name)
        assert level is True or (isinstance(level, dict) and all(level.values())), name


def test_get_gives_levels_by_name(qm5810, qm5810_emulator):
    qm5810_emulator.control("gpio 5 1")
    qm5810.set({"usb7": True, "vcc12-3": True})
    every = qm5810.get()
    assert [name for name, level in every.items() if level] == ["usb7", "vcc12-3", "gpio5"]
    assert len(every) == 20
    assert qm5810.get("gpio5") is True and qm5810.get("usb1") is False
    assert qm5810.get("vcc12") == {"vcc12-1": False, "vcc12-2": False, "vcc12-3": True}
    assert qm5810.get("usb7", "gpio5", "gpio6") == {"usb7": True, "gpio5": True, "gpio6": False}


@pytest.mark.parametrize("call, error", [
    (lambda b: b.get("usb9"), KeyError),
    (lambda b: qmboard.Qm5810(""), ValueError),
    (lambda b: b.get("usb", "usb3"), ValueError),
    (lambda b: b.set(usb9=True), KeyError),
    (lambda b: b.set(usb3="maybe"), ValueError),
    (lambda b: b.set(usb3=2), TypeError),
    (lambda b: b.set(usb3=None), TypeError),
    (lambda b: b.set({"usb": True}, usb3=False), ValueError),
    (lambda b: b.set(), TypeError),
    (lambda b: b.default(usb3=True), KeyError),
    (lambda b: b.default(vcc12=True), KeyError),
    (lambda b: b.wait_for("gpio", True, 1.0), KeyError),
])
def test_a_wrong_call_switches_nothing(qm5810, qm5810_emulator, call, error):
    opened = qm5810_emulator.operations()
    with pytest.raises(error):
        call(qm5810)
    assert qm5810_emulator.operations() == opened


def test_default_is_stored(qm5810, qm5810_emulator):
    qm5810.default({"vcc24-2": True}, vcc12_1=True)
    assert qm5810_emulator.levels()["vcc12_default"] == "100"
    assert qm5810_emulator.levels()["vcc24_default"] == "01"


def test_wait_for_a_level_that_holds_or_comes(qm5810, qm5810_emulator):
    qm5810.wait_for("gpio0", False, timeout=0)
    later = threading.Timer(0.2, qm5810_emulator.send, ("gpio 3 1",))
    later.start()
    try:
        start = time.monotonic()
        qm5810.wait_for("gpio3", True, timeout=RECOVERY)
        assert time.monotonic() - start >= 0.15
    finally:
        later.cancel()


def test_wait_for_times_out(qm5810):
    start = time.monotonic()
    with pytest.raises(qmboard.Timeout) as raised:
        qm5810.wait_for("gpio2", True, timeout=0.3, interval=0.05)
    assert time.monotonic() - start >= 0.3
    assert raised.value.last == 0 and raised.value.kind == "timeout"
    assert "gpio2 hi" in str(raised.value)


def test_sensor_reading_and_wait(qm5610, qm5610_emulator):
    qm5610_emulator.control("sensor 77")
    assert qm5610.sensor() == 77
    qm5610.wait_for_sensor(70, 80, timeout=0)
    with pytest.raises(qmboard.Timeout) as raised:
        qm5610.wait_for_sensor(100, 200, timeout=0.2)
    assert raised.value.last == 77


def test_qm5610_set_commands_channels(qm5610, qm5610_emulator):
    # The fixture's initial state, all off, is commanded: the board cannot read back.
    assert qm5610_emulator.count("USB_CH8_OFF") == 1
    qm5610.set(usb2=True, usb8=True)
    assert qm5610_emulator.levels()["usb"] == "01000001"
    qm5610.set(all=False)
    assert qm5610_emulator.levels()["usb"] == "00000000"
    assert qm5610_emulator.count("USB_CH2_ON") == 1 and qm5610_emulator.count("USB_CH8_OFF") == 2


def held(path):
    """The device's line locked as another program that has it open locks it."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    return fd


@pytest.mark.parametrize("board", [qmboard.Qm5810, qmboard.Qm5610])
def test_a_device_that_cannot_be_opened(tmp_path, board):
    with pytest.raises(qmboard.NoDevice) as raised:
        board(str(tmp_path / "ttyUSB9"))
    assert "cannot open" in str(raised.value) and raised.value.kind == "no_device"


@pytest.mark.parametrize("board", ["qm5810", "qm5610"])
def test_a_busy_device(request, board):
    emulator = request.getfixturevalue(f"{board}_emulator")
    fd = held(emulator.pty)
    try:
        with pytest.raises(qmboard.Busy):
            {"qm5810": qmboard.Qm5810, "qm5610": qmboard.Qm5610}[board](emulator.path)
    finally:
        os.close(fd)
    assert emulator.operations() == []


@pytest.mark.parametrize("error, builtin, code", [
    (qmboard.NoDevice, FileNotFoundError, errno.ENOENT),
    (qmboard.PermissionDenied, PermissionError, errno.EACCES),
    (qmboard.Timeout, TimeoutError, errno.ETIMEDOUT),
    (qmboard.Busy, OSError, errno.EBUSY),
    (qmboard.NoAnswer, OSError, None),
    (qmboard.WrongBoard, OSError, None),
    (qmboard.CheckFailed, OSError, None),
])
def test_each_error_is_caught_by_its_built_in_class(error, builtin, code):
    with pytest.raises(builtin) as raised:
        raise error("what happened", "/dev/ttyUSB7")
    got = raised.value
    assert isinstance(got, qmboard.BoardError) and got.errno == code
    assert (str(got), got.device, got.filename) == ("what happened", "/dev/ttyUSB7", "/dev/ttyUSB7")
    assert got.kind != qmboard.BoardError.kind
    assert got.exit_code == qmboard.contract.ERROR_KINDS[got.kind] and got.exit_code in (1, 3)
    again = pickle.loads(pickle.dumps(got))
    assert (type(again), str(again), again.device, again.errno) == (error, "what happened", "/dev/ttyUSB7", code)


def test_the_errors_of_real_calls_are_the_built_in_ones(tmp_path, qm5810_emulator):
    with pytest.raises(FileNotFoundError):
        qmboard.Qm5810(str(tmp_path / "ttyUSB9"))
    fd = held(qm5810_emulator.pty)
    try:
        with pytest.raises(OSError) as raised:
            qmboard.Qm5810(qm5810_emulator.path)
        assert raised.value.errno == errno.EBUSY
    finally:
        os.close(fd)
    with qmboard.Qm5810(qm5810_emulator.path) as board, pytest.raises(TimeoutError):
        board.wait_for("gpio1", True, timeout=0.1)


def test_a_second_open_in_one_process_is_refused(qm5810, qm5810_emulator):
    with pytest.raises(qmboard.Busy, match="already open in this process"):
        qmboard.Qm5810(qm5810_emulator.path)
    assert qm5810.get("usb1") is False, "the first one goes on"


def test_no_device_named_or_found(monkeypatch):
    monkeypatch.delenv("QM5610_DEVICE", raising=False)
    with pytest.raises(qmboard.NoDevice, match="QM5610_DEVICE"):
        qmboard.Qm5610()


def test_the_device_from_the_environment(monkeypatch, qm5810_emulator):
    monkeypatch.setenv("QM5810_DEVICE", qm5810_emulator.path)
    with qmboard.Qm5810() as board:
        assert board.device == qm5810_emulator.path


def has_link_state(board):
    from qmboard import library
    return hasattr(library.load(board), f"{board.upper()}_LINK_STATE")


@pytest.mark.parametrize("board, other", [(qmboard.Qm5810, "qm5610"), (qmboard.Qm5610, "qm5810")])
def test_a_board_of_the_other_kind(request, board, other):
    if not has_link_state(board.BOARD):
        pytest.skip("only a library with the link-state operation tells the board that answers")
    emulator = request.getfixturevalue(f"{other}_emulator")
    with pytest.raises(qmboard.WrongBoard) as raised:
        board(emulator.path)
    assert raised.value.kind == "wrong_board" and raised.value.device == emulator.path
    assert not {"MC_API_USB_SINGLE_WRITE", "USB_CH1_ON"} & set(emulator.operations())


def recovered(call):
    end = time.monotonic() + RECOVERY
    while True:
        try:
            return call()
        except qmboard.NoAnswer:
            if time.monotonic() > end:
                raise
            time.sleep(0.05)


def test_hangup_gives_no_answer_then_back_recovers(qm5810, qm5810_emulator):
    qm5810.set(usb2=True)
    qm5810_emulator.hangup()
    with pytest.raises(qmboard.NoAnswer, match="the board is gone"):
        qm5810.get("usb2")
    with pytest.raises(qmboard.NoAnswer):
        qm5810.set(usb3=True)
    qm5810_emulator.back()
    assert recovered(lambda: qm5810.get("usb2")) is True
    qm5810.set(usb3=True)
    assert qm5810_emulator.levels()["usb"] == "00110000"


def test_every_public_name_says_what_it_does():
    for name in qmboard.__all__:
        thing = getattr(qmboard, name)
        assert (thing.__doc__ or "").strip(), f"qmboard.{name} has no docstring"
    for method in ("get", "set", "wait_for", "default", "close", "link_state"):
        assert getattr(qmboard.Qm5810, method).__doc__, f"Qm5810.{method} has no docstring"
    for method in ("set", "sensor", "wait_for_sensor"):
        assert getattr(qmboard.Qm5610, method).__doc__, f"Qm5610.{method} has no docstring"


def test_qm5610_hangup_gives_no_answer_then_back_recovers(qm5610, qm5610_emulator):
    if qm5610.link_state() is None:
        pytest.skip("without the link-state operation a failed sensor read is a reading of 0")
    qm5610_emulator.control("sensor 42")
    qm5610_emulator.hangup()
    with pytest.raises(qmboard.NoAnswer):
        qm5610.sensor()
    with pytest.raises(qmboard.NoAnswer):
        qm5610.set(usb1=True)
    assert qm5610.link_state().state == "gone"
    qm5610_emulator.back()
    assert recovered(qm5610.sensor) == 42
    qm5610.set(usb1=True)
    assert qm5610_emulator.levels()["usb"] == "10000000"
    assert qm5610.link_state().state == "connected"


def test_the_link_state_record_is_laid_out_as_the_libraries_lay_it_out():
    from qmboard.board import _LinkStateStruct
    from qmboard.contract import FACTS
    layout = FACTS["link_state"]
    assert ctypes.sizeof(_LinkStateStruct) == layout["size"]
    assert [[name, getattr(_LinkStateStruct, name).offset, getattr(_LinkStateStruct, name).size]
            for name, _ in _LinkStateStruct._fields_] == layout["fields"]


@pytest.mark.parametrize("board", ["qm5810", "qm5610"])
@pytest.mark.parametrize("what, size, version, filled", [
    ("our layout", 0, 0, True),
    ("a larger record", 4096, 0, True),
    ("a smaller record", -8, 0, False),
    ("a foreign version", 0, 1, False),
])
def test_the_link_state_operation_fills_only_a_record_it_knows(board, what, size, version, filled):
    """size and version are relative to qmboard's own record."""
    from qmboard import library
    from qmboard.contract import FACTS
    if not has_link_state(board):
        pytest.skip("the maker's library has no link-state operation")
    operation = library.load(board)[f"{board.upper()}_LINK_STATE"]  # a function of its own: no argtypes
    layout = FACTS["link_state"]
    ours = layout["size"]
    told = size if size > 0 else ours + size
    buffer = ctypes.create_string_buffer(b"\x55" * (told + 64), told + 64)
    ctypes.memmove(buffer, (ctypes.c_uint32 * 2)(told, layout["version"] + version), 8)
    before = buffer.raw
    result = operation(ctypes.cast(buffer, ctypes.c_void_p))
    if not filled:
        assert result == layout["unknown_layout"], what
        assert buffer.raw == before, f"{what}: nothing written"
        return
    assert result == 0, what
    assert int.from_bytes(buffer.raw[:4], "little") == ours, f"{what}: the size filled"
    assert buffer.raw[ours:] == before[ours:], f"{what}: nothing past the library's record"


def test_a_library_that_refuses_the_record_is_an_error(qm5810, monkeypatch):
    from qmboard.contract import FACTS
    if qm5810.link_state() is None:
        pytest.skip("the maker's library has no link-state operation")
    monkeypatch.setattr(qm5810, "_link_state", lambda record: FACTS["link_state"]["unknown_layout"])
    with pytest.raises(qmboard.LibraryError, match="does not know the link-state record of version"):
        qm5810.link_state()


def test_a_board_dropped_without_close_lets_the_next_open_in(qm5810_emulator):
    board = qmboard.Qm5810(qm5810_emulator.path)
    board.set(usb4=True)
    del board
    with qmboard.Qm5810(qm5810_emulator.path) as again:
        assert again.get("usb4") is True
