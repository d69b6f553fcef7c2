"""Exporters for the network-device tests: ser2net run in the foreground on
the shipped examples/ser2net/qm-board-tools.yaml, and a small scripted
exporter (raw or RFC 2217) for the cases ser2net cannot show.

    with Ser2net({"qm5810": emu.device}) as s2n:
        s2n.url("qm5810", "raw")        # "tcp://127.0.0.1:41234"
    with FakeExporter("refuse_rate") as fake:
        fake.url                         # "rfc2217://127.0.0.1:40001"
"""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path
from typing import Dict, Optional

SAMPLE = Path(__file__).resolve().parents[2] / "examples" / "ser2net" / "qm-board-tools.yaml"
BOARDS = ("qm5810", "qm5610")
PROTOCOLS = {"raw": "tcp", "rfc2217": "rfc2217"}


def missing_tools() -> Optional[str]:
    """Why the ser2net chain cannot run here, or None."""
    absent = [tool for tool in ("ser2net", "socat") if shutil.which(tool) is None]
    if absent:
        return f"{' and '.join(absent)} not installed (scripts/deps.sh installs them)"
    return None


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port: int) -> bool:
    """Whether something listens on the loopback TCP port, from /proc (no connection made)."""
    want = f":{port:04X}"
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[1].endswith(want) and fields[3] == "0A":
                        return True
        except OSError:
            pass
    return False


def configured(sample: str, devices: Dict[str, str], ports: Dict[str, int]) -> str:
    """The sample with its defines (the lines a bench changes) pointed at these
    devices and ports; every other line stays as shipped."""
    values = {f"{board}_device": path for board, path in devices.items()}
    values.update(ports)
    done = set()

    def put(match: "re.Match[str]") -> str:
        name = match.group(1)
        if name not in values:
            return match.group(0)
        done.add(name)
        return f"define: &{name} {values[name]}"

    text = re.sub(r"^define: &(\w+) .*$", put, sample, flags=re.M)
    if done != set(values):
        raise ValueError(f"the sample has no define for {sorted(set(values) - done)}")
    return text


class Ser2net:
    """ser2net in the foreground (-n) with its own configuration and pid file,
    serving the given boards' devices on free loopback ports. stop() and
    start() take the ports away and serve them again."""

    def __init__(self, devices: Dict[str, str], sample: Path = SAMPLE) -> None:
        self.folder = tempfile.mkdtemp(prefix="qs2n")
        self.config = os.path.join(self.folder, "ser2net.yaml")
        self.pidfile = os.path.join(self.folder, "ser2net.pid")
        self.log = os.path.join(self.folder, "ser2net.log")
        self.ports = {f"{board}_{protocol}": free_port() for board in devices for protocol in PROTOCOLS}
        with open(sample) as f:
            text = configured(f.read(), devices, self.ports)
        with open(self.config, "w") as f:
            f.write(text)
        self.proc: Optional[subprocess.Popen] = None
        self.start()

    def url(self, board: str, protocol: str = "raw") -> str:
        return f"{PROTOCOLS[protocol]}://127.0.0.1:{self.ports[f'{board}_{protocol}']}"

    def start(self, timeout: float = 10.0) -> None:
        log = open(self.log, "a")
        # Not ours to sanitize: a sanitizer runtime preloaded for our libraries stays out of it.
        env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
        self.proc = subprocess.Popen(["ser2net", "-n", "-c", self.config, "-P", self.pidfile],
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env)
        log.close()
        deadline = time.monotonic() + timeout
        while not all(listening(p) for p in self.ports.values()):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                with open(self.log) as f:
                    raise RuntimeError(f"ser2net did not serve {self.ports}: {f.read()[-500:]}")
            time.sleep(0.02)

    def stop(self) -> None:
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def close(self) -> None:
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self) -> "Ser2net":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
COM_PORT = 44


class FakeExporter:
    """A loopback exporter that misbehaves in one way, for as many clients as come:
      silent       accepts, reads, says nothing
      in_use       says ser2net's "Port already in use" and closes
      close_mid    reads a request, sends part of an answer's frame and closes
      garbage      answers a telnet client with nonsense in place of negotiation
      refuse_rate  an RFC 2217 port that sets 115200 baud whatever is asked
    """

    MODES = ("silent", "in_use", "close_mid", "garbage", "refuse_rate")

    def __init__(self, mode: str) -> None:
        if mode not in self.MODES:
            raise ValueError(f"mode is one of {self.MODES}, not {mode!r}")
        self.mode = mode
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.listener.settimeout(0.1)
        self.port = self.listener.getsockname()[1]
        scheme = "rfc2217" if mode in ("garbage", "refuse_rate") else "tcp"
        self.url = f"{scheme}://127.0.0.1:{self.port}"
        self.clients = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self) -> None:
        while not self._stop.is_set():
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.clients += 1
            threading.Thread(target=self._client, args=(conn,), daemon=True).start()

    def _client(self, conn: socket.socket) -> None:
        conn.settimeout(0.2)
        with conn:
            if self.mode == "in_use":
                conn.sendall(b"Port already in use\r\n")
                return
            if self.mode == "garbage":
                conn.sendall(bytes([IAC, 17, IAC, 99, 42, IAC, SB, 1, 2, 3]))
            elif self.mode == "refuse_rate":
                conn.sendall(bytes([IAC, DO, COM_PORT]))
            buffer = b""
            until = time.monotonic() + 10
            while not self._stop.is_set() and time.monotonic() < until:
                try:
                    data = conn.recv(256)
                except socket.timeout:
                    continue
                except OSError:
                    return
                if not data:
                    return
                buffer += data
                if self.mode == "close_mid":
                    conn.sendall(b"\x00\x05\x81")  # a frame's start, never its end
                    return
                if self.mode == "refuse_rate":
                    self._answer_settings(conn, buffer)
                    buffer = b""

    @staticmethod
    def _answer_settings(conn: socket.socket, data: bytes) -> None:
        """Answers each COM-PORT setting with the value asked, but the rate with 115200."""
        for m in re.finditer(rb"\xff\xfa\x2c(.)((?:[^\xff]|\xff\xff)*)\xff\xf0", data, re.S):
            command = m.group(1)[0]
            value = m.group(2)
            if command == 1:
                value = (115200).to_bytes(4, "big")
            conn.sendall(bytes([IAC, SB, COM_PORT, command + 100]) + value.replace(b"\xff", b"\xff\xff") +
                         bytes([IAC, SE]))

    def close(self) -> None:
        self._stop.set()
        self.listener.close()
        self._thread.join()

    def __enter__(self) -> "FakeExporter":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()
