"""qmboard's pytest plugin, as a test engineer's pytest run meets it: found
through its entry point, its emulator fixtures leave nothing behind, the board
fixtures go to a real board when --qm5810-device names one, and the example
test file of docs/python.md passes as written."""

import os
import re

import pytest

import qmboard

pytest_plugins = ["pytester"]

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


@pytest.mark.parametrize("board, state", [("qm5810", "00010000"), ("qm5610", "00100000")])
def test_a_real_board_in_place_of_the_emulator(pytester, board, state):
    with qmboard.Emulator(board, instant=True) as real:
        pytester.makepyfile(test_inner=f"""
            def test_on_the_board({board}):
                {board}.set(usb3=True)
            def test_on_the_emulator({board}_emulator):
                pass
        """)
        result = pytester.runpytest_subprocess("-p", "no:cacheprovider", "-rs", f"--{board}-device={real.path}")
        result.assert_outcomes(passed=1, skipped=1)
        result.stdout.fnmatch_lines([f"*--{board}-device {real.path} names a real board*"])
        assert real.levels()["usb"] == state


def test_the_options_are_in_the_help(pytester):
    result = pytester.runpytest_subprocess("--help")
    result.stdout.fnmatch_lines(["*--qm5810-device=PATH*", "*--qm5610-device=PATH*"])


def test_the_example_of_the_docs_passes_as_written(pytester):
    pytester.makepyfile(test_board=example("test_board.py"))
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    result.assert_outcomes(passed=len(re.findall(r"^def test_", example("test_board.py"), re.M)))
