"""qmboard's pytest plugin, as a test engineer's pytest run meets it: found
through its entry point, its emulator fixtures leave nothing behind, the board
fixtures go to a real board when --qm5810-device (or QM5810_DEVICE) names one,
with one open for the session, a known state before every test and the board
left low after it; markers and skips before any open, a board that is not
there told once, the --qm-log record in the tools' schema, and the example
test file of docs/python.md passes as written."""

import json
import os
import re
import signal
import subprocess
import sys
import time

import pytest

import qmboard

pytest_plugins = ["pytester"]
SOURCE = os.environ.get("QM_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../../.."))


@pytest.fixture(autouse=True)
def no_device_from_the_environment(monkeypatch):
    """The inner runs take a device from the environment only where a test says so."""
    monkeypatch.delenv("QM5810_DEVICE", raising=False)
    monkeypatch.delenv("QM5610_DEVICE", raising=False)


def inner(pytester, *args):
    return pytester.runpytest_subprocess("-p", "no:cacheprovider", "-rs", *args)

DOCS = os.path.join(os.environ.get("QM_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../../..")),
                    "docs", "python.md")


def example(name):
    """The fenced Python block of docs/python.md whose first line is '# NAME'."""
    with open(DOCS) as f:
        blocks = re.findall(r"```python\n(.*?)```", f.read(), re.S)
    found = [b for b in blocks if b.startswith(f"# {name}\n")]
    assert len(found) == 1, f"docs/python.md has {len(found)} blocks '# {name}'"
    return found[0]


def test_the_emulator_fixtures_leave_nothing_behind(pytester, tmp_path):
    seen = tmp_path / "seen"
    pytester.makepyfile(test_inner=f"""
        import os
        def test_both(qm5810_emulator, qm5610_emulator, qm5810):
            qm5810_emulator.send("gpio 3 1")
            assert qm5810.get("gpio3") is True
            assert qm5810_emulator.state().startswith("state usb=")
            assert qm5610_emulator.levels()["usb"] == "00000000"
            qm5810_emulator.hangup()
            qm5810_emulator.back()
            assert "MC_FIRMWARE_VERSION" in [r.operation for r in qm5810_emulator.requests()]
            with open({str(seen)!r}, "w") as f:
                for emu in (qm5810_emulator, qm5610_emulator):
                    print(emu.folder, emu.proc.pid, file=f)
    """)
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    result.assert_outcomes(passed=1)
    for line in seen.read_text().split("\n")[:-1]:
        folder, pid = line.split()
        assert not os.path.exists(folder), f"{folder} is left"
        with pytest.raises(ProcessLookupError):
            os.kill(int(pid), 0)


@pytest.mark.parametrize("board, switched", [("qm5810", ("MC_API_USB_SINGLE_WRITE", "4", "1")),
                                             ("qm5610", ("USB_CH3_ON",))])
def test_a_real_board_in_place_of_the_emulator(pytester, board, switched):
    with qmboard.Emulator(board, instant=True) as real:
        pytester.makepyfile(test_inner=f"""
            def test_on_the_board({board}):
                {board}.set(usb3=True)
            def test_on_the_emulator({board}_emulator):
                pass
        """)
        real.send("fw FW 3.1 bench")
        result = inner(pytester, f"--{board}-device={real.path}")
        result.assert_outcomes(passed=1, skipped=1)
        result.stdout.fnmatch_lines([
            f"qmboard *: *{board} on --{board}-device {real.path}*",
            f"{board}: firmware 'FW 3.1 bench', API '{board.upper()} API *' on {real.path} "
            f"(--{board}-device {real.path}), library /*/lib{board.upper()}.so",
            f"qmboard: {board} on {real.path}: outputs {'left' if board == 'qm5810' else 'commanded'} lo*",
            f"*--{board}-device {real.path} names a real board*",
        ])
        assert real.levels()["usb"] == "00000000", "left low after the session"
        assert real.count(*switched) == 1


