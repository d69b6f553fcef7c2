"""Benchmark of `qm5810ctl devices` on a bench of a few hundred made-up USB
serial adapters (qmtest.fake_udev: sysfs, device nodes and udev's database and
links in a mount namespace of this script's own; needs root): the wall time
of a listing in JSON, with udev's database and without it (sysfs alone, as in
a container), and of --udev-rule. Prints one table with each figure beside
its target; nothing passes or fails.

    python3 bench/devices_bench.py [--build build] [--adapters N] [--runs N] [--json FILE]
"""

import json
import os
import statistics
import subprocess
import sys
import time

from ctl_bench import ROOT, bench_parser

sys.path.insert(0, os.path.join(ROOT, "testkit"))

from qmtest.fake_udev import Adapter, bench_tree, enter_private_tree, forget_udev_database  # noqa: E402

TARGET_MS = 100


def adapters(n):
    """n adapters of the kinds a bench has: half with a serial number of their
    own, a quarter with none, a quarter sharing one, on hubs of seven ports."""
    made = []
    for i in range(n):
        port = f"1-{i // 7 + 1}.{i % 7 + 1}"
        kind = i % 4
        if kind < 2:
            made.append(Adapter(f"ftdi{i}", "0403", "6001", port, [f"ttyUSB{i}"], serial=f"A{i:07d}",
                                text="FT232R USB UART", manufacturer="FTDI"))
        elif kind == 2:
            made.append(Adapter(f"ch340_{i}", "1a86", "7523", port, [f"ttyUSB{i}"], text="USB Serial"))
        else:
            made.append(Adapter(f"cp2102_{i}", "10c4", "ea60", port, [f"ttyUSB{i}"], serial="0001",
                                text="CP2102 USB to UART Bridge Controller"))
    return made


def timed(command, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run(command, capture_output=True, text=True)
        times.append((time.perf_counter() - start) * 1000)
        if done.returncode != 0:
            sys.exit(f"{' '.join(command)}: exit {done.returncode}: {done.stderr}")
    return done.stdout, statistics.median(times), max(times)


def main():
    parser = bench_parser(__doc__)
    parser.add_argument("--adapters", type=int, default=300)
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()
    if not enter_private_tree():
        sys.exit("devices_bench: needs a private mount namespace (root, unshare --mount)")
    started = time.perf_counter()
    bench_tree(adapters(args.adapters), ports=[])
    made_s = time.perf_counter() - started
    tool = os.path.join(args.build, "bin", "qm5810ctl")
    rows = []
    listing, median, worst = timed([tool, "--json", "devices"], args.runs)
    listed = len(json.loads(listing)["devices"])
    rows.append(("devices --json, udev's database", median, worst))
    rows.append(("devices --udev-rule, udev's database", *timed([tool, "devices", "--udev-rule"], args.runs)[1:]))
    forget_udev_database()
    rows.append(("devices --json, sysfs alone", *timed([tool, "--json", "devices"], args.runs)[1:]))
    print(f"{args.adapters} made-up adapters ({listed} listed), named by udevadm test in {made_s:.1f} s; "
          f"{args.runs} runs each")
    print(f"{'figure':<40} {'median ms':>10} {'max ms':>8} {'target':>8}")
    for name, median, worst in rows:
        print(f"{name:<40} {median:>10.1f} {worst:>8.1f} {'< ' + str(TARGET_MS):>8}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"adapters": args.adapters, "listed": listed, "runs": args.runs,
                       "figures": [{"name": n, "median_ms": m, "max_ms": w, "target_ms": TARGET_MS}
                                   for n, m, w in rows]}, f, indent=2)


if __name__ == "__main__":
    main()
