"""What the --log record says of a run besides its operations, against the
emulators: the unit, station, operator and test id (options and environment),
the command line as given, the board library's path; refused fields; the
summary level of a blink; a planted library behind an empty LD_LIBRARY_PATH
entry; and a record on a disk that fills up, which still ends on a whole line."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from ctl_runner import json_lines, run, valid_record, valid_results
from qmboard import Emulator
from qmtest.consoles import private_namespace_available
from qmtest.paths import built

TOOLS = [("qm5810ctl", "qm5810", ["wait", "usb3=lo", "--timeout", "1"]),
         ("qm5610ctl", "qm5610", ["wait", "sensor", "--min", "0", "--max", "255", "--timeout", "1"])]


class RecordFieldsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="qm-record-")
        self.addCleanup(shutil.rmtree, self.folder)

    def test_unit_station_operator_and_test_id_from_options_and_environment(self):
        for program, board, command in TOOLS:
            with Emulator(board, instant=True) as emu, self.subTest(program=program):
                log = os.path.join(self.folder, f"{program}.jsonl")
                # The options after the command: the record keeps them where they were given.
                args = ["--device", emu.device, "--log", log, "--json", *command, "--unit", "SN 0042/ä",
                        "--station", "rack-3", "--operator", "Anna B."]
                first = run(program, *args)
                self.assertEqual(first.returncode, 0, first.stderr)
                [result] = valid_results(first.stdout)
                made = result["test_id"]
                self.assertRegex(made, r"^[0-9a-f]{32}$")
                # The next run of the same test takes the id from the environment, the fields too.
                env = {"QM_TEST_ID": made, "QM_UNIT": "SN 0042/ä", "QM_STATION": "rack-3", "QM_OPERATOR": "Anna B."}
                second = run(program, "--device", emu.device, "--log", log, "--json", *command, env=env)
                self.assertEqual(second.returncode, 0, second.stderr)
                self.assertEqual(valid_results(second.stdout)[0]["test_id"], made)

                lines = valid_record(log)
                headers = [l for l in lines if l["record"] == "header"]
                ends = [l for l in lines if l["record"] == "end"]
                self.assertEqual(len(headers), 2)
                for header, end in zip(headers, ends):
                    self.assertEqual((header["unit"], header["station"], header["operator"], header["test_id"]),
                                     ("SN 0042/ä", "rack-3", "Anna B.", made))
                    self.assertEqual(end["test_id"], made)
                    self.assertTrue(header["library"].endswith(f"/lib{board.upper()}.so"), header["library"])
                self.assertEqual(headers[0]["command_line"], [built(program), *args])

    def test_refused_fields_say_why_briefly_and_leave_a_whole_record(self):
        cases = [
            (["--unit", "x" * 129], "--unit: 'xxxxxxxx", "longer than 128 bytes"),
            (["--operator", "a\tb"], "--operator:", "not plain text"),
            (["--test-id", "two words"], "--test-id: 'two words' is not a test id", ""),
            (["--test-id", "y" * 100_000], "--test-id: 'yyyy", "is not a test id"),
            (["--log-level", "chatty"], "--log-level: 'chatty' is not summary or all", ""),
        ]
        with Emulator("qm5810", instant=True) as emu:
            for options, said, why in cases:
                with self.subTest(options=[o[:20] for o in options]):
                    log = os.path.join(self.folder, "refused.jsonl")
                    done = run("qm5810ctl", "--device", emu.device, "--log", log, "--json", *options, "get")
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn(said, done.stderr)
                    self.assertIn(why, done.stderr)
                    self.assertLess(len(done.stderr), 400, "the word is quoted back cut")
                    [error] = valid_results(done.stdout)
                    self.assertEqual(error["error"]["kind"], "usage")
                    lines = valid_record(log)
                    self.assertEqual((lines[0]["record"], lines[-1]["record"], lines[-1]["outcome"]),
                                     ("header", "end", "usage"))
                    os.remove(log)
            done = run("qm5810ctl", "--device", emu.device, "--unit", "SN1", "get")
            self.assertEqual(done.returncode, 2)
            self.assertIn("--unit goes with --log", done.stderr)


class LogLevelTest(unittest.TestCase):
    def test_blink_keeps_only_its_steps_by_default_and_every_switch_at_all(self):
        with Emulator("qm5810", instant=True) as emu, tempfile.TemporaryDirectory() as folder:
            counts = {}
            for level in ([], ["--log-level", "all"]):
                log = os.path.join(folder, f"blink{len(level)}.jsonl")
                done = run("qm5810ctl", "--device", emu.device, "--log", log, *level, "blink", "usb1", "usb2",
                           "--period", "80", "--cycles", "5")
                self.assertEqual(done.returncode, 0, done.stderr)
                lines = valid_record(log)
                counts[bool(level)] = sum(1 for l in lines if l["record"] == "operation")
                self.assertEqual(lines[-1]["record"], "end")
                self.assertEqual(lines[-1]["result"]["outputs"][0]["confirmed"], 10)
            # By default: the open, the versions and the leaving; at all, 10 switches of each and their reads too.
            self.assertLess(counts[False], 12)
            self.assertGreaterEqual(counts[True], counts[False] + 20 + 10)


class LibraryPathTest(unittest.TestCase):
    def test_a_library_found_through_an_empty_ld_library_path_entry_is_warned_about_once(self):
        with tempfile.TemporaryDirectory() as folder, Emulator("qm5810", instant=True) as emu:
            version = run("qm5810ctl", "--version")
            ours = version.stdout.splitlines()[1].removeprefix("board library: ")
            planted = os.path.join(folder, "libQM5810.so")
            shutil.copy(ours, planted)
            # The planted copy has no RPATH of its own to win over; ours would be found by the
            # tool's RUNPATH, which LD_LIBRARY_PATH comes before.
            for value in (":/nonexistent", "/nonexistent:", "."):
                with self.subTest(LD_LIBRARY_PATH=value):
                    done = subprocess.run([built("qm5810ctl"), "--device", emu.device, "--json", "info"],
                                          cwd=folder, env={**os.environ, "LD_LIBRARY_PATH": value},
                                          capture_output=True, text=True, timeout=30)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    warnings = [l for l in done.stderr.splitlines() if "warning" in l]
                    self.assertEqual(len(warnings), 1, done.stderr)
                    self.assertIn(planted, warnings[0])
                    self.assertIn("relative path", warnings[0])
                    self.assertEqual(json.loads(done.stdout)["library"], planted)
            quiet = run("qm5810ctl", "--device", emu.device, "info")
            self.assertNotIn("warning", quiet.stderr)


class DocumentedValidationTest(unittest.TestCase):
    def test_the_validation_in_json_md_runs_as_written_from_the_checkout(self):
        source = os.environ["QM_SOURCE_DIR"]
        with open(os.path.join(source, "docs", "json.md")) as f:
            blocks = re.findall(r"^```sh\n(.*?)^```$", f.read(), re.S | re.M)
        [script] = [b for b in blocks if "jsonschema" in b]
        with Emulator("qm5810", instant=True) as emu, tempfile.TemporaryDirectory() as folder:
            env = {**os.environ, "QM5810_DEVICE": emu.device, "TMPDIR": folder,
                   "PATH": os.path.dirname(built("qm5810ctl")) + os.pathsep + os.environ["PATH"]}
            done = subprocess.run(["bash", "-e", "-c", script], cwd=source, env=env, capture_output=True,
                                  text=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertRegex(done.stdout, r"^\d+ lines valid\n$")
            with open(os.path.join(folder, "qm-record.jsonl")) as f:
                self.assertEqual(json.loads(f.readline())["unit"], "SN-0042")


class FullDiskTest(unittest.TestCase):
    def test_a_record_on_a_disk_that_fills_up_ends_on_a_whole_line(self):
        if not private_namespace_available():
            self.skipTest("no private mount namespace here (unshare -m) for a small tmpfs")
        with Emulator("qm5810", instant=True) as emu, tempfile.TemporaryDirectory() as disk, \
                tempfile.TemporaryDirectory() as kept:
            # A 16 KiB tmpfs, seen by the tool alone, fills up within the blink's first hundred lines;
            # the record is copied out before the namespace goes.
            script = ('mount -t tmpfs -o size=16k none "$DISK" || exit 99; "$@"; code=$?; '
                      'cp "$DISK/run.jsonl" "$KEPT/run.jsonl"; exit $code')
            done = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", built("qm5810ctl"), "--device",
                                   emu.device, "--log", f"{disk}/run.jsonl", "--log-level", "all", "blink", "usb1",
                                   "--period", "60", "--cycles", "100"],
                                  env={**os.environ, "DISK": disk, "KEPT": kept}, capture_output=True, text=True,
                                  timeout=60)
            if done.returncode == 99:
                self.skipTest(f"no tmpfs could be mounted: {done.stderr.strip()}")
            self.assertEqual(done.returncode, 4, done.stderr)
            self.assertIn("cannot write", done.stderr)
            with open(os.path.join(kept, "run.jsonl"), "rb") as f:
                text = f.read()
            self.assertGreater(len(text), 8000)
            self.assertTrue(text.endswith(b"\n"), text[-80:])
            lines = [json.loads(line) for line in text.decode().splitlines()]
            self.assertEqual(lines[0]["record"], "header")
            self.assertNotEqual(lines[-1]["record"], "end", "the end line could not be written")
            self.assertEqual(emu.levels()["usb"][0], "0", "usb1 was left low all the same")


if __name__ == "__main__":
    unittest.main()
