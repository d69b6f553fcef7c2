"""One of our board emulators (qm5810-emulator, qm5610-emulator) as a process:
started on a pseudo-terminal reached through a short private link, steered
with control lines (see docs/emulators.md), its request log read.

    with Emulator("qm5810", instant=True) as emu:
        env = {"QM5810_DEVICE": emu.device}
        emu.send("gpio 3 1")
        emu.levels()["gpio"]        # "00010000"
        emu.count("MC_API_USB_SINGLE_WRITE", "4", "1")
"""

import os
import queue
import shutil
import stat
import subprocess
import tempfile
import threading
import time

from typing import Dict, List, NamedTuple, Optional, Sequence, TypeVar

from .library import tool_program

BOARDS = ("qm5810", "qm5610")
# How long the emulator may take to print a line it owes (its path, a state line).
REPLY_TIMEOUT = 10.0
# A folder whose owner file is missing is taken for one still being made for this long.
MAKING_GRACE = 60.0
_E = TypeVar("_E", bound="Emulator")


class Request(NamedTuple):
    """One request the board received: seconds since the emulator started, the
    C operation that sent it, and its arguments as the log gives them."""

    time: float
    operation: str
    args: List[str]


class EmulatorError(RuntimeError):
    """The emulator did not start, ended, or did not say what it owes."""


def parent_folder() -> str:
    """The folder that holds this user's emulator folders, made if missing:
    under /tmp whatever TMPDIR says, so that a device link stays short. One
    that is not this user's own private directory is refused."""
    path = f"/tmp/qm-{os.getuid()}"
    try:
        os.mkdir(path, 0o700)
    except FileExistsError:
        pass
    st = os.lstat(path)
    if not stat.S_ISDIR(st.st_mode) or st.st_uid != os.getuid() or st.st_mode & 0o077:
        raise EmulatorError(f"{path} is not a private directory of this user: remove it, and the emulators make it anew")
    return path


