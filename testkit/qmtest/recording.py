"""The recording board library for whole-program tests: a scratch folder with the
call log and the script of results that the recording libQM5810/libQM5610 use."""

import os
import shutil
import tempfile


class Recording:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="qm-double-")
        self.log = os.path.join(self.dir, "calls.log")
        self.script_path = os.path.join(self.dir, "script")
        open(self.log, "w").close()
        self.script({})

    def env(self):
        """Environment that puts the recording library in place of the real one: for the
        programs on the library path, for qmboard by name."""
        doubles = os.environ["QM_DOUBLES_DIR"]
        return {
            "LD_LIBRARY_PATH": doubles,
            "QM5810_LIBRARY": os.path.join(doubles, "libQM5810.so"),
            "QM5610_LIBRARY": os.path.join(doubles, "libQM5610.so"),
            "QM_DOUBLE_LOG": self.log,
            "QM_DOUBLE_SCRIPT": self.script_path,
        }

    def preloaded_env(self, board):
        """The recording library preloaded, so that it answers in place of the library the
        program links (ours, then, loaded beside it), after whatever is preloaded already
        (the sanitizers' runtime, in that build)."""
        env = self.env()
        library = os.path.join(env.pop("LD_LIBRARY_PATH"), f"lib{board.upper()}.so")
        env["LD_PRELOAD"] = " ".join(p for p in (os.environ.get("LD_PRELOAD", ""), library) if p)
        return env

    def script(self, results):
        """Sets the results: {"MC_API_INITPORT_5810": 0, "MC_FIRMWARE_VERSION.text": "x"}."""
        with open(self.script_path + ".new", "w") as f:
            for key, value in results.items():
                f.write(f"{key}={value}\n")
        os.replace(self.script_path + ".new", self.script_path)

    def calls(self):
        with open(self.log) as f:
            return [line.rstrip("\n") for line in f]

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def forget(self):
        """Empties the call log, so that a test sees only the calls that follow."""
        open(self.log, "w").close()
