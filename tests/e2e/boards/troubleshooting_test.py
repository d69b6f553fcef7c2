"""Each line that docs/troubleshooting.md quotes from our libraries is provoked
on the emulators (or on a path or pseudo-terminal that holds no board), and
found on the library's standard error as the document quotes it.

Each case runs in a child process of its own (this file with --provoke), so
that the library starts afresh and its standard error is the child's."""

import ctypes
import fcntl
import grp
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from qmtest.consoles import PrivateConsole, private_namespace_available

DOC = os.path.join(os.environ.get("QM_SOURCE_DIR", ""), "docs", "troubleshooting.md")
# The lines the libraries print, and a piece of one that a row quotes on its own.
QUOTE = re.compile(r"`((?:libQM5[86]10: |the device's group )[^`]+)`")
# Stand-ins in the quotes for what differs from one run to the next.
STAND_INS = [("/dev/ttyUSB0", r"\S+"), ("/dev/tty0", r"\S+"), ("PATH", r"\S+"), ("12.4", r"\d+\.\d"),
             ("GROUP", r"\S+"), ("...", ".*"), ("…", ".*")]


def quotes():
    with open(DOC) as f:
        return set(QUOTE.findall(f.read()))


def pattern(quote):
    text = re.escape(quote)
    for stand_in, rx in STAND_INS:
        text = text.replace(re.escape(stand_in), rx)
    return re.compile(text)


# What each case does, in the child: the libraries are loaded there.

def provoke(case, argument):
    from qmboard import Emulator
    from qmboard.library import load
    lib = load("qm5810")
    qm5610 = load("qm5610")

    def opened(emulator):
        lib.MC_API_INITPORT_5810(emulator.device.encode())

    if case == "missing":
        lib.MC_API_INITPORT_5810(b"/tmp/qm-troubleshooting-no-such-device")
    elif case == "no_path":
        lib.MC_API_INITPORT_5810(b"")
    elif case == "search":
        lib.search_USB_Device()
    elif case in ("open_path", "qm5610_open_path"):
        (lib.MC_API_INITPORT_5810 if case == "open_path" else qm5610.MC_API_INITPORT)(argument.encode())
    elif case == "silent":
        with Emulator("qm5810", instant=True) as emulator:
            emulator.control("silent on")
            opened(emulator)
            lib.MC_FIRMWARE_VERSION(ctypes.create_string_buffer(50))
    elif case == "other_board":
        with Emulator("qm5610", instant=True) as emulator:
            opened(emulator)
            lib.MC_FIRMWARE_VERSION(ctypes.create_string_buffer(50))
    elif case == "qm5610_other_board":
        with Emulator("qm5810", instant=True) as emulator:
            qm5610.MC_API_INITPORT(emulator.device.encode())
    elif case == "qm5610_silent":
        with Emulator("qm5610", instant=True) as emulator:
            emulator.control("silent on")
            qm5610.MC_API_INITPORT(emulator.device.encode())
    elif case == "busy":
        with Emulator("qm5810", instant=True) as emulator:
            with open(emulator.device, "rb") as holder:
                fcntl.flock(holder, fcntl.LOCK_EX)
                opened(emulator)
    elif case in ("gone_and_back", "back_silent"):
        with Emulator("qm5810", instant=True) as emulator:
            opened(emulator)
            lib.MC_API_USB_MULTI_READ()
            emulator.hangup()
            lib.MC_API_USB_MULTI_READ()
            if case == "back_silent":
                emulator.control("silent on")
            emulator.back()
            lib.MC_API_USB_MULTI_READ()
            if case == "back_silent":
                emulator.control("silent off")
                time.sleep(1.1)  # a device that is back but silent is asked once a second
                lib.MC_API_USB_MULTI_READ()
            lib.MC_API_CLOSEPORT_5810()


    elif case == "swapped":
        folder = tempfile.mkdtemp(prefix="qm-swap-")
        link = os.path.join(folder, "board")
        try:
            with Emulator("qm5810", instant=True, extra_args=("--fw", "board-A")) as a, \
                    Emulator("qm5810", instant=True, extra_args=("--fw", "board-B")) as b:
                os.symlink(a.pty, link)
                lib.MC_API_INITPORT_5810(link.encode())
                lib.MC_FIRMWARE_VERSION(ctypes.create_string_buffer(50))
                a.hangup()
                lib.MC_API_USB_MULTI_READ()
                os.remove(link)
                os.symlink(b.pty, link)
                lib.MC_API_USB_MULTI_READ()
                lib.MC_API_CLOSEPORT_5810()
        finally:
            shutil.rmtree(folder)


def run_case(case, argument="", wrapper=()):
    """The child's standard error."""
    done = subprocess.run([*wrapper, sys.executable, os.path.abspath(__file__), "--provoke", case, argument],
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"{case}: the child ended with {done.returncode}: {done.stderr}")
    return done.stderr


