"""--json of both tools against the JSON Schema files in schema/ (Debian's
python3-jsonschema): every command's object, and an error object for each
error kind, each provoked for real on the emulators over a pseudo-terminal."""

import fcntl
import json
import os
import pathlib
import signal
import unittest

from ctl_runner import reap, run, start, valid_record, valid_results, wait_until
from qmboard import Emulator
from qmboard.contract import ERROR_KINDS, TOOLS


def file_modes_in_force():
    """Runs a tool as this user, but with file modes in force for root too."""
    return () if os.geteuid() != 0 else ("setpriv", "--bounding-set=-dac_override,-dac_read_search")


def schema_file(name):
    return json.loads(pathlib.Path(os.environ["QM_SOURCE_DIR"], "schema", name).read_text())


class SchemaFilesTest(unittest.TestCase):
    """The schema files say what the tools' own tables say: the schema's name
    and every error kind (a record's outcome is "done" or one of them)."""

    def test_the_schema_files_name_the_tools_schema_and_kinds(self):
        result, record = schema_file("result.schema.json"), schema_file("record.schema.json")
        self.assertEqual(result["properties"]["schema"]["const"], TOOLS["schema"])
        self.assertEqual(record["$defs"]["header"]["properties"]["schema"]["const"], TOOLS["schema"])
        self.assertEqual(result["$defs"]["error"]["properties"]["kind"]["enum"], list(ERROR_KINDS))
        self.assertEqual(record["$defs"]["outcome"]["properties"]["outcome"]["enum"], ["done", *ERROR_KINDS])


class JsonTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.qm5810 = Emulator("qm5810", instant=True)
        cls.qm5610 = Emulator("qm5610", instant=True)

    @classmethod
    def tearDownClass(cls):
        cls.qm5810.remove()
        cls.qm5610.remove()

    def ctl(self, tool, *args, device=None, **kw):
        emu = self.qm5810 if tool == "qm5810ctl" else self.qm5610
        return run(tool, "--json", "--device", device or emu.device, *args, **kw)

    def test_every_command_gives_an_object_of_the_schema(self):
        cases = [
            ("qm5810ctl", ["info"]),
            ("qm5810ctl", ["get", "usb", "gpio3"]),
            ("qm5810ctl", ["set", "usb3=hi", "gpio2=lo"]),
            ("qm5810ctl", ["default", "vcc12-1=lo"]),
            ("qm5810ctl", ["blink", "usb1", "--period", "100", "--cycles", "1"]),
            ("qm5810ctl", ["wait", "usb3=hi", "--timeout", "1"]),
            ("qm5810ctl", ["batch", "-"], "set usb4=hi\nsleep 1\nget usb4\n"),
            ("qm5610ctl", ["info"]),
            ("qm5610ctl", ["set", "usb1=on"]),
            ("qm5610ctl", ["blink", "usb2", "--period", "100", "--cycles", "1"]),
            ("qm5610ctl", ["sensor"]),
            ("qm5610ctl", ["sensor", "--min", "0", "--max", "255"]),
            ("qm5610ctl", ["sensor", "--watch", "--interval", "50", "--count", "2"]),
            ("qm5610ctl", ["wait", "sensor", "--min", "0", "--timeout", "1"]),
            ("qm5610ctl", ["batch", "-"], "set usb3=on\nsensor\n"),
        ]
        for tool, args, *steps in cases:
            with self.subTest(tool=tool, args=args):
                done = self.ctl(tool, *args, input=steps[0] if steps else None)
                self.assertEqual(done.returncode, 0, done.stderr)
                objects = valid_results(done.stdout)
                self.assertGreaterEqual(len(objects), 1)
                self.assertEqual(objects[-1]["command"], args[0])
                self.assertTrue(all(o["schema"] == TOOLS["schema"] for o in objects))
        for tool, probe in (("qm5810ctl", ["--probe"]), ("qm5810ctl", []), ("qm5610ctl", [])):
            listed = run(tool, "--json", "devices", *probe, env={tool[:6].upper() + "_DEVICE": self.qm5810.device})
            first = valid_results(listed.stdout)[0]["devices"][0]
            self.assertEqual(first["path"], self.qm5810.device)
            self.assertEqual(first.get("answers"), True if probe else None)

    def test_watch_gives_a_line_per_change(self):
        watch = start("qm5810ctl", "--json", "--device", self.qm5810.device, "watch", "gpio6", "--count", "1")
        self.addCleanup(reap, watch)
        reads = self.qm5810.count("MC_API_EXT_GPIO_MULTI_READ")
        wait_until(lambda: self.qm5810.count("MC_API_EXT_GPIO_MULTI_READ") > reads, what="watch's first read")
        self.qm5810.control("gpio 6 1")
        out, err = watch.communicate(timeout=10)
        self.assertEqual(watch.returncode, 0, err)
        [change] = valid_results(out)
        self.assertEqual((change["name"], change["level"]), ("gpio6", "hi"))
        self.qm5810.control("gpio 6 0")

    def error(self, done, kind, code):
        """The one error object of a failed run, of the schema, with its kind and exit code."""
        self.assertEqual(done.returncode, code, done.stderr)
        objects = valid_results(done.stdout)
        self.assertEqual(objects[-1]["error"]["kind"], kind, done.stdout)
        self.assertEqual(objects[-1]["exit_code"], code)
        self.assertIn(objects[-1]["error"]["message"], done.stderr)
        return objects[-1]

    def test_each_error_kind(self):
        cases = [
            # (kind, exit code, tool, arguments, device, wrapper)
            ("usage", 2, "qm5810ctl", ["set", "usb9=hi"], None, ()),
            ("usage", 2, "qm5610ctl", ["sensor", "--min", "300"], None, ()),
            ("no_device", 3, "qm5810ctl", ["info"], "/nonexistent/tty", ()),
            ("no_device", 3, "qm5610ctl", ["info"], "/nonexistent/tty", ()),
            ("wrong_board", 3, "qm5810ctl", ["get"], self.qm5610.device, ()),
            ("wrong_board", 3, "qm5610ctl", ["info"], self.qm5810.device, ()),
            ("check_failed", 1, "qm5610ctl", ["sensor", "--min", "255"], None, ()),
            ("timeout", 1, "qm5810ctl", ["wait", "gpio7=hi", "--timeout", "0.1"], None, ()),
            ("timeout", 1, "qm5610ctl", ["wait", "sensor", "--min", "255", "--timeout", "0.1"], None, ()),
        ]
        for kind, code, tool, args, device, wrapper in cases:
            with self.subTest(kind=kind, tool=tool):
                self.error(self.ctl(tool, *args, device=device, wrapper=wrapper), kind, code)

    def test_busy_and_permission(self):
        for tool, emu in (("qm5810ctl", self.qm5810), ("qm5610ctl", self.qm5610)):
            with self.subTest(tool=tool, kind="busy"):
                held = os.open(emu.pty, os.O_RDWR | os.O_NOCTTY)
                try:
                    fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    self.error(self.ctl(tool, "info"), "busy", 3)
                finally:
                    os.close(held)
            with self.subTest(tool=tool, kind="permission"):
                mode = os.stat(emu.pty).st_mode & 0o7777
                os.chmod(emu.pty, 0)
                try:
                    self.error(self.ctl(tool, "info", wrapper=file_modes_in_force()), "permission", 3)
                finally:
                    os.chmod(emu.pty, mode)

    def test_no_answer(self):
        for tool, emu in (("qm5810ctl", self.qm5810), ("qm5610ctl", self.qm5610)):
            with self.subTest(tool=tool):
                emu.control("silent on")
                try:
                    self.error(self.ctl(tool, "info"), "no_answer", 3)
                finally:
                    emu.control("silent off")

    def test_interrupted(self):
        proc = start("qm5810ctl", "--json", "--device", self.qm5810.device, "wait", "gpio1=hi", "--timeout", "60")
        self.addCleanup(reap, proc)
        reads = self.qm5810.count("MC_API_EXT_GPIO_MULTI_READ")
        wait_until(lambda: self.qm5810.count("MC_API_EXT_GPIO_MULTI_READ") > reads + 1, what="the wait's reads")
        proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, -signal.SIGTERM, err)
        [result] = valid_results(out)
        self.assertEqual((result["error"]["kind"], result["exit_code"]), ("interrupted", 128 + signal.SIGTERM))

    def test_output(self):
        log = os.path.join(self.qm5810.folder, "full.jsonl")
        with open("/dev/full", "w") as full:
            proc = start("qm5810ctl", "--json", "--device", self.qm5810.device, "--log", log, "get", "usb1",
                         stdout=full)
            self.addCleanup(reap, proc)
            _, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 4, err)
        end = valid_record(log)[-1]
        self.assertEqual((end["record"], end["outcome"], end["exit_code"]), ("end", "output", 4))


if __name__ == "__main__":
    unittest.main()
