"""Benchmark of qmboard's pytest plugin on a board at the line's real rate (a
paced qm5810-emulator named with --qm5810-device, as a real board would be):
the wall time per test of a file of N tests that each switch an output and
read it back, with the plugin's one open for the session and its reset before
each test, beside the same tests each opening the board themselves (what the
fixture did before it was session-wide); and the opens the board saw (HELLO).
Prints one table; nothing passes or fails.

    python3 bench/plugin_bench.py [--build build] [--tests N] [--runs N] [--json FILE]
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

from ctl_bench import bench_parser, build_qmboard

WITH_FIXTURE = """
import pytest

@pytest.mark.parametrize("n", range({tests}))
def test_switch(qm5810, n):
    qm5810.set(usb3=True)
    assert qm5810.get("usb3") is True
"""

OWN_OPEN = """
import os
import pytest
import qmboard

@pytest.mark.parametrize("n", range({tests}))
def test_switch(n):
    with qmboard.Qm5810(os.environ["BENCH_DEVICE"]) as board:
        board.set(all=False)
        board.set(usb3=True)
        assert board.get("usb3") is True
"""


def run_file(build, text, tests, device, folder):
    path = os.path.join(folder, "test_bench.py")
    with open(path, "w") as f:
        f.write(text.format(tests=tests))
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "lib", "python3", "dist-packages"), BENCH_DEVICE=device)
    env.pop("QM5810_DEVICE", None)
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/python3", "-m", "pytest", "-p", "no:cacheprovider", "-q", path,
                           "--qm5810-device", device], env=env, capture_output=True, text=True, cwd=folder)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"pytest: exit {done.returncode}:\n{done.stdout}{done.stderr}")
    return elapsed


def main():
    parser = bench_parser(__doc__)
    parser.add_argument("--tests", type=int, default=20)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    qmboard = build_qmboard(args.build)

    figures = {}
    with tempfile.TemporaryDirectory() as folder:
        for name, text in (("session open, reset before each test", WITH_FIXTURE),
                           ("an open in each test", OWN_OPEN)):
            times, hellos = [], []
            for _ in range(args.runs):
                # Paced: the emulator answers at 9600 baud, as the board does.
                with qmboard.Emulator("qm5810", bin_dir=os.path.join(args.build, "bin")) as board:
                    times.append(run_file(args.build, text, args.tests, board.path, folder))
                    hellos.append(board.count("HELLO"))
            figures[name] = {"run_s": statistics.median(times), "per_test_ms": statistics.median(times) * 1000 /
                             args.tests, "hello": statistics.median(hellos)}
    print(f"{args.tests} tests, median of {args.runs} runs, board paced at its line rate")
    print(f"{'':40} {'run (s)':>9} {'per test (ms)':>14} {'HELLO':>6}")
    for name, f in figures.items():
        print(f"{name:40} {f['run_s']:9.2f} {f['per_test_ms']:14.1f} {f['hello']:6.0f}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"tests": args.tests, "runs": args.runs, "figures": figures}, f, indent=2)


if __name__ == "__main__":
    main()