class TroubleshootingTest(unittest.TestCase):
    def emulator(self, board):
        from qmboard import Emulator
        emulator = Emulator(board, instant=True)
        self.addCleanup(emulator.remove)
        return emulator

    def search_with_no_adapter(self):
        if private_namespace_available():
            # An empty /dev in a mount namespace of the child's own: no adapter anywhere.
            return run_case("search", wrapper=["unshare", "-m", "sh", "-c", 'mount -t tmpfs none /dev && exec "$@"',
                                               "sh"])
        import glob
        if glob.glob("/dev/serial/by-id/*") or glob.glob("/dev/ttyUSB*") or glob.glob("/dev/ttyACM*"):
            self.skipTest("this machine has a USB serial adapter, and no private mount namespace to hide it")
        return run_case("search")

    def console(self):
        if not private_namespace_available():
            self.skipTest("no private mount namespace here (needs root)")
        console = PrivateConsole()
        self.addCleanup(console.close)
        return run_case("qm5610_open_path", console.path, wrapper=console.wrapper)

    def denied(self, mode):
        """The emulator's device with this mode, opened by a user who is not in its group."""
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root, to open the device as another user")
        emulator = self.emulator("qm5810")
        group = "dialout"
        try:
            gid = grp.getgrnam(group).gr_gid
        except KeyError:
            self.skipTest("no dialout group here")
        st = os.stat(emulator.pty)
        self.addCleanup(os.chown, emulator.pty, st.st_uid, st.st_gid)
        self.addCleanup(os.chmod, emulator.pty, st.st_mode & 0o7777)
        os.chown(emulator.pty, 0, gid)
        os.chmod(emulator.pty, mode)
        # The build tree must be readable to that user; it is to everyone here.
        wrapper = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                   "--bounding-set=-all"]
        return run_case("open_path", emulator.pty, wrapper=wrapper)

    def provoked(self):
        """Each quote, and how to make the library say it: a function giving the child's stderr."""
        return {
            "libQM5810: cannot open PATH: no such device": lambda: run_case("missing"),
            "libQM5810: no USB serial adapter found in /dev/serial/by-id, /dev/ttyUSB*, /dev/ttyACM*; ...":
                self.search_with_no_adapter,
            "libQM5810: no device path given": lambda: run_case("no_path"),
            "libQM5810: no answer from the board on PATH (is it powered and connected?)": lambda: run_case("silent"),
            "libQM5810: a QM5610 answers on PATH, not a QM5810; not using it": lambda: run_case("other_board"),
            "libQM5610: /dev/tty0 is a console, not a serial line; not using it": self.console,
            "libQM5810: /dev/ttyUSB0 is busy: another program has it open": lambda: run_case("busy"),
            "libQM5810: cannot open /dev/ttyUSB0: permission denied; to get access, join the device's group: "
            "sudo usermod -aG dialout $USER, then log in again": lambda: self.denied(0o660),
            "the device's group (GROUP) cannot give access: print a udev rule for this bench's adapters with "
            "qm5810ctl devices --udev-rule (or qm5610ctl), install it into /etc/udev/rules.d, then sudo usermod "
            "-aG dialout $USER and log in again": lambda: self.denied(0o600),
            "libQM5810: /dev/ttyUSB0 is gone (unplugged?); calls fail until it is back":
                lambda: run_case("gone_and_back"),
            "libQM5810: /dev/ttyUSB0 is back after 12.4 s; carrying on": lambda: run_case("gone_and_back"),
            'libQM5810: /dev/ttyUSB0 is back, but it is another board (firmware "…", was "…"); not using it':
                lambda: run_case("swapped"),
            "libQM5810: /dev/ttyUSB0 is back but not answering": lambda: run_case("back_silent"),
        }

    def test_every_quoted_line_is_provoked(self):
        self.assertEqual(quotes(), set(self.provoked()), "each quote in the document has its case here")

    def test_each_quoted_line_is_what_the_library_says(self):
        for quote, stderr in self.provoked().items():
            with self.subTest(quote=quote):
                said = stderr()
                found = any(pattern(quote).search(line) for line in said.splitlines())
                self.assertTrue(found, f"not said as quoted: {quote!r}\nsaid: {said}")

    def test_a_board_of_the_other_kind_on_the_qm5610_utility_port(self):
        # The row of qm5610_utility quotes these lines without the prefix.
        for case, line in (("qm5610_other_board", "libQM5610: a QM5810 answers on {}, not a QM5610; not using it"),
                           ("qm5610_silent", "libQM5610: no answer from the board on {} (is it powered and "
                                             "connected?)")):
            with self.subTest(case=case):
                said = run_case(case)
                self.assertRegex(said, re.escape(line).replace(re.escape("{}"), r"\S+"))


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "--provoke":
        provoke(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "")
        sys.exit(0)
    unittest.main()
