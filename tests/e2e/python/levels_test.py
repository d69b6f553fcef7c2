"""Levels and names as people write them, from one table for both tools and
for qmboard: the level words in any case, names and groups in any case, and
the same refusal for a word that is not a level or a name that is not one."""

import os
import subprocess

import pytest

import qmboard
from qmtest.paths import built

# (board, one set's NAME=LEVEL words after another's, the emulator's levels after them)
SWITCHES = [
    ("qm5810", [[("USB1", "High"), ("vcc12-2", "ON"), ("Gpio3", "true"), ("VCC24-1", "1")]],
     {"usb": "01000000", "vcc12": "010", "vcc24": "10", "gpio": "00010000"}),
    ("qm5810", [[("ALL", "HI")], [("Usb", "LOW"), ("vcc12-1", "Off"), ("vcc24", "FALSE"), ("gpio0", "hi")]],
     {"usb": "00000000", "vcc12": "011", "vcc24": "00", "gpio": "10000000"}),
    ("qm5810", [[("usb", "hi"), ("VCC12", "on")], [("USB7", "0"), ("usb2", "lo")]],
     {"usb": "01011110", "vcc12": "111"}),
    ("qm5610", [[("USB1", "True"), ("usb8", "HIGH"), ("Usb3", "on")]], {"usb": "10100001"}),
    ("qm5610", [[("All", "1")], [("USB2", "false"), ("usb4", "Low"), ("usb5", "OFF"), ("usb6", "0")]],
     {"usb": "10100011"}),
]

# (board, name, level, what the refusal says)
REFUSALS = [
    ("qm5810", "usb1", "yes", "'yes' is not a level (hi, high, 1, on or true for high; lo, low, 0, off or false"),
    ("qm5810", "usb1", "2", "is not a level"),
    ("qm5810", "usb1", "h", "is not a level"),
    ("qm5810", "USB9", "hi", "unknown output 'USB9'"),
    ("qm5610", "usb1", "onn", "is not a level"),
    ("qm5610", "vcc12-1", "on", "unknown output 'vcc12-1'"),
]

BOARDS = {"qm5810": qmboard.Qm5810, "qm5610": qmboard.Qm5610}


def tool(board, device, *args):
    env = {k: v for k, v in os.environ.items() if k not in ("QM5810_DEVICE", "QM5610_DEVICE")}
    return subprocess.run([built(f"{board}ctl"), "--device", device, *args], env=env, capture_output=True, text=True,
                          timeout=30)


def set_with_tool(board, device, sets):
    for pairs in sets:
        done = tool(board, device, "set", *(f"{name}={level}" for name, level in pairs))
        assert done.returncode == 0, done.stderr


def set_with_python(board, device, sets):
    with BOARDS[board](device) as opened:
        for pairs in sets:
            opened.set(dict(pairs))


@pytest.mark.parametrize("how", [set_with_tool, set_with_python], ids=["tool", "python"])
@pytest.mark.parametrize("board, sets, levels", SWITCHES)
def test_levels_and_names_in_any_case(how, board, sets, levels):
    with qmboard.Emulator(board, instant=True) as emulator:
        how(board, emulator.path, sets)
        seen = emulator.levels()
        assert {key: seen[key] for key in levels} == levels


@pytest.mark.parametrize("board, name, level, says", REFUSALS)
def test_the_same_refusal_from_the_tool_and_from_python(board, name, level, says):
    with qmboard.Emulator(board, instant=True) as emulator:
        done = tool(board, emulator.path, "set", f"{name}={level}")
        assert done.returncode == 2 and says in done.stderr, done.stderr
        with BOARDS[board](emulator.path) as opened, pytest.raises((ValueError, KeyError)) as raised:
            opened.set({name: level})
        assert says in str(raised.value)
        switches = [op for op in emulator.operations() if op.startswith(("MC_API_USB_SINGLE", "USB_CH"))]
        assert switches == [], "nothing is switched"


@pytest.mark.parametrize("board", BOARDS)
def test_the_usage_text_and_the_man_page_list_the_level_words(board):
    done = subprocess.run([built(f"{board}ctl"), "--help"], capture_output=True, text=True, timeout=30)
    assert f"Levels: {qmboard.board.LEVEL_WORDS_TEXT};" in " ".join(done.stdout.split())
    with open(os.path.join(os.environ["QM_SOURCE_DIR"], "packaging", "man", f"{board}ctl.1")) as f:
        page = f.read()
    levels = page[page.index("Levels are"):]
    for word in qmboard.board.LEVEL_WORDS:
        assert f".B {word}\n" in levels or f".BR {word} ," in levels, word
