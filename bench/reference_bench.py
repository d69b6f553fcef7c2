"""The board link's cost beside the reference writer (bench/reference_writer.c):
qm5810ctl blink of 1, 4 and 12 outputs, and 8 boards at once each blinking all,
against the paced QM5810 emulator, in the same run as as many reference
writers writing the same frames on the same absolute schedule, each on an
emulator of its own. CPU and interval error of both, and the tool's poll and
read calls on the line per request the board saw. Prints one table with each
figure beside its target; nothing passes or fails. No part of the test suite.

    python3 bench/reference_bench.py [--build build] [--quick] [--tool-from BUILD] [--json FILE]

--tool-from takes qm5810ctl (and the library it links) from another build, an
earlier version say, so that the two can be compared on the same machine.
"""

import os
import re
import statistics
import subprocess
import time

from ctl_bench import PERIOD_MS, bench_parser, build_qmboard, quantile, report, switch_errors

# Against the reference writer: CPU ratio, interval error p99 ratio, and the
# tool's poll and read calls per request the board saw.
TARGET_CPU = 2.0
TARGET_P99 = 1.5
TARGET_CALLS = 3
# Side by side: what blinks, on how many boards.
RUNS = [("1 output", ["usb1"], 1), ("4 outputs", ["usb1", "usb2", "vcc12-1", "vcc24-1"], 1),
        ("12 outputs (all)", ["all"], 1), ("8 boards, all", ["all"], 8)]


