"""qmboard.devices() gives the entries of the tools' devices --json, probed
or not, because it asks the tool: compared here with the tool's own answer
in the same environment, a probe with the machine's serial devices hidden."""

import json
import os
import subprocess
import sys

import pytest

import qmboard
from qmtest.consoles import machine_ports_hidden
from qmtest.paths import built


def tool_devices(board, *args, wrapper=()):
    done = subprocess.run([*wrapper, built(f"{board}ctl"), "--json", "devices", *args], capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)["devices"]


@pytest.mark.parametrize("board", ["qm5810", "qm5610"])
def test_the_same_entries_as_the_tool(monkeypatch, board):
    with qmboard.Emulator(board, instant=True) as emulator:
        monkeypatch.setenv(f"{board.upper()}_DEVICE", emulator.path)
        listed = qmboard.devices(board=board)
        assert listed == tool_devices(board)
        assert listed[0]["path"] == emulator.path


def test_a_probe_gives_what_the_tools_probe_gives(monkeypatch):
    wrapper = machine_ports_hidden()
    with qmboard.Emulator("qm5810", instant=True, extra_args=("--fw", "FW 4.2 probed")) as emulator:
        monkeypatch.setenv("QM5810_DEVICE", emulator.path)
        asked = subprocess.run([*wrapper, sys.executable, "-c",
                                "import json, qmboard; print(json.dumps(qmboard.devices(probe=True)))"],
                               capture_output=True, text=True, timeout=60, env=dict(os.environ))
        assert asked.returncode == 0, asked.stderr
        probed = json.loads(asked.stdout)
        assert probed == tool_devices("qm5810", "--probe", wrapper=wrapper)
        assert (probed[0]["path"], probed[0]["answers"], probed[0]["firmware"]) == (emulator.path, True,
                                                                                      "FW 4.2 probed")


def test_the_qm5610_tool_cannot_probe():
    with pytest.raises(ValueError, match="qm5610ctl cannot probe"):
        qmboard.devices(probe=True, board="qm5610")
