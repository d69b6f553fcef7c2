"""The boards' contracts as the build wrote them beside this module
(board_facts.json, from boards/<board>/<board>_contract.h): each board's
rows with their targets and status bits, its banks and operations, and the
results that mean an opened port or a failed read."""

import json
import os
from typing import Any, Dict

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "board_facts.json")) as _f:
    FACTS: Dict[str, Any] = json.load(_f)