LEAKY = """
    def test_one_leaves_an_output_high({board}):
        {board}.set(usb3=True)

    def test_two_finds_it_low_again({board}):
        {check}
        {board}.set(usb3=True, usb1="on")

    def test_three_finds_them_low({board}):
        {check}
"""
CHECK = {"qm5810": 'assert qm5810.get("usb") == {f"usb{n}": False for n in range(1, 8)}',
         "qm5610": "pass"}


@pytest.mark.parametrize("where", ["emulator", "option", "environment", "network"])
@pytest.mark.parametrize("board", ["qm5810", "qm5610"])
def test_each_test_starts_from_the_known_state(pytester, monkeypatch, board, where):
    pytester.makepyfile(test_leaky=LEAKY.format(board=board, check=CHECK[board]))
    # "network": the board served on a TCP port, named by its tcp:// name.
    with qmboard.Emulator(board, instant=True, listen="0" if where == "network" else None) as real:
        args = []
        if where in ("option", "network"):
            args = [f"--{board}-device", real.path]
        elif where == "environment":
            monkeypatch.setenv(f"{board.upper()}_DEVICE", real.path)
        result = inner(pytester, *args)
        result.assert_outcomes(passed=3)
        if where != "emulator":
            assert real.levels()["usb"] == "00000000"
            if board == "qm5610":
                # No read-back: every test's initial state is commanded, and the leave.
                assert real.count("USB_CH3_OFF") == 4 and real.count("USB_CH1_OFF") == 4


def test_the_initial_state_is_an_option_or_a_fixture(pytester):
    pytester.makeconftest("""
        import pytest
        @pytest.fixture
        def qm5810_initial():
            return {"all": "lo", "gpio": "lo", "usb": "hi", "usb3": "lo", "USB4": False}
    """)
    pytester.makepyfile(test_initial="""
        def test_the_fixture_says(qm5810):
            assert [name for name, level in qm5810.get().items() if level] == ["usb1", "usb2", "usb5", "usb6", "usb7"]
            qm5810.set(gpio4=True, usb2=False, usb3=True)

        def test_again(qm5810):
            assert [name for name, level in qm5810.get().items() if level] == ["usb1", "usb2", "usb5", "usb6", "usb7"]
    """)
    inner(pytester).assert_outcomes(passed=2)
    pytester.makeconftest("")
    pytester.makepyfile(test_initial="""
        def test_the_option_says(qm5810):
            assert qm5810.get("vcc12-1") is True and qm5810.get("usb3") is True
    """)
    inner(pytester, "--qm5810-initial", "all=lo,USB3=High,vcc12-1=on").assert_outcomes(passed=1)
    for initial, says in [("usb3=maybe", "'usb3=maybe' is not NAME=LEVEL (hi, high, 1, on or true for high*"),
                          ("usb9=hi", "unknown output 'usb9' (known: usb1..usb7, *"),
                          (",", "name at least one output, e.g. all=lo")]:
        result = inner(pytester, "--qm5810-initial", initial)
        assert result.ret == pytest.ExitCode.USAGE_ERROR
        result.stderr.fnmatch_lines([f"*--qm5810-initial: {says}*"])
        assert "qm5810: firmware" not in result.stdout.str(), "nothing was opened"


@pytest.mark.parametrize("board, hello", [("qm5810", "HELLO"), ("qm5610", "MC_API_INITPORT")])
def test_one_open_for_the_session(pytester, board, hello):
    pytester.makepyfile(test_five="".join(f"""
def test_{n}({board}):
    {board}.set(usb{n}=True)
""" for n in range(1, 6)))
    with qmboard.Emulator(board, instant=True) as real:
        inner(pytester, f"--{board}-device", real.path).assert_outcomes(passed=5)
        assert real.count(hello) == 1, real.operations()
        versions = "MC_FIRMWARE_VERSION" if board == "qm5810" else "UART_FW_Version"
        assert real.count(versions) == 1


