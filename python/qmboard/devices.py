"""The serial devices a board may be on, as the tools list them: qmboard asks
the tool itself (`qm5810ctl devices --json`), so the list, its order, the
console left out and what a probe tells are the tool's, entry for entry."""

import json
import os
import shutil
import subprocess
from typing import Any, Dict, List

from .errors import BoardError
from .library import tools_folder

# How long a listing may take; a probe opens each device and asks it once.
DEVICES_TIMEOUT = 60.0


def tool_program(board: str) -> str:
    """The board's command-line tool: beside this package, else on PATH."""
    name = f"{board}ctl"
    folder = tools_folder()
    if folder and os.path.isfile(os.path.join(folder, name)):
        return os.path.join(folder, name)
    found = shutil.which(name)
    if not found:
        raise FileNotFoundError(f"{name} is neither beside this package nor on PATH: qmboard.devices() asks it")
    return found


def devices(probe: bool = False, board: str = "qm5810") -> List[Dict[str, Any]]:
    """The devices of `qm5810ctl devices --json` (`--probe` with probe=True),
    each a dict as the tool gives it (docs/json.md tells the fields: "path",
    its node, by-id and by-path names, its USB adapter and, probed, what
    answered). The device that $QM5810_DEVICE names comes first.
    board="qm5610" asks qm5610ctl, which cannot probe. A failure of the tool
    raises BoardError."""
    if board not in ("qm5810", "qm5610"):
        raise ValueError(f"board is 'qm5810' or 'qm5610', not {board!r}")
    if probe and board == "qm5610":
        raise ValueError("qm5610ctl cannot probe: it lists the devices only")
    argv = [tool_program(board), "--json", "devices"] + (["--probe"] if probe else [])
    done = subprocess.run(argv, capture_output=True, text=True, timeout=DEVICES_TIMEOUT)
    try:
        answer = json.loads(done.stdout)
    except ValueError:
        answer = {}
    if done.returncode != 0 or "devices" not in answer:
        error = answer.get("error") or {}
        said = error.get("message") or done.stderr.strip() or f"exit {done.returncode}"
        raise BoardError(f"{' '.join(os.path.basename(a) for a in argv)}: {said}")
    return answer["devices"]
