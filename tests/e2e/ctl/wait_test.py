"""wait and the sensor's range against the emulators over a real pseudo-terminal:
a level (or a reading) that already holds, one that comes while waiting, and
one that never comes; each result checked against the JSON schema."""

import unittest

from ctl_runner import reap, run, start, valid_results, wait_until
from qmboard import Emulator


class Qm5810WaitTest(unittest.TestCase):
    def setUp(self):
        self.emu = Emulator("qm5810", instant=True)
        self.addCleanup(self.emu.remove)

    def wait(self, *args):
        return start("qm5810ctl", "--device", self.emu.device, "--json", "wait", *args)

    def test_already_true_turns_true_and_times_out(self):
        self.assertEqual(run("qm5810ctl", "--device", self.emu.device, "set", "usb3=hi").returncode, 0)
        cases = [
            # (levels asked, emulator line sent once the wait reads, exit code, error kind, levels last seen)
            (["usb3=hi", "gpio3=lo"], None, 0, None, {"usb3": "hi", "gpio3": "lo"}),
            (["gpio3=hi", "usb3=hi"], "gpio 3 1", 0, None, {"gpio3": "hi", "usb3": "hi"}),
            (["gpio5=hi"], None, 1, "timeout", {"gpio5": "lo"}),
        ]
        for asked, change, code, kind, seen in cases:
            with self.subTest(asked=asked, change=change):
                self.emu.control("gpio 3 0")
                reads = self.emu.count("MC_API_EXT_GPIO_MULTI_READ")
                proc = self.wait(*asked, "--timeout", "0.6" if code else "20", "--interval", "100")
                self.addCleanup(reap, proc)
                if change:
                    wait_until(lambda: self.emu.count("MC_API_EXT_GPIO_MULTI_READ") >= reads + 3,
                               what="the wait's reads")
                    self.emu.control(change)
                out, err = proc.communicate(timeout=30)
                self.assertEqual(proc.returncode, code, err)
                [result] = valid_results(out)
                self.assertEqual(result["levels"], seen)
                self.assertEqual(result["met"], code == 0)
                self.assertEqual(result.get("error", {}).get("kind"), kind)
                if kind:
                    self.assertIn("gpio5 reads lo, not hi", err)
                    self.assertGreaterEqual(result["elapsed_s"], 0.6)
                if not change and not kind:
                    # One read: nothing to wait for.
                    self.assertEqual(self.emu.count("MC_API_EXT_GPIO_MULTI_READ"), reads + 1)

    def test_text_shows_the_levels_last_seen(self):
        done = run("qm5810ctl", "--device", self.emu.device, "wait", "vcc24-2=hi", "--timeout", "0.2")
        self.assertEqual((done.returncode, done.stdout.split()), (1, ["vcc24-2", "lo"]))
        self.assertIn("qm5810ctl: timed out after 0.2", done.stderr)


class Qm5610SensorRangeTest(unittest.TestCase):
    def setUp(self):
        self.emu = Emulator("qm5610", instant=True)
        self.addCleanup(self.emu.remove)
        self.emu.control("sensor 120")

    def ctl(self, *args):
        return run("qm5610ctl", "--device", self.emu.device, "--json", *args)

    def test_one_reading_in_range_below_and_above(self):
        cases = [
            # (range, exit code, on stderr)
            (["--min", "100", "--max", "130"], 0, ""),
            (["--min", "121"], 1, "the sensor reads 120, below the range 121..255"),
            (["--max", "119"], 1, "the sensor reads 120, above the range 0..119"),
        ]
        for options, code, said in cases:
            with self.subTest(options=options):
                done = self.ctl("sensor", *options)
                self.assertEqual(done.returncode, code, done.stderr)
                [result] = valid_results(done.stdout)
                self.assertEqual((result["sensor"], result["in_range"]), (120, code == 0))
                self.assertIn(said, done.stderr)
                self.assertEqual(result.get("error", {}).get("kind"), "check_failed" if code else None)

    def test_wait_for_the_reading_already_in_range_coming_into_it_and_timing_out(self):
        cases = [
            # (range, emulator line once the wait reads, exit code, reading last seen)
            (["--min", "100"], None, 0, 120),
            (["--min", "200", "--max", "210"], "sensor 205", 0, 205),
            (["--max", "50"], None, 1, 120),
        ]
        for options, change, code, reading in cases:
            with self.subTest(options=options):
                self.emu.control("sensor 120")
                reads = self.emu.count("Check_Near_Sensor")
                proc = start("qm5610ctl", "--device", self.emu.device, "--json", "wait", "sensor", *options,
                             "--timeout", "0.5" if code else "20")
                self.addCleanup(reap, proc)
                if change:
                    wait_until(lambda: self.emu.count("Check_Near_Sensor") >= reads + 3, what="the wait's reads")
                    self.emu.control(change)
                out, err = proc.communicate(timeout=30)
                self.assertEqual(proc.returncode, code, err)
                [result] = valid_results(out)
                self.assertEqual((result["sensor"], result["met"]), (reading, code == 0))
                if code:
                    self.assertEqual(result["error"]["kind"], "timeout")
                    self.assertIn("the sensor reads 120, above the range 0..50", err)


if __name__ == "__main__":
    unittest.main()
