"""The headless environment of testkit/isolated.sh (a private X server and D-Bus
session, and the GTK settings that go with them) for a Python caller. It runs
isolated.sh itself, with a small process inside that reports the environment it
was given and holds the display until stop().

    with PrivateDisplay():       # the environment set within
        app = App.start(...)

Enter it before the accessibility bus is first used in this process."""

import json
import os
import selectors
import signal
import subprocess
import sys
import tempfile

START_TIMEOUT = 20.0
ISOLATED = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "isolated.sh")
# What a shell and the holder change in any child's environment, not the display's.
_NOT_ISOLATED = {"_", "SHLVL", "PWD", "OLDPWD"}
_HOLDER = "import json, os, sys; print(json.dumps(dict(os.environ)), flush=True); sys.stdin.read()"


class DisplayError(RuntimeError):
    pass


class PrivateDisplay:
    def __init__(self):
        self.session = None
        self.env = {}
        self.removed = []
        self._saved = {}

    def start(self):
        """Starts it; gives the variables it sets (self.removed: those it unsets)."""
        with tempfile.TemporaryFile("w+") as errors:
            self.session = subprocess.Popen([ISOLATED, sys.executable, "-c", _HOLDER], stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, stderr=errors, text=True,
                                            start_new_session=True)
            line = self._first_line()
            if not line:
                self.stop()
                errors.seek(0)
                raise DisplayError(f"isolated.sh did not start: {errors.read().strip()}")
        inside = json.loads(line)
        self.env = {k: v for k, v in inside.items() if k not in _NOT_ISOLATED and os.environ.get(k) != v}
        self.removed = [k for k in os.environ if k not in inside and k not in _NOT_ISOLATED]
        return self.env

    def _first_line(self):
        with selectors.DefaultSelector() as sel:
            sel.register(self.session.stdout, selectors.EVENT_READ)
            if not sel.select(START_TIMEOUT + 5):
                return ""
        return self.session.stdout.readline()

    def stop(self):
        if self.session is None:
            return
        self.session.stdin.close()
        try:
            self.session.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(self.session.pid, signal.SIGTERM)
            self.session.wait()
        self.session.stdout.close()
        self.session = None

    def __enter__(self):
        env = self.start()
        self._saved = {key: os.environ.get(key) for key in (*env, *self.removed)}
        os.environ.update(env)
        for key in self.removed:
            os.environ.pop(key, None)
        return self

    def __exit__(self, *exc):
        for key, value in self._saved.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        self.stop()
        return False
