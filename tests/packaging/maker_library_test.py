"""A build of qm5810ctl and qm5610ctl against other library files, named by
QM5810_LIBRARY and QM5610_LIBRARY as for the windows (the recording libraries
stand for the maker's): each tool needs its board's library alone, loads the
chosen file, and runs on it; so does the same build once installed."""

import filecmp
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from qmtest.recording import Recording

TOOLS = {"qm5810ctl": "libQM5810.so", "qm5610ctl": "libQM5610.so"}


def dynamic(path, tag):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    return re.findall(r"\(" + tag + r"\)\s+.*\[(.*)\]", out)


def loaded(program, library):
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    out = subprocess.run(["ldd", program], capture_output=True, text=True, env=env, check=True).stdout
    found = re.search(r"^\s*" + re.escape(library) + r" => (\S+)", out, re.M)
    return os.path.realpath(found.group(1)) if found else None


class MakerLibraryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.doubles = os.environ["QM_DOUBLES_DIR"]
        cls.work = tempfile.mkdtemp(prefix="qm-ctl-maker-")
        cls.build = os.path.join(cls.work, "build")
        cmake = shutil.which("cmake")
        steps = [
            [cmake, "-S", os.environ["QM_SOURCE_DIR"], "-B", cls.build, "-DQM_BUILD_TESTS=OFF",
             "-DCMAKE_BUILD_TYPE=Release", f"-DQM5810_LIBRARY={cls.doubles}/libQM5810.so",
             f"-DQM5610_LIBRARY={cls.doubles}/libQM5610.so"],
            # The whole tree, since the install is of the whole tree.
            [cmake, "--build", cls.build, "-j4"],
            [cmake, "--install", cls.build, "--prefix", os.path.join(cls.work, "prefix")],
        ]
        for step in steps:
            done = subprocess.run(step, capture_output=True, text=True)
            if done.returncode != 0:
                shutil.rmtree(cls.work, ignore_errors=True)
                raise AssertionError(f"{' '.join(step)} failed:\n{done.stdout[-3000:]}\n{done.stderr[-3000:]}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.recording = Recording()
        self.addCleanup(self.recording.remove)

    def run_tool(self, program, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "QM5810_DEVICE", "QM5610_DEVICE")}
        env.update({k: v for k, v in self.recording.env().items() if k != "LD_LIBRARY_PATH"})
        return subprocess.run([program, *args], capture_output=True, text=True, env=env, timeout=30)

    def check_tool(self, program, name):
        library = TOOLS[name]
        self.assertEqual([n for n in dynamic(program, "NEEDED") if n.startswith("libQM")], [library])
        chosen = os.path.join(self.doubles, library)
        self.assertTrue(filecmp.cmp(loaded(program, library), chosen, shallow=False),
                        f"{name} loads {loaded(program, library)}, not the chosen {chosen}")

        self.recording.forget()
        done = self.run_tool(program, "--device", "/dev/qm-maker", "info")
        self.assertEqual(done.returncode, 0, done.stderr)
        if name == "qm5810ctl":
            self.assertIn("firmware  QM5810 FW 1.02", done.stdout)
            self.assertEqual(self.recording.calls()[:2],
                             ["MC_API_INITPORT_5810(/dev/qm-maker)", "MC_FIRMWARE_VERSION()"])
        else:
            self.assertIn("firmware  QM5610 FW 3.4", done.stdout)
            self.assertEqual(self.recording.calls()[0], "MC_API_INITPORT(/dev/qm-maker)")

    def test_the_build_tree_links_and_runs_the_chosen_libraries(self):
        for name in TOOLS:
            with self.subTest(tool=name):
                self.check_tool(os.path.join(self.build, "bin", name), name)

    def test_the_install_holds_and_runs_the_chosen_libraries(self):
        prefix = os.path.join(self.work, "prefix")
        for name in TOOLS:
            with self.subTest(tool=name):
                program = os.path.join(prefix, "bin", name)
                runpath = dynamic(program, "RUNPATH")
                self.assertEqual(len(runpath), 1, runpath)
                self.assertRegex(runpath[0], r"^\$ORIGIN/\.\./lib/([^/:]+/)?qm-board-tools$")
                self.check_tool(program, name)


if __name__ == "__main__":
    unittest.main()