def test_markers_skip_before_any_open_when_a_device_is_named(pytester, tmp_path):
    pytester.makepyfile(test_steered="""
        import pytest

        def test_steers(qm5810_emulator):
            pass

        @pytest.mark.emulator_only
        def test_marked(qm5810):
            pass

        @pytest.mark.emulator_only("qm5610")
        def test_marked_for_the_other_board(qm5810):
            pass

        def test_steers_the_other_board(qm5610, qm5610_emulator):
            pass
    """)
    absent = str(tmp_path / "ttyUSB9")
    result = inner(pytester, "--qm5810-device", absent, "--qm5610-device", absent)
    result.assert_outcomes(skipped=4)
    result.stdout.fnmatch_lines([f"*needs the qm5810 emulator; --qm5810-device {absent} names a real board*",
                                 f"*needs the qm5610 emulator; --qm5610-device {absent} names a real board*"])
    assert "not opened" not in result.stdout.str(), "nothing was opened"
    # Each test is marked with the boards it uses.
    result = inner(pytester, "-m", "qm5610", "--co", "-q")
    result.stdout.fnmatch_lines(["test_steered.py::test_steers_the_other_board", "1/4 tests collected*"])


THREE = """
def test_one(qm5810):
    pass

def test_two(qm5810):
    pass

def test_three(qm5610):
    qm5610.set(usb1=True)
"""


@pytest.mark.parametrize("args, outcomes", [
    ((), {"errors": 1, "skipped": 1, "passed": 1}),
    (("--qm-skip-absent",), {"skipped": 2, "passed": 1}),
])
def test_a_board_that_is_not_there_is_told_once(pytester, tmp_path, args, outcomes):
    pytester.makepyfile(test_three=THREE)
    absent = str(tmp_path / "ttyUSB9")
    result = inner(pytester, "--qm5810-device", absent, *args)
    result.assert_outcomes(**outcomes)
    result.stdout.fnmatch_lines([f"qm5810: not opened on {absent}: cannot open {absent}*"])
    result.stdout.fnmatch_lines(["*the QM5810 could not be opened at the session's start: cannot open*"])
    if not args:
        result.stdout.fnmatch_lines(["SKIPPED * test_three.py*(told at the first test that needs it)"])


def test_a_board_that_goes_away_during_a_test_is_a_fault_of_the_bench(pytester):
    with qmboard.Emulator("qm5810", instant=True) as real:
        pytester.makepyfile(test_away=f"""
            def test_meets_the_absence(qm5810):
                with open("/proc/{real.proc.pid}/fd/0", "w") as control:
                    control.write("hangup\\n")
                qm5810.get("usb1")
        """)
        result = inner(pytester, "--qm5810-device", real.path)
        result.assert_outcomes(errors=1)
        result.stdout.fnmatch_lines(["*the QM5810 on * went away during the test (now gone): a fault of the bench*"])


def test_an_error_shows_the_call_and_the_boards_answers_not_the_library(pytester):
    pytester.makepyfile(test_fails="""
        def test_waits_in_vain(qm5810):
            qm5810.set(usb3=True)
            qm5810.wait_for("gpio1", True, timeout=0.1)
    """)
    result = inner(pytester, "--log-level=DEBUG")
    result.assert_outcomes(failed=1)
    text = result.stdout.str()
    assert 'qm5810.wait_for("gpio1", True, timeout=0.1)' in text
    assert "Timeout: gpio1 hi did not come within 0.1 s (last read: 0)" in text
    result.stdout.fnmatch_lines(["*Captured log call*", "*qm5810 *: MC_API_USB_SINGLE_WRITE(4, 1) gave 0 in * ms*",
                                 "*qmboard: the last operations*", "qm5810 MC_API_USB_SINGLE_WRITE(4, 1) gave 0",
                                 "qm5810 MC_API_EXT_GPIO_MULTI_READ() gave 0"])
    assert "qmboard/qm5810.py" not in text and "qmboard/board.py" not in text, text


def validator():
    import pathlib

    import jsonschema  # Debian's python3-jsonschema
    path = pathlib.Path(SOURCE, "schema", "record.schema.json")
    schema = json.loads(path.read_text())
    return jsonschema.Draft202012Validator(schema, resolver=jsonschema.RefResolver(path.resolve().as_uri(), schema))


