"""What the C++ side knows and qmboard takes from it rather than writing it
again, as the build wrote it beside this module (board_facts.json, made by
python/board_facts.cpp): each board's rows as the tools name them, with their
targets and status bits, its banks and operations, the results that mean an
opened port or a failed read; and the tools' rules: the error kinds and their
exit codes, the wait interval, the open-failure messages, the link states."""

import json
import os
from typing import Any, Dict, Optional, Tuple

_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "board_facts.json")
try:
    with open(_PATH) as _f:
        FACTS: Dict[str, Any] = json.load(_f)
except FileNotFoundError:
    raise ImportError(f"{_PATH} is missing: qmboard is made whole by the build (cmake --build build) and is "
                      "imported from build/lib/python3/dist-packages or where it is installed, not from its "
                      "source folder") from None

TOOLS: Dict[str, Any] = FACTS["tools"]

# The error kinds as the tools' JSON names them, with their exit codes; None
# for "interrupted", whose code is SIGNAL_EXIT_BASE plus the signal's number.
ERROR_KINDS: Dict[str, Optional[int]] = TOOLS["error_kinds"]
SIGNAL_EXIT_BASE: int = TOOLS["signal_exit_base"]

# The tools' wait interval, in seconds.
WAIT_INTERVAL: float = TOOLS["wait_interval_ms"] / 1000.0

# The link states' names, by the value the link-state record holds.
LINK_STATES: Tuple[str, ...] = tuple(sorted(FACTS["link_states"], key=FACTS["link_states"].get))
CONNECTED = "connected"
if CONNECTED not in LINK_STATES:
    raise ImportError(f"the link states {LINK_STATES} have no {CONNECTED!r}")


def kind(name: str) -> str:
    """An error kind's name, checked against the tools' kinds."""
    if name not in ERROR_KINDS:
        raise ImportError(f"{name!r} is none of the tools' error kinds ({', '.join(ERROR_KINDS)})")
    return name