def cpu_ns(pid):
    """Time the process has spent on a CPU, user and system, in ns."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def line_calls(trace, device):
    """The poll and read calls on the board's line in an strace record: those on
    the descriptor its device was opened as (start-up's reads of libraries and
    /proc are no part of the line's cost)."""
    fd, calls = None, 0
    opened = re.compile(r'^openat\(AT_FDCWD, "' + re.escape(device) + r'", .*\) = (\d+)')
    with open(trace) as f:
        for line in f:
            if (m := opened.match(line)):
                fd = m.group(1)
            elif fd and re.match(r"^(read\(|p?poll\(\[\{fd=)" + fd + r"[,}]", line):
                calls += 1
    return calls


def run_side_by_side(qmboard, bin_dir, outputs, boards, seconds, work, trace=False, ctl=None):
    """qm5810ctl blink of these outputs on `boards` paced emulators, and as many
    reference writers, each on an emulator of its own, all at the same time for
    the same periods. CPU of each kind (summed, as a share of one core), the
    interval errors of each from the emulators' logs, and with trace the tools'
    poll and read calls on the line (strace) per request the boards saw."""
    periods = seconds * 1000 // PERIOD_MS
    frames = subprocess.run([os.path.join(bin_dir, "reference_frames"), *outputs], capture_output=True, text=True,
                            check=True).stdout
    ctl = ctl or os.path.join(bin_dir, "qm5810ctl")
    emus = [qmboard.Emulator("qm5810", instant=False, bin_dir=bin_dir) for _ in range(2 * boards)]
    try:
        procs = []
        start = time.monotonic()
        for i in range(boards):
            tool = [ctl, "--device", emus[i].device, "--json", "blink", *outputs, "--period", str(PERIOD_MS),
                    "--duration", str(seconds)]
            if trace:
                tool = ["strace", "-o", os.path.join(work, f"strace{i}.txt"), "-e",
                        "trace=openat,ppoll,poll,pselect6,select,read", *tool]
            procs.append(("tool", subprocess.Popen(tool, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)))
            writer = subprocess.Popen([os.path.join(bin_dir, "reference_writer"), emus[boards + i].device,
                                       str(PERIOD_MS), str(periods)], stdin=subprocess.PIPE)
            writer.stdin.write(frames.encode())
            writer.stdin.close()
            procs.append(("writer", writer))
        # Blinking, not starting up: the time on a CPU (schedstat, ns) from 2 s
        # in to 1 s before the end.
        time.sleep(2)
        first = [cpu_ns(p.pid) for _, p in procs]
        steady_from = time.monotonic()
        time.sleep(max(0.5, seconds - 3))
        steady = {"tool": 0.0, "writer": 0.0}
        for (kind, p), before_ns in zip(procs, first):
            steady[kind] += (cpu_ns(p.pid) - before_ns) / 1e9
        steady_wall = time.monotonic() - steady_from
        cpu = {"tool": 0.0, "writer": 0.0}
        for kind, proc in procs:
            _, status, usage = os.wait4(proc.pid, 0)
            proc.returncode = os.waitstatus_to_exitcode(status)
            if proc.returncode != 0:
                said = proc.stderr.read().decode() if proc.stderr else ""
                raise RuntimeError(f"{kind} ended with {proc.returncode}: {said}")
            cpu[kind] += usage.ru_utime + usage.ru_stime
        wall = time.monotonic() - start
        tool_errors = sum((switch_errors(e)[1] for e in emus[:boards]), [])
        writer_errors = sum((switch_errors(e)[1] for e in emus[boards:]), [])
        figures = {
            "tool_cpu": steady["tool"] / steady_wall, "writer_cpu": steady["writer"] / steady_wall,
            "tool_cpu_whole_run": cpu["tool"] / wall, "writer_cpu_whole_run": cpu["writer"] / wall,
            "tool_p99_ms": quantile(tool_errors, 0.99), "writer_p99_ms": quantile(writer_errors, 0.99),
            "tool_median_ms": statistics.median(tool_errors), "writer_median_ms": statistics.median(writer_errors),
        }
        if trace:
            calls = sum(line_calls(os.path.join(work, f"strace{i}.txt"), emus[i].device) for i in range(boards))
            requests = sum(len(e.requests()) for e in emus[:boards])
            figures["calls_per_request"] = calls / requests
        return figures
    finally:
        for e in emus:
            e.remove()


def reference_rows(name, got):
    cpu_ratio = got["tool_cpu"] / got["writer_cpu"]
    p99_ratio = got["tool_p99_ms"] / got["writer_p99_ms"]
    rows = [
        (f"blink {name} beside the reference writer: CPU, tool / writer",
         f"{got['tool_cpu'] * 100:.3f} / {got['writer_cpu'] * 100:.3f} %", "", ""),
        ("  CPU ratio", f"{cpu_ratio:.1f}x", f"<= {TARGET_CPU:.0f}x", cpu_ratio <= TARGET_CPU),
        ("  interval error median, tool / writer",
         f"{got['tool_median_ms']:.3f} / {got['writer_median_ms']:.3f} ms", "", ""),
        ("  interval error p99, tool / writer", f"{got['tool_p99_ms']:.3f} / {got['writer_p99_ms']:.3f} ms", "", ""),
        ("  p99 ratio", f"{p99_ratio:.2f}x", f"<= {TARGET_P99}x", p99_ratio <= TARGET_P99),
    ]
    if "calls_per_request" in got:
        calls = got["calls_per_request"]
        rows.append(("  poll and read calls on the line per request (strace, 10 periods)", f"{calls:.2f}",
                     f"<= {TARGET_CALLS}", calls <= TARGET_CALLS))
    return rows


def main():
    parser = bench_parser(__doc__)
    parser.add_argument("--quick", action="store_true", help="21 s of each run instead of 60")
    parser.add_argument("--tool-from", metavar="BUILD", help="the qm5810ctl of another build")
    opts = parser.parse_args()
    qmboard = build_qmboard(opts.build)
    bin_dir = os.path.join(opts.build, "bin")
    tool = os.path.join(opts.tool_from, "bin", "qm5810ctl") if opts.tool_from else None
    seconds = 21 if opts.quick else 60
    work = os.path.join(opts.build, "reference-bench")
    os.makedirs(work, exist_ok=True)
    figures, rows = {}, []
    for name, outputs, boards in RUNS:
        got = run_side_by_side(qmboard, bin_dir, outputs, boards, seconds, work, ctl=tool)
        if boards == 1 and outputs == ["all"]:
            # Ten periods under strace: a run of their own, as strace slows what it watches, and
            # only its calls are taken (its CPU is strace's doing).
            traced = run_side_by_side(qmboard, bin_dir, outputs, 1, 3, work, trace=True, ctl=tool)
            got["calls_per_request"] = traced["calls_per_request"]
        figures[name] = got
        rows += reference_rows(name, got)
    report(rows, figures, opts.json)


if __name__ == "__main__":
    main()
