"""User-space instructions per blink period, under callgrind: `qm5810ctl blink
OUTPUTS --period 300` against the paced QM5810 emulator with collection
inside its blink loop only (run_blink), and the reference writer
(bench/reference_writer.c) writing the same frames, whole program. Each is
run for a short and a long stretch, and the difference of their
instruction counts over the difference of their periods is one period's,
so that start-up and the end are left out. With --before BUILD another
build's tool is measured too. Also the functions that take the most of a
period in the tool, and what malloc and free take of one, from the same
difference. No part of the test suite; nothing passes or fails.

    python3 bench/blink_instructions.py [--build build] [--before BUILD] [--outputs all]
"""

import os
import re
import subprocess
import tempfile

from ctl_bench import PERIOD_MS, bench_parser, build_qmboard

TARGET_PER_PERIOD = 20_000
SHORT_S, LONG_S = 3, 9


def callgrind(args, out, toggle=None):
    cmd = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"]
    if toggle:
        cmd += ["--collect-atstart=no", f"--toggle-collect={toggle}"]
    done = subprocess.run(cmd + args, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{args[0]} under callgrind: exit {done.returncode}: {done.stderr[-500:]}")
    with open(out) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    raise RuntimeError(f"no totals in {out}")


def self_costs(out):
    """Each function's own instructions in a callgrind record."""
    text = subprocess.run(["callgrind_annotate", "--inclusive=no", "--threshold=100", "--auto=no", out],
                          capture_output=True, text=True, check=True).stdout
    costs = {}
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\([^)]*\)\s+[^\s:]*:(.+?)(?: \[.*\])?$", line)
        if m:
            name = m.group(2).strip()
            costs[name] = costs.get(name, 0) + int(m.group(1).replace(",", ""))
    return costs


def functions(short, long, periods):
    """The heaviest functions of a period, and what malloc and free take of
    one: the long run's less the short run's, so that start-up (the interval
    histograms, the open) is left out as it is from the figure itself."""
    a, b = self_costs(short), self_costs(long)
    per = {name: (b.get(name, 0) - a.get(name, 0)) / periods for name in set(a) | set(b)}
    top = sorted(((cost, name) for name, cost in per.items()), reverse=True)
    heap = sum(cost for name, cost in per.items()
               if re.match(r"(malloc|free|_int_malloc|_int_free|operator new|operator delete)\b", name))
    return top[:8], heap


def tool_per_period(ctl, bins, outputs, work, qmboard):
    counts = {}
    for seconds in (SHORT_S, LONG_S):
        with qmboard.Emulator("qm5810", instant=False, bin_dir=bins) as emu:
            out = os.path.join(work, f"tool{seconds}.out")
            counts[seconds] = callgrind([ctl, "--device", emu.device, "blink", *outputs, "--period", str(PERIOD_MS),
                                         "--duration", str(seconds)], out, toggle="*run_blink*")
    periods = (LONG_S - SHORT_S) * 1000 / PERIOD_MS
    records = [os.path.join(work, f"tool{seconds}.out") for seconds in (SHORT_S, LONG_S)]
    return (counts[LONG_S] - counts[SHORT_S]) / periods, records, periods


def writer_per_period(bins, outputs, work, qmboard):
    frames = subprocess.run([os.path.join(bins, "reference_frames"), *outputs], capture_output=True, text=True,
                            check=True).stdout
    counts = {}
    for seconds in (SHORT_S, LONG_S):
        periods = seconds * 1000 // PERIOD_MS
        with qmboard.Emulator("qm5810", instant=False, bin_dir=bins) as emu:
            frames_file = os.path.join(work, "frames.txt")
            with open(frames_file, "w") as f:
                f.write(frames)
            out = os.path.join(work, f"writer{seconds}.out")
            with open(frames_file) as stdin:
                cmd = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                       os.path.join(bins, "reference_writer"), emu.device, str(PERIOD_MS), str(periods)]
                subprocess.run(cmd, stdin=stdin, capture_output=True, check=True)
            with open(out) as f:
                counts[seconds] = next(int(line.split()[1]) for line in f if line.startswith(("totals:", "summary:")))
    return (counts[LONG_S] - counts[SHORT_S]) / ((LONG_S - SHORT_S) * 1000 / PERIOD_MS)


def main():
    parser = bench_parser(__doc__)
    parser.add_argument("--before", help="another build's qm5810ctl, measured the same way")
    parser.add_argument("--outputs", nargs="+", default=["all"])
    opts = parser.parse_args()
    qmboard = build_qmboard(opts.build)
    bins = os.path.join(os.path.abspath(opts.build), "bin")
    tools = {"now": os.path.join(bins, "qm5810ctl")}
    if opts.before:
        tools["before"] = os.path.join(os.path.abspath(opts.before), "bin", "qm5810ctl")
    with tempfile.TemporaryDirectory() as work:
        print(f"User instructions per {PERIOD_MS} ms period, blink {' '.join(opts.outputs)} (callgrind)")
        writer = writer_per_period(bins, opts.outputs, work, qmboard)
        print(f"  reference writer: {writer:,.0f}")
        for name, ctl in tools.items():
            sub = os.path.join(work, name)
            os.mkdir(sub)
            per, records, periods = tool_per_period(ctl, bins, opts.outputs, sub, qmboard)
            top, heap = functions(*records, periods)
            print(f"  qm5810ctl ({name}): {per:,.0f} (target <= {TARGET_PER_PERIOD:,}), "
                  f"{per / writer:.0f}x the writer; in malloc and free: {heap:,.0f}")
            for cost, fn in top:
                print(f"      {cost:9,.0f}  {fn[:100]}")


if __name__ == "__main__":
    main()