def test_the_record_is_in_the_tools_schema(pytester, tmp_path, monkeypatch):
    pytester.makepyfile(test_recorded="""
        import pytest

        def test_passes(qm5810, qm5610):
            qm5810.set(usb3=True)
            qm5610.set(usb2=True)

        def test_fails_on_the_board(qm5810):
            qm5810.wait_for("gpio1", True, timeout=0.05)

        def test_fails_otherwise(qm5810):
            assert False

        @pytest.mark.skip(reason="not today")
        def test_skipped(qm5810):
            pass
    """)
    log = tmp_path / "run.jsonl"
    log.write_text("")
    monkeypatch.setenv("QM_OPERATOR", "Ada")
    result = inner(pytester, "--qm-log", str(log), "--qm-unit", "SN-0042", "--qm-station", "bench 3",
                   "--qm-test-id", "lot7:run-2")
    result.assert_outcomes(passed=1, failed=2, skipped=1)
    result.stdout.fnmatch_lines([f"qmboard: record {log}, test id lot7:run-2, unit 'SN-0042', station 'bench 3', "
                                 "operator 'Ada'"])
    check = validator()
    lines = [json.loads(line) for line in log.read_text().splitlines()]
    for line in lines:
        check.validate(line)
    header, end = lines[0], lines[-1]
    assert header["record"] == "header" and header["program"] == "qmboard"
    assert (header["unit"], header["station"], header["operator"], header["test_id"], end["test_id"]) == (
        "SN-0042", "bench 3", "Ada", "lot7:run-2", "lot7:run-2")
    assert [(b["board"], b["emulator"], b["firmware"][:6]) for b in header["boards"]] == [
        ("qm5810", True, "QM5810"), ("qm5610", True, "QM5610")]
    assert all(os.path.isabs(b["library"]) for b in header["boards"])
    tests = [(t["test"].split("::")[1], t["outcome"], t["kind"]) for t in lines if t["record"] == "test"]
    assert tests == [("test_passes", "passed", None), ("test_fails_on_the_board", "failed", "timeout"),
                     ("test_fails_otherwise", "failed", None), ("test_skipped", "skipped", None)]
    operations = [line for line in lines if line["record"] == "operation"]
    assert {"board": "qm5810", "operation": "MC_API_USB_SINGLE_WRITE", "arguments": [4, 1]}.items() <= \
        next(op for op in operations if op["operation"] == "MC_API_USB_SINGLE_WRITE" and op["arguments"] == [4, 1]).items()
    assert (end["record"], end["exit_code"], end["outcome"]) == ("end", 1, "check_failed")
    assert end["tests"] == {"passed": 1, "failed": 2, "skipped": 1}
    # The leave at the end is in the record, before the end line.
    assert lines[-2]["record"] == "operation"


@pytest.mark.parametrize("args, says", [
    (["--qm-log", "/dev/null"], "--qm-log: /dev/null is not a regular file"),
    (["--qm-unit", "x" * 129], "--qm-unit: 'xxx*...' is longer than 128 bytes"),
    (["--qm-station", "bench\t3"], "--qm-station: 'bench\\t3' is not plain text*"),
    (["--qm-test-id", "lot 7"], "--qm-test-id: 'lot 7' is not a test id (1 to 64 letters, digits, *"),
    (["--qm-test-id", "x" * 65], "--qm-test-id: 'xxx*' is not a test id*"),
])
def test_a_record_or_a_field_that_cannot_be_is_refused(pytester, tmp_path, args, says):
    pytester.makepyfile(test_nothing="def test_nothing():\n    pass\n")
    result = inner(pytester, *args)
    assert result.ret == pytest.ExitCode.USAGE_ERROR
    result.stderr.fnmatch_lines([f"*{says}*"])


def test_a_fresh_test_id_when_none_is_given(pytester, tmp_path):
    pytester.makepyfile(test_nothing="def test_nothing():\n    pass\n")
    ids = []
    for n in range(2):
        log = tmp_path / f"run{n}.jsonl"
        inner(pytester, "--qm-log", str(log)).assert_outcomes(passed=1)
        header = json.loads(log.read_text().splitlines()[0])
        validator().validate(header)
        ids.append(header["test_id"])
    assert ids[0] != ids[1] and all(re.fullmatch("[0-9a-f]{32}", i) for i in ids)


