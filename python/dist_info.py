"""Writes the installed package's metadata (NAME-VERSION.dist-info: METADATA,
entry_points.txt) from pyproject.toml, so that importlib.metadata and pytest
find qmboard and its plugin where cmake --install and the Debian package put it.
    dist_info.py PYPROJECT VERSION OUT_DIR
VERSION is the project's: pyproject.toml must carry the same."""

import os
import sys
import tomllib


def main(pyproject_path: str, version: str, out_dir: str) -> int:
    with open(pyproject_path, "rb") as f:
        project = tomllib.load(f)["project"]
    if project["version"] != version:
        print(f"{pyproject_path}: version {project['version']}, but the project's is {version}", file=sys.stderr)
        return 1
    os.makedirs(out_dir, exist_ok=True)
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {project['version']}",
             f"Summary: {project['description']}", f"Requires-Python: {project['requires-python']}"]
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    with open(os.path.join(out_dir, "METADATA"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(out_dir, "entry_points.txt"), "w") as f:
        for group, entries in project.get("entry-points", {}).items():
            f.write(f"[{group}]\n")
            f.writelines(f"{name} = {target}\n" for name, target in entries.items())
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
