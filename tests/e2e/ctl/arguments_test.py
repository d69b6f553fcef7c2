"""Bad arguments get one line of reason and exit code 2 before anything is
switched; --help, --version and the getopt_long forms."""

import os
import re
import subprocess
import unittest

from ctl_runner import run
from qmboard import Emulator

# (arguments after --device, what the reason says)
QM5810_CASES = [
    ([], "no command given"),
    (["bogus"], "unknown command 'bogus'"),
    (["--frobnicate", "info"], "unknown option '--frobnicate'"),
    (["-x", "info"], "unknown option '-x'"),
    (["set"], "set needs NAME=LEVEL"),
    (["set", "usb9=hi"], "unknown output 'usb9'"),
    (["set", "usb0=hi"], "unknown output 'usb0'"),
    (["set", "USB9=hi"], "unknown output 'USB9'"),
    (["set", "usb1=maybe"], "'maybe' is not a level"),
    (["set", "usb1="], "'' is not a level"),
    (["set", "usb1"], "is not NAME=LEVEL"),
    (["set", "=hi"], "names no output"),
    (["set", "usb1=hi", "usb1=lo"], "usb1 is named twice"),
    (["set", "usb=hi", "usb3=lo"], "usb3 is named twice"),
    (["set", "usb2=hi", "gpio8=hi"], "unknown output 'gpio8'"),
    (["get", "vcc12", "vcc12-1"], "vcc12-1 is named twice"),
    (["blink", "usb1", "--cycles", "1"], "needs --period"),
    (["blink", "usb1", "--period", "300"], "needs --cycles N or --duration S"),
    (["blink", "--period", "300", "--cycles", "1"], "blink needs the outputs"),
    (["blink", "usb1", "--period", "300", "--cycles", "1", "--duration", "2"], "not both"),
    (["blink", "usb1", "--period", "0", "--cycles", "1"], "too small"),
    (["blink", "usb1", "--period", "-300", "--cycles", "1"], "is not a whole number"),
    (["blink", "usb1", "--period", "300ms", "--cycles", "1"], "is not a whole number"),
    (["blink", "usb1", "--period", "0x100", "--cycles", "1"], "is not a whole number"),
    (["blink", "usb1", "--period", "3e2", "--cycles", "1"], "is not a whole number"),
    (["blink", "usb1", "--period", "", "--cycles", "1"], "a number is needed"),
    (["blink", "usb1", "--period", "99999999999999999999999", "--cycles", "1"], "too large"),
    (["blink", "usb1", "--period", "300", "--cycles", "0"], "too small"),
    (["blink", "usb1", "--period", "86400000", "--cycles", "1000000000"], "a run of at most 366 days"),
    (["blink", "usb1", "--period", "300", "--cycles", "-2"], "is not a whole number"),
    (["blink", "usb1", "--period", "300", "--duration", "0"], "too small"),
    (["blink", "usb1", "--period", "300", "--duration", "-1"], "is not a number of seconds"),
    (["blink", "usb1", "--period", "300", "--duration", "inf"], "is not a number of seconds"),
    (["blink", "usb1", "--period", "300", "--duration", "1.2.3"], "is not a number of seconds"),
    (["blink", "usb1", "--period", "300", "--cycles", "1", "--leave", "up"], "is not hi, lo or as-was"),
    (["blink", "usb1", "--period", "300", "--period", "400", "--cycles", "1"], "given twice"),
    # The floor: one switch and one read, or all twelve outputs and three reads.
    (["blink", "usb1", "--period", "57", "--cycles", "1"], "at least 58 ms"),
    (["blink", "all", "--period", "271", "--cycles", "1"], "12 switches (16.7 ms each) and 3 status reads"),
    (["blink", "all", "gpio", "--period", "300", "--cycles", "1"], "at least 421 ms"),
    (["watch", "--interval", "40"], "at least 88 ms"),
    (["watch", "--count", "0"], "too small"),
    (["get", "--period", "300"], "'--period' is not one of get's"),
    (["info", "usb1"], "info takes no names"),
    (["get", "--udev-rule"], "'--udev-rule' is not one of get's"),
    (["default", "usb1=hi"], "usb1 has no stored default"),
    (["default", "vcc12=hi"], "unknown output 'vcc12'"),
    (["default", "vcc12-4=hi"], "unknown output 'vcc12-4'"),
    (["set", "--period"], "'--period' needs a value"),
]

