"""The pytest plugin of qmboard (entry point pytest11: qmboard).

Fixtures:
  qm5810_emulator, qm5610_emulator  our emulator on a pseudo-terminal behind a
      private link, answering at once; the qmboard.Emulator itself: path,
      send("gpio 3 1"), state(), levels(), hangup(), back(), requests().
      Stopped at the end of the test, its folder removed.
  qm5810, qm5610  the board opened on that emulator, or on the real board that
      --qm5810-device PATH / --qm5610-device PATH names; closed at the end.
      With a real board, tests that use an emulator fixture are skipped.
"""

from typing import Iterator

import pytest

from .emulator import Emulator
from .qm5610 import Qm5610
from .qm5810 import Qm5810


def pytest_addoption(parser) -> None:
    group = parser.getgroup("qmboard", "QM5810 and QM5610 boards")
    group.addoption("--qm5810-device", metavar="PATH", default=None,
                    help="run the qm5810 fixture on the QM5810 board at PATH instead of an emulator")
    group.addoption("--qm5610-device", metavar="PATH", default=None,
                    help="run the qm5610 fixture on the QM5610 board at PATH instead of an emulator")


def _emulator(request, board: str) -> Iterator[Emulator]:
    real = request.config.getoption(f"--{board}-device")
    if real:
        pytest.skip(f"needs the {board} emulator; --{board}-device {real} names a real board")
    emulator = Emulator(board, instant=True)
    try:
        yield emulator
    finally:
        emulator.remove()


def _device(request, board: str) -> str:
    real = request.config.getoption(f"--{board}-device")
    return real or request.getfixturevalue(f"{board}_emulator").path


@pytest.fixture
def qm5810_emulator(request) -> Iterator[Emulator]:
    """A QM5810 emulator for this test."""
    yield from _emulator(request, "qm5810")


@pytest.fixture
def qm5610_emulator(request) -> Iterator[Emulator]:
    """A QM5610 emulator for this test."""
    yield from _emulator(request, "qm5610")


@pytest.fixture
def qm5810(request) -> Iterator[Qm5810]:
    """The QM5810 board, open: the emulator's, or --qm5810-device's."""
    with Qm5810(_device(request, "qm5810")) as board:
        yield board


@pytest.fixture
def qm5610(request) -> Iterator[Qm5610]:
    """The QM5610 board, open: the emulator's, or --qm5610-device's."""
    with Qm5610(_device(request, "qm5610")) as board:
        yield board
