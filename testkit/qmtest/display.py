"""A private X server and D-Bus session for a Python caller, the way
testkit/isolated.sh gives them to a command: Xvfb picks a free display itself
(-displayfd), so parallel runs never race for a number.

    with PrivateDisplay():       # DISPLAY and DBUS_SESSION_BUS_ADDRESS set within
        app = App.start(...)

Enter it before the accessibility bus is first used in this process."""

import os
import select
import subprocess

START_TIMEOUT = 20.0


class DisplayError(RuntimeError):
    pass


class PrivateDisplay:
    def __init__(self, screen="1280x1024x24"):
        self.screen = screen
        self.xvfb = self.dbus = None
        self.env = {}
        self._saved = {}

    def start(self):
        """Starts both; gives the environment that reaches them."""
        read_end, write_end = os.pipe()
        try:
            self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen,
                                          "-nolisten", "tcp"], pass_fds=(write_end,),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            number = b""
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], START_TIMEOUT)
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    self.stop()
                    raise DisplayError("Xvfb did not start")
                number += chunk
        finally:
            os.close(read_end)
        self.dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.dbus.stdout.readline().strip()
        if not address:
            self.stop()
            raise DisplayError("the D-Bus session did not start")
        self.env = {"DISPLAY": ":" + number.decode().strip(), "DBUS_SESSION_BUS_ADDRESS": address}
        return self.env

    def stop(self):
        for proc in (self.dbus, self.xvfb):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self.xvfb = self.dbus = None

    def __enter__(self):
        env = self.start()
        self._saved = {key: os.environ.get(key) for key in (*env, "SESSION_MANAGER")}
        os.environ.update(env)
        os.environ.pop("SESSION_MANAGER", None)
        return self

    def __exit__(self, *exc):
        for key, value in self._saved.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        self.stop()
        return False
