"""A slow line in a test: a pseudo-terminal pair whose far end forwards each
byte to and from a board's device after a delay, as a relay or a network
between a board and us would. The tools open `device`."""

import os
import select
import threading
import time
import tty
from collections import deque


class DelayRelay:
    def __init__(self, board_device: str, delay_ms: float):
        self.delay = delay_ms / 1000.0
        self._master, slave = os.openpty()
        tty.setraw(slave)
        self.device = os.ttyname(slave)
        # Kept open so that a client's close is no hang-up of the relay's end.
        self._slave = slave
        self._board = os.open(board_device, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self._board)
        self._stop = os.pipe()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        # Bytes waiting to go, each side: (when, bytes).
        queues = {self._master: deque(), self._board: deque()}
        other = {self._master: self._board, self._board: self._master}
        while True:
            now = time.monotonic()
            due = [q[0][0] for q in queues.values() if q]
            timeout = max(0.0, min(due) - now) if due else None
            ready, _, _ = select.select([self._master, self._board, self._stop[0]], [], [], timeout)
            if self._stop[0] in ready:
                return
            now = time.monotonic()
            for fd in ready:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    data = b""
                if data:
                    queues[other[fd]].append((now + self.delay, data))
            for fd, q in queues.items():
                while q and q[0][0] <= now:
                    try:
                        os.write(fd, q.popleft()[1])
                    except OSError:
                        pass

    def close(self):
        os.write(self._stop[1], b"x")
        self._thread.join(5)
        for fd in (self._master, self._slave, self._board, *self._stop):
            os.close(fd)