def _process_start(pid: int) -> Optional[str]:
    """The start time of a live process (/proc/PID/stat's 22nd field), which a
    pid that was reused does not share; None once the process is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[19]
    except (OSError, IndexError):
        return None


def _abandoned(folder: str) -> bool:
    """Whether every process the folder's owner file names (the one that made
    it, its emulator) is gone."""
    try:
        with open(os.path.join(folder, "owner")) as f:
            owners = [line.split() for line in f if line.strip()]
    except FileNotFoundError:
        try:
            return time.time() - os.lstat(folder).st_mtime > MAKING_GRACE
        except FileNotFoundError:
            return False
    except OSError:
        return True
    try:
        return all(_process_start(int(pid)) != start for pid, start in owners)
    except ValueError:
        return True


def remove_abandoned(parent: str) -> List[str]:
    """Removes each emulator folder under `parent` whose emulator process is
    gone (a run that was killed leaves them); gives the folders removed."""
    removed = []
    for name in os.listdir(parent):
        folder = os.path.join(parent, name)
        if os.path.isdir(folder) and not os.path.islink(folder) and _abandoned(folder):
            shutil.rmtree(folder, ignore_errors=True)
            removed.append(folder)
    return removed


def emulator_program(board: str, bin_dir: Optional[str] = None) -> str:
    """The emulator program: in bin_dir if given, else beside this package's
    tools, else on PATH."""
    name = f"{board}-emulator"
    if bin_dir:
        return os.path.join(bin_dir, name)
    found = tool_program(name)
    if not found:
        raise EmulatorError(f"{name} is neither beside this package nor on PATH")
    return found


class Emulator:
    """One emulated board. `device` is a symbolic link to its pseudo-terminal that
    fits qm5810_testap's 29 characters and stays the same over hangup/back and
    restart(); `pty` is the pseudo-terminal itself."""

    def __init__(self, board: str, instant: bool = False, state_file: Optional[str] = None,
                 extra_args: Sequence[str] = (), bin_dir: Optional[str] = None,
                 listen: Optional[str] = None) -> None:
        if board not in BOARDS:
            raise ValueError(f"board is one of {BOARDS}, not {board!r}")
        self.board = board
        self.proc: Optional[subprocess.Popen] = None
        parent = parent_folder()
        remove_abandoned(parent)
        self.folder = tempfile.mkdtemp(prefix="", dir=parent)
        self._own()
        self.device = os.path.join(self.folder, "dev")
        self.log_path = os.path.join(self.folder, "requests.log")
        # listen: "[ADDRESS:]PORT" ("0": a free loopback port) serves the board on
        # a raw TCP port, and `device` is then its tcp:// name, the same over
        # hangup()/back() and restart() (the port is kept).
        self.listen = listen
        where = ["--listen", listen] if listen else ["--link", self.device]
        # --exit-on-eof: should this process die, its emulator does not outlive it.
        argv = [emulator_program(board, bin_dir), "--log", self.log_path, *where, "--exit-on-eof"]
        if instant:
            argv.append("--instant")
        if board == "qm5810":
            # A test's board never touches the user's stored defaults.
            argv += ["--state", state_file] if state_file else ["--no-state"]
        elif state_file:
            raise ValueError("only the QM5810 board stores defaults")
        self.argv = argv + list(extra_args)
        try:
            self._start()
        except Exception:
            shutil.rmtree(self.folder, ignore_errors=True)
            raise

    def _start(self):
        # Its standard error goes where ours goes: a test's output shows what it said.
        self.proc = subprocess.Popen(self.argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self._lines = queue.Queue()
        threading.Thread(target=self._read, args=(self.proc.stdout, self._lines), daemon=True).start()
        try:
            self._own()
            self.pty = self._path_line()
        except Exception:
            self.stop()
            raise

    def _own(self) -> None:
        """Names this process and the emulator's as the folder's owners, so
        that a start elsewhere removes the folder only once both are gone."""
        owners = [os.getpid()] + ([self.proc.pid] if self.proc is not None else [])
        lines = [f"{pid} {start}\n" for pid in owners if (start := _process_start(pid)) is not None]
        owner = os.path.join(self.folder, "owner")
        with open(owner + ".new", "w") as f:
            f.writelines(lines)
        os.replace(owner + ".new", owner)

    @staticmethod
    def _read(stream, lines):
        for line in stream:
            lines.put(line.rstrip("\n"))
        lines.put(None)

    def _line(self, timeout=REPLY_TIMEOUT):
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            raise EmulatorError(f"{self.board}-emulator said nothing for {timeout} s") from None
        if line is None:
            self.proc.wait()
            raise EmulatorError(f"{self.board}-emulator ended with {self.proc.returncode}")
        return line

    def _path_line(self):
        line = self._line()
        if self.listen and line.startswith("tcp://"):
            # A restart serves the port taken first again.
            self.argv[self.argv.index("--listen") + 1] = line[len("tcp://"):]
            self.device = line
            return line
        if not line.startswith("/dev/"):
            raise EmulatorError(f"{self.board}-emulator printed {line!r} for its path")
        return line

    def send(self, line: str) -> None:
        """Sends one control line (see docs/emulators.md)."""
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def state(self) -> str:
        """The emulator's reply to `state`, e.g. "state usb=00100000 sensor=128".
        Control lines are taken in order, so this also tells that every line sent
        before has been taken."""
        self.send("state")
        while True:
            line = self._line()
            if line.startswith("state "):
                return line

    def levels(self) -> Dict[str, str]:
        """The reply to `state` as {"usb": "00100000", "sensor": "128", ...}."""
        return dict(word.split("=", 1) for word in self.state().split()[1:])

    def control(self, line: str) -> None:
        """Sends a control line and waits until the emulator has taken it."""
        self.send(line)
        self.state()

    def hangup(self) -> None:
        """Closes the pseudo-terminal, as an unplugged adapter; the link goes."""
        self.control("hangup")

    def back(self) -> None:
        """After hangup(): a new pseudo-terminal, the link pointing at it."""
        self.send("back")
        self.pty = self._path_line()
        if not self.listen and os.path.realpath(self.device) != self.pty:
            raise EmulatorError(f"the link {self.device} does not point at the new {self.pty}")

    def requests(self) -> List[Request]:
        """Each request the board received, in order: Request(time, operation, args)."""
        try:
            with open(self.log_path) as f:
                words = [line.split() for line in f]
        except FileNotFoundError:
            return []
        return [Request(float(w[0]), w[1], w[2:]) for w in words if len(w) >= 2]

    @property
    def path(self) -> str:
        """The device path to open: the link, which outlives hangup() and back()."""
        return self.device

    def operations(self) -> List[str]:
        return [r.operation for r in self.requests()]

    def count(self, operation: str, *args: str) -> int:
        """Requests of this operation (with exactly these arguments, if given)."""
        return sum(1 for r in self.requests() if r.operation == operation and (not args or r.args == list(args)))

    def quiet(self, still: float = 0.8, timeout: float = 10.0) -> None:
        """Waits until no request has come for `still` seconds: every timer that
        was stopping has had its last tick."""
        end = time.monotonic() + timeout
        seen, since = len(self.requests()), time.monotonic()
        while time.monotonic() - since < still:
            if time.monotonic() > end:
                raise EmulatorError("the board's line never fell quiet")
            time.sleep(0.05)
            now = len(self.requests())
            if now != seen:
                seen, since = now, time.monotonic()

    def running(self) -> bool:
        return self.proc is not None and self.proc.poll() is None

    def stop(self) -> int:
        """Ends the emulator (quit, else a kill after 5 s); gives its exit status."""
        if self.proc.poll() is None:
            try:
                self.send("quit")
                self.proc.wait(5)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        if self.proc.stdin:
            try:
                self.proc.stdin.close()
            except BrokenPipeError:
                pass
        return self.proc.returncode

    def restart(self) -> int:
        """Powers the board down and up again: the same device path, log and state
        file. Gives the exit status of the run that ended."""
        code = self.stop()
        self._start()
        return code

    def remove(self) -> None:
        """Stops the emulator and removes its folder, log included (what leaving
        a `with` block does)."""
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self: _E) -> _E:
        return self

    def __exit__(self, *exc: object) -> bool:
        self.remove()
        return False
