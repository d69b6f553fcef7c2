"""What an awaited answer costs against the wire time of its frames, on the
paced QM5810 emulator (9600 baud): a status read and the two version reads
through the board link (bench/wire_bench, median of its round trips), and one
`qm5810ctl get usb3` process from start to exit against the wire time of all
its frames (HELLO, the two version reads, the status read). With --before
BUILD the same figures of another build are taken in the same run, each
build on an emulator of its own, both at the same time, so that a loaded
machine weighs on both alike. Prints one table; nothing passes or fails. No
part of the test suite.

    taskset -c 0,1 python3 bench/answer_bench.py [--build build] [--before BUILD] [--runs N] [--json FILE]
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import ctl_bench
from ctl_bench import LINE, bench_parser, build_qmboard, line_ms

TARGET_READ = 1.05
TARGET_VERSION = 1.05
TARGET_GET = 1.25
READS = ("MC_API_USB_MULTI_READ", "MC_FIRMWARE_VERSION", "MC_API_VERSION")


def link_reads(qmboard, bins, calls):
    """wire_bench's round trips of the awaited reads: {operation: (round trip, wire) ms}."""
    with qmboard.Emulator("qm5810", instant=False, bin_dir=bins) as emu:
        out = subprocess.run([os.path.join(bins, "wire_bench"), "qm5810", emu.device, str(calls)], check=True,
                             capture_output=True, text=True).stdout
    rows = {}
    for line in out.splitlines():
        name, _, wire_us, rtt_us, _ = line.split()
        if name in READS:
            rows[name] = (float(rtt_us) / 1000, float(wire_us) / 1000)
    return rows


def get_runs(qmboard, bins, runs, work):
    """One `get usb3` process at a time: its median from start to exit, and the
    wire time of its frames (the record's exchanges and the HELLO before them)."""
    hello = line_ms(2 * LINE["frame_bytes"] + 1)
    elapsed, wires = [], []
    with qmboard.Emulator("qm5810", instant=False, bin_dir=bins) as emu:
        for i in range(runs):
            log = os.path.join(work, f"get{i}.jsonl")
            start = time.monotonic()
            done = subprocess.run([os.path.join(bins, "qm5810ctl"), "--device", emu.device, "--log", log, "get",
                                   "usb3"], capture_output=True, text=True)
            elapsed.append((time.monotonic() - start) * 1000)
            if done.returncode != 0:
                raise RuntimeError(f"get failed ({done.returncode}): {done.stderr}")
            wires.append(ctl_bench.wire_ms(ctl_bench.read_record(log)) + hello)
    return statistics.median(elapsed), statistics.median(wires)


def measure(build, runs, calls, work):
    bins = os.path.join(os.path.abspath(build), "bin")
    import qmboard  # put on the path by main(), for both builds' runs
    out = {}
    out["reads"] = link_reads(qmboard, bins, calls)
    out["get_ms"], out["get_wire_ms"] = get_runs(qmboard, bins, runs, work)
    return out


def main():
    parser = bench_parser(__doc__)
    parser.add_argument("--before", help="another build, measured at the same time")
    parser.add_argument("--runs", type=int, default=30, help="get processes per build")
    parser.add_argument("--calls", type=int, default=40, help="link round trips per read")
    opts = parser.parse_args()
    build_qmboard(opts.build)
    LINE.update(json.loads(subprocess.run([os.path.join(opts.build, "bin", "reference_frames"), "--exchanges"],
                                          check=True, capture_output=True, text=True).stdout))
    builds = {"now": opts.build}
    if opts.before:
        builds["before"] = opts.before
    results, errors = {}, []

    def run(name, build):
        try:
            with tempfile.TemporaryDirectory() as work:
                results[name] = measure(build, opts.runs, opts.calls, work)
        except Exception as e:  # said below, after the other build's run
            errors.append(f"{name}: {e}")

    threads = [threading.Thread(target=run, args=item) for item in builds.items()]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        sys.exit("answer_bench: " + "; ".join(errors))

    with open("/proc/loadavg") as f:
        load = f.read().split()[0]
    print(f"Awaited answers against their wire time, qm5810 at {LINE['baud']} baud, load average {load}")
    names = list(builds)
    print(f"{'figure':44}" + "".join(f"{n:>22}" for n in names) + f"{'target':>10}")

    def row(label, figure, target):
        cells = "".join(f"{figure(results[n]):>22}" for n in names)
        print(f"{label:44}{cells}{target:>10}")

    for op, target in zip(READS, (TARGET_READ, TARGET_VERSION, TARGET_VERSION)):
        row(f"{op}: round trip / wire",
            lambda r, op=op: f"{r['reads'][op][0]:.2f} / {r['reads'][op][1]:.2f} = {r['reads'][op][0] / r['reads'][op][1]:.3f}",
            f"<= {target:.2f}")
    row("qm5810ctl get usb3: process / wire",
        lambda r: f"{r['get_ms']:.1f} / {r['get_wire_ms']:.1f} = {r['get_ms'] / r['get_wire_ms']:.3f}",
        f"<= {TARGET_GET:.2f}")
    if opts.json:
        with open(opts.json, "w") as f:
            json.dump({"load": float(load), "results": results}, f, indent=2)


if __name__ == "__main__":
    main()
