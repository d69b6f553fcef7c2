"""Which board library qmboard loads and what it says of one it cannot use: a
named file that is missing, no library or not the board's raises LibraryError
(a BoardError) naming the file and what is wrong; the path loaded is told; and
a package installed on its own that finds a planted library through an empty
LD_LIBRARY_PATH entry warns about it, once."""

import os
import shutil
import subprocess
import sys

import pytest

import qmboard
from qmboard import library


def ours(board="qm5810"):
    return os.path.realpath(os.path.join(library.private_folder(), library.library_name(board)))


@pytest.fixture
def not_a_library(tmp_path):
    path = tmp_path / "libQM5810.so"
    path.write_text("not an ELF file\n")
    return str(path)


@pytest.mark.parametrize("named, said", [
    (lambda tmp: str(tmp / "missing.so"), "missing.so: no such file"),
    (lambda tmp: "/etc/passwd", "/etc/passwd: not a library that can be loaded"),
    (lambda tmp: ours("qm5610"), "not a libQM5810.so: it lacks MC_API_INITPORT_5810"),
])
@pytest.mark.parametrize("how", ["environment", "argument"])
def test_a_named_file_that_cannot_be_used_raises_library_error(tmp_path, monkeypatch, named, said, how):
    path = named(tmp_path)
    if how == "environment":
        monkeypatch.setenv("QM5810_LIBRARY", path)
        kwargs = {}
    else:
        kwargs = {"library": path}
    with pytest.raises(qmboard.LibraryError) as raised:
        qmboard.Qm5810("/tmp/qm-none", **kwargs)
    assert isinstance(raised.value, qmboard.BoardError)
    assert said in str(raised.value)
    assert str(raised.value).startswith("QM5810_LIBRARY=" if how == "environment" else "library=")
    assert raised.value.device == os.path.abspath(path)


def test_the_path_loaded_is_told(qm5810_emulator, monkeypatch):
    monkeypatch.delenv("QM5810_LIBRARY", raising=False)
    with qmboard.Qm5810(qm5810_emulator.path) as board:
        assert board.library_path == ours()


def test_a_library_found_through_an_empty_ld_library_path_entry_is_warned_about_once(tmp_path):
    package = tmp_path / "site" / "qmboard"
    shutil.copytree(os.path.dirname(qmboard.__file__), package, ignore=shutil.ignore_patterns("_layout.py*",
                                                                                                 "__pycache__"))
    planted = tmp_path / "work" / "libQM5810.so"
    planted.parent.mkdir()
    shutil.copy(ours(), planted)
    code = ("import warnings, qmboard\n"
            "warnings.simplefilter('default')\n"
            "for _ in range(2):\n"
            "    try:\n"
            "        board = qmboard.Qm5810('/tmp/qm-none')\n"
            "    except qmboard.NoDevice:\n"
            "        pass\n")
    env = {k: v for k, v in os.environ.items() if k not in ("QM5810_LIBRARY", "PYTHONPATH")}
    for entries in (":/nonexistent", "/nonexistent:", "."):
        done = subprocess.run([sys.executable, "-c", code], cwd=planted.parent, capture_output=True, text=True,
                              env={**env, "PYTHONPATH": str(package.parent), "LD_LIBRARY_PATH": entries},
                              timeout=60)
        assert done.returncode == 0, done.stderr
        warned = [line for line in done.stderr.splitlines() if "RelativeLibraryWarning" in line]
        assert len(warned) == 1, done.stderr
        assert str(planted) in warned[0]
    quiet = subprocess.run([sys.executable, "-c", code], cwd=planted.parent, capture_output=True, text=True,
                           env={**env, "PYTHONPATH": str(package.parent), "LD_LIBRARY_PATH": str(planted.parent)},
                           timeout=60)
    assert quiet.returncode == 0 and "RelativeLibraryWarning" not in quiet.stderr, quiet.stderr
