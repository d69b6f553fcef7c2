"""pyproject.toml holds the package's metadata; this adds the one file that
the build writes (board_facts.json, the boards' contracts) from the build
tree: $QM_BUILD_DIR, else build/ beside this folder."""

import os
import shutil

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))


class BuildWithFacts(build_py):
    def run(self):
        super().run()
        build = os.environ.get("QM_BUILD_DIR") or os.path.join(HERE, "..", "build")
        made = os.path.join(build, "lib", "python3", "dist-packages", "qmboard", "board_facts.json")
        if not os.path.isfile(made):
            raise SystemExit(f"{made} is missing: build the tools first (cmake -S . -B build && cmake --build build)")
        shutil.copy(made, os.path.join(self.build_lib, "qmboard", "board_facts.json"))


setup(cmdclass={"build_py": BuildWithFacts})