def test_a_killed_run_leaves_a_folder_that_the_next_run_removes(pytester, tmp_path):
    seen = tmp_path / "seen"
    pytester.makepyfile(test_killed=f"""
        import time
        def test_hangs(qm5810_emulator):
            with open({str(seen)!r}, "w") as f:
                print(qm5810_emulator.folder, qm5810_emulator.proc.pid, file=f)
            time.sleep(60)
    """)
    run = pytester.popen([sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-q"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.monotonic() + 30
    while not (seen.exists() and seen.read_text().endswith("\n")):
        assert time.monotonic() < end and run.poll() is None, "the run never started its emulator"
        time.sleep(0.05)
    folder, pid = seen.read_text().split()
    run.send_signal(signal.SIGKILL)
    run.wait()
    end = time.monotonic() + 10
    while os.path.exists(f"/proc/{pid}"):
        assert time.monotonic() < end, "the emulator outlived its run"
        time.sleep(0.05)
    # Any emulator started from here on (this machine runs tests side by side) removes it.
    with qmboard.Emulator("qm5810", instant=True):
        assert not os.path.exists(folder), "the next start removed it"


def test_only_the_folders_whose_makers_are_gone_are_removed(tmp_path):
    from qmboard.emulator import MAKING_GRACE, remove_abandoned
    dead = subprocess.Popen(["true"])  # its pid is no process any more
    dead.wait()
    me = open(f"/proc/{os.getpid()}/stat").read().rsplit(")", 1)[1].split()[19]
    cases = {  # folder: (its owner file, or None for none, its age in seconds, removed)
        "killed": (f"{dead.pid} 123\n", 0, True),
        "reused_pid": (f"{os.getpid()} 1\n", 0, True),
        "running": (f"{dead.pid} 123\n{os.getpid()} {me}\n", 0, False),
        "being_made": (None, 0, False),
        "never_owned": (None, MAKING_GRACE + 60, True),
        "garbled": ("not a pid\n", 0, True),
    }
    for name, (owner, age, _) in cases.items():
        folder = tmp_path / name
        folder.mkdir()
        (folder / "requests.log").write_text("0.1 HELLO\n")
        if owner is not None:
            (folder / "owner").write_text(owner)
        os.utime(folder, (time.time() - age,) * 2)
    removed = remove_abandoned(str(tmp_path))
    assert sorted(os.path.basename(f) for f in removed) == sorted(n for n, (_, _, r) in cases.items() if r)
    assert sorted(os.listdir(tmp_path)) == sorted(n for n, (_, _, r) in cases.items() if not r)


def test_the_answer_allowance_reaches_the_library(pytester):
    pytester.makepyfile(test_inner="""
        def test_allowed(qm5810, qm5610):
            assert qm5810.link_state().answer_ms == 40
            assert qm5610.link_state().answer_ms == 0
    """)
    inner(pytester, "--qm5810-answer-ms", "40").assert_outcomes(passed=1)
    result = inner(pytester, "--qm5810-answer-ms", "5001")
    assert result.ret == pytest.ExitCode.USAGE_ERROR
    result.stderr.fnmatch_lines(["*--qm5810-answer-ms*"])


def test_the_options_and_markers_are_in_the_help(pytester):
    result = pytester.runpytest_subprocess("--help")
    result.stdout.fnmatch_lines(["*--qm5810-device=PATH*", "*--qm5810-answer-ms=MS*", "*--qm5810-initial=*",
                                 "*--qm5610-device=PATH*", "*--qm-leave=*", "*--qm-skip-absent*",
                                 "*--qm-log=FILE*"])
    result = pytester.runpytest_subprocess("--markers")
    result.stdout.fnmatch_lines(["@pytest.mark.qm5810:*", "@pytest.mark.qm5610:*", "@pytest.mark.emulator_only*"])


def test_the_example_of_the_docs_passes_as_written(pytester):
    pytester.makepyfile(test_board=example("test_board.py"))
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    result.assert_outcomes(passed=len(re.findall(r"^def test_", example("test_board.py"), re.M)))