QM5610_CASES = [
    (["set", "usb9=on"], "unknown output 'usb9'"),
    (["set", "vcc12-1=on"], "unknown output 'vcc12-1'"),
    (["set", "usb1=on", "all=off"], "usb1 is named twice"),
    (["blink", "usb1", "--period", "300", "--cycles", "1", "--leave", "as-was"], "cannot read its levels back"),
    (["blink", "usb", "--period", "36", "--cycles", "1"], "at least 37 ms"),
    (["sensor", "--interval", "100"], "go with sensor --watch"),
    (["sensor", "--watch", "--count", "-1"], "is not a whole number"),
    (["sensor", "--watch", "--interval", "abc"], "is not a whole number"),
    (["watch"], "unknown command 'watch'"),
    (["devices", "--probe"], "unknown option '--probe'"),
]


def project_version():
    with open(os.path.join(os.environ["QM_SOURCE_DIR"], "cmake", "qm_version.cmake")) as f:
        return re.search(r"set\(QM_PACKAGE_VERSION ([0-9.]+)\)", f.read()).group(1)


class HostileArgumentsTest(unittest.TestCase):
    def check_refused(self, program, board, cases, writes):
        with Emulator(board, instant=True) as emu:
            for args, reason in cases:
                with self.subTest(program=program, args=args):
                    done = run(program, "--device", emu.device, *args)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertEqual(done.stdout, "")
                    said = done.stderr.splitlines()
                    self.assertEqual(len(said), 2, done.stderr)
                    self.assertTrue(said[0].startswith(program + ": "), said[0])
                    self.assertIn(reason, said[0])
                    self.assertEqual(said[1], f"Try '{program} --help' for more information.")
            switched = [r for r in emu.requests() if any(w in r.operation for w in writes)]
            self.assertEqual(switched, [], "nothing is switched on bad arguments")

    def test_qm5810ctl_refuses_before_switching(self):
        self.check_refused("qm5810ctl", "qm5810", QM5810_CASES, ("WRITE", "SET_DEFAULT"))

    def test_qm5610ctl_refuses_before_switching(self):
        self.check_refused("qm5610ctl", "qm5610", QM5610_CASES, ("USB_CH",))

    def test_a_udev_rule_is_a_file_of_its_own(self):
        cases = [("qm5810ctl", ["devices", "--udev-rule", "--probe"]), ("qm5810ctl", ["devices", "--udev-rule", "--json"]),
                 ("qm5610ctl", ["--json", "devices", "--udev-rule"])]
        for program, args in cases:
            with self.subTest(program=program, args=args):
                done = run(program, *args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn("--udev-rule prints a rule file: not with --probe or --json", done.stderr)
                self.assertNotIn("ACTION", done.stdout)

    def test_log_file_that_cannot_be_opened(self):
        done = run("qm5810ctl", "--log", "/nonexistent/dir/log", "info")
        self.assertEqual(done.returncode, 2)
        self.assertIn("--log: cannot open /nonexistent/dir/log", done.stderr)


class ConventionsTest(unittest.TestCase):
    def test_help_and_version(self):
        for program in ("qm5810ctl", "qm5610ctl"):
            with self.subTest(program=program):
                for flag in ("--help", "-h"):
                    done = run(program, flag)
                    self.assertEqual(done.returncode, 0)
                    self.assertTrue(done.stdout.startswith(f"Usage: {program} "), done.stdout)
                    self.assertIn("Exit status", done.stdout)
                for flag in ("--version", "-V"):
                    done = run(program, flag)
                    self.assertEqual(done.returncode, 0)
                    first, second = done.stdout.splitlines()
                    self.assertEqual(first, f"{program} (qm-board-tools) {project_version()}")
                    library = second.removeprefix("board library: ")
                    self.assertTrue(os.path.isabs(library) and os.path.isfile(library), second)
                    self.assertEqual(os.path.basename(library), f"lib{program[:6].upper()}.so")

    def test_each_command_has_its_own_help(self):
        commands = {"qm5810ctl": ["info", "get", "set", "blink", "watch", "wait", "default", "devices", "batch", "help"],
                    "qm5610ctl": ["info", "set", "blink", "sensor", "wait", "devices", "batch", "help"]}
        # (program, command, an option it takes, one it does not)
        options = [("qm5810ctl", "wait", "--timeout=S", "--probe"), ("qm5810ctl", "devices", "--probe", "--timeout"),
                   ("qm5810ctl", "blink", "--log-level=LEVEL", "--count"), ("qm5610ctl", "sensor", "--watch", "--leave"),
                   ("qm5610ctl", "batch", "--keep-going", "--period")]
        for program, names in commands.items():
            whole = run(program, "help")
            self.assertEqual((whole.returncode, whole.stdout), (0, run(program, "--help").stdout))
            for name in names:
                with self.subTest(program=program, command=name):
                    asked = run(program, "help", name)
                    self.assertEqual(asked.returncode, 0, asked.stderr)
                    self.assertTrue(asked.stdout.startswith(f"Usage: {program} [OPTION...] {name}"), asked.stdout)
                    self.assertEqual(run(program, name, "--help").stdout, asked.stdout)
                    self.assertLess(len(asked.stdout), len(whole.stdout))
        for program, name, taken, other in options:
            text = run(program, name, "--help").stdout
            self.assertIn(taken, text)
            self.assertNotIn(other, text)
        for words in (["help", "nope"], ["nope", "--help"], ["help", "wait", "get"]):
            with self.subTest(words=words):
                done = run("qm5810ctl", *words)
                self.assertEqual((done.returncode, done.stdout), (2, ""))
                self.assertTrue(done.stderr.startswith("qm5810ctl: "), done.stderr)

    def test_option_forms(self):
        with Emulator("qm5810", instant=True) as emu:
            for args in (["--device", emu.device, "get", "usb1"], [f"--device={emu.device}", "get", "usb1"],
                         ["-d", emu.device, "get", "usb1"], ["get", "usb1", "--device", emu.device],
                         ["get", "--dev", emu.device, "usb1"]):
                with self.subTest(args=args):
                    done = run("qm5810ctl", *args)
                    self.assertEqual((done.returncode, done.stdout.split()), (0, ["usb1", "lo"]), done.stderr)

    def test_bash_completion_offers_commands_names_and_levels(self):
        cases = [
            ("qm5810ctl", ["qm5810ctl", ""], "info get set blink watch wait default devices batch help"),
            ("qm5810ctl", ["qm5810ctl", "help", "w"], "watch wait"),
            ("qm5810ctl", ["qm5810ctl", "blink", "--log-level", "s"], "summary"),
            ("qm5810ctl", ["qm5810ctl", "wait", "gpio3=l"], "gpio3=lo"),
            ("qm5810ctl", ["qm5810ctl", "wait", "gpio3=hi", "--ti"], "--timeout"),
            ("qm5810ctl", ["qm5810ctl", "wait", "gpio3=hi", "--t"], "--test-id --timeout"),
            ("qm5610ctl", ["qm5610ctl", ""], "info set blink sensor wait devices batch help"),
            ("qm5610ctl", ["qm5610ctl", "--j"], "--json"),
            ("qm5610ctl", ["qm5610ctl", "wait", "s"], "sensor"),
            ("qm5610ctl", ["qm5610ctl", "batch", "--k"], "--keep-going"),
            ("qm5810ctl", ["qm5810ctl", "set", "vcc2"], "vcc24-1= vcc24-2= vcc24="),
            ("qm5810ctl", ["qm5810ctl", "set", "usb3=h"], "usb3=hi"),
            ("qm5810ctl", ["qm5810ctl", "--json", "blink", "all", "--leave", ""], "hi lo as-was"),
            ("qm5810ctl", ["qm5810ctl", "watch", "--c"], "--count"),
            ("qm5610ctl", ["qm5610ctl", "sensor", "--w"], "--watch"),
            ("qm5610ctl", ["qm5610ctl", "blink", "usb"], "usb1 usb2 usb3 usb4 usb5 usb6 usb7 usb8 usb"),
        ]
        for program, words, offered in cases:
            with self.subTest(words=words):
                script = os.path.join(os.environ["QM_SOURCE_DIR"], "packaging", "completion", program)
                words_text = " ".join(f"'{w}'" for w in words)
                shell = (f"source '{script}'; COMP_WORDBREAKS=' '; COMP_WORDS=({words_text}); "
                         f"COMP_CWORD={len(words) - 1}; _{program}; echo \"${{COMPREPLY[*]}}\"")
                done = subprocess.run(["bash", "-c", shell], capture_output=True, text=True)
                self.assertEqual(done.stdout.strip(), offered, done.stderr)

    def test_no_device_names_where_one_is_looked_for(self):
        done = run("qm5610ctl", "info")
        self.assertEqual(done.returncode, 3)
        self.assertIn("--device", done.stderr)
        self.assertIn("QM5610_DEVICE", done.stderr)
        done = run("qm5810ctl", "--device", "/nonexistent/tty", "info")
        self.assertEqual(done.returncode, 3)
        self.assertIn("qm5810ctl: cannot open /nonexistent/tty", done.stderr)


if __name__ == "__main__":
    unittest.main()
