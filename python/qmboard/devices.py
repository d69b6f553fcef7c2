"""The serial devices a board may be on, as the tools list them: qmboard asks
the tool itself (`qm5810ctl devices --json`), so the list, its order, the
console left out and what a probe tells are the tool's, entry for entry."""

import json
import os
import subprocess
from typing import Any, Dict, List

from .errors import BoardError
from .library import tool_program

# How long a listing may take; a probe opens each device and asks it once.
DEVICES_TIMEOUT = 60.0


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
    tool = tool_program(f"{board}ctl")
    if tool is None:
        raise FileNotFoundError(f"{board}ctl is neither beside this package nor on PATH: qmboard.devices() asks it")
    argv = [tool, "--json", "devices"] + (["--probe"] if probe else [])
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
