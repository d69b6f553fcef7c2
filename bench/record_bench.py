"""Benchmark of what the tools read and write beside the board: the memory that
reading a step file costs, whatever the input (an endless pipe, /dev/zero, a
file of the most steps, a 1 MB line), and the size of a burn-in record, `blink
all` at 300 ms against the paced QM5810 emulator, at the default summary level
(measured, then extrapolated to 8 hours) and at `--log-level all` (bytes per
switch line). Prints one table with each figure beside its target; nothing
passes or fails.

    python3 bench/record_bench.py [--build build] [--minutes 10] [--quick] [--json FILE]
"""

import json
import os
import subprocess
import tempfile

from ctl_bench import PERIOD_MS, bench_parser, build_qmboard, report

TARGET_RSS_MB = 20.0
TARGET_BURN_IN_MB = 5.0
BURN_IN_HOURS = 8
MAX_STEPS = 10000  # ctl_support/batch.h's kMaxSteps


def max_rss_mb(args, stdin=None):
    """The tool's peak resident memory, MB, through max_rss (started from this
    interpreter, the tool would inherit its high-water mark), and its exit code."""
    done = subprocess.run([MAX_RSS, *args], stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True)
    [kib] = [line.split()[1] for line in done.stderr.splitlines() if line.startswith("max_rss_kib ")]
    return int(kib) / 1024, done.returncode


MAX_RSS = ""  # bin/max_rss, set by main


def bench_step_files(ctl, work):
    most = os.path.join(work, "most-steps.txt")
    with open(most, "w") as f:
        f.write("set usb1=hi usb2=lo usb3=hi usb4=lo usb5=hi usb6=lo usb7=hi  # a long step\n" * MAX_STEPS)
    long_line = os.path.join(work, "long-line.txt")
    with open(long_line, "w") as f:
        f.write("set " + "x" * 1_000_000 + "\n")
    # A device no board is on: every input is read and checked whole before the open.
    device = ["--device", os.path.join(work, "no-board")]
    figures = {"rss_info_mb": max_rss_mb([ctl, *device, "info"])[0]}
    yes = subprocess.Popen(["yes", "get usb1"], stdout=subprocess.PIPE)
    try:
        figures["rss_endless_pipe_mb"], _ = max_rss_mb([ctl, *device, "batch", "-"], stdin=yes.stdout)
    finally:
        yes.kill()
        yes.wait()
        yes.stdout.close()
    figures["rss_dev_zero_mb"], _ = max_rss_mb([ctl, *device, "batch", "/dev/zero"])
    figures["rss_most_steps_mb"], _ = max_rss_mb([ctl, *device, "batch", most])
    figures["most_steps_bytes"] = os.path.getsize(most)
    figures["rss_long_line_mb"], _ = max_rss_mb([ctl, *device, "batch", long_line])
    return figures


def blink_record(ctl, emu, seconds, path, level):
    args = [ctl, "--device", emu.device, "--log", path, *level, "blink", "all", "--period", str(PERIOD_MS),
            "--duration", str(seconds)]
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"blink ended with {done.returncode}: {done.stderr}")
    with open(path) as f:
        lines = [json.loads(line) for line in f]
    return os.path.getsize(path), lines


def bench_burn_in(ctl, emu, seconds, all_seconds, work):
    size, lines = blink_record(ctl, emu, seconds, os.path.join(work, "summary.jsonl"), [])
    kinds = {}
    for line in lines:
        kinds[line["record"]] = kinds.get(line["record"], 0) + 1
    end = lines[-1]["result"]
    switches = sum(o["commanded"] for o in end["outputs"])
    all_size, all_lines = blink_record(ctl, emu, all_seconds, os.path.join(work, "all.jsonl"),
                                       ["--log-level", "all"])
    switch_lines = [l for l in all_lines if l["record"] == "operation" and l["operation"].endswith("_SINGLE_WRITE")]
    switch_bytes = sum(len(json.dumps(l, separators=(",", ":"))) + 1 for l in switch_lines)
    scale = BURN_IN_HOURS * 3600 / seconds
    return {
        "burn_in_seconds": seconds, "burn_in_bytes": size, "burn_in_lines": len(lines),
        "burn_in_progress_lines": kinds.get("progress", 0), "burn_in_missed_lines": kinds.get("missed", 0),
        "burn_in_switches": switches,
        # The header, the open and the leaving are once a run; the progress lines grow with it.
        "burn_in_8h_mb": size * scale / 1e6,
        "all_seconds": all_seconds, "all_bytes": all_size, "all_8h_mb": all_size * BURN_IN_HOURS * 3600 / all_seconds / 1e6,
        "all_switch_line_bytes": switch_bytes / max(1, len(switch_lines)),
    }


def main():
    parser = bench_parser(__doc__)
    parser.add_argument("--minutes", type=float, default=10, help="the measured burn-in at the summary level")
    parser.add_argument("--quick", action="store_true", help="2 minutes of burn-in instead, 20 s at all")
    parser.add_argument("--memory-only", action="store_true", help="the step files' memory alone")
    opts = parser.parse_args()
    qmboard = build_qmboard(opts.build)
    bin_dir = os.path.join(opts.build, "bin")
    ctl = os.path.join(bin_dir, "qm5810ctl")
    global MAX_RSS
    MAX_RSS = os.path.join(bin_dir, "max_rss")
    seconds = 120 if opts.quick else round(opts.minutes * 60)
    all_seconds = 20 if opts.quick else 60
    with tempfile.TemporaryDirectory(prefix="qm-record-bench-") as work:
        figures = bench_step_files(ctl, work)
        if opts.memory_only:
            for key, value in figures.items():
                print(f"{key} {value:.1f}")
            return
        with qmboard.Emulator("qm5810", instant=False, bin_dir=bin_dir) as emu:
            figures.update(bench_burn_in(ctl, emu, seconds, all_seconds, work))

    f = figures
    rows = [("qm5810ctl info, no board (the tool's own memory)", f"{f['rss_info_mb']:.1f} MB", "", "")]
    for key, what in (("rss_endless_pipe_mb", "batch - from an endless pipe (yes)"),
                      ("rss_dev_zero_mb", "batch /dev/zero"),
                      ("rss_most_steps_mb", f"batch of {MAX_STEPS} steps ({f['most_steps_bytes'] / 1e6:.2f} MB)"),
                      ("rss_long_line_mb", "batch of a 1 MB line")):
        rows.append((f"{what}: peak RSS", f"{f[key]:.1f} MB", f"<= {TARGET_RSS_MB:.0f}", f[key] <= TARGET_RSS_MB))
    rows += [
        (f"blink all at {PERIOD_MS} ms for {seconds} s, default level: record", f"{f['burn_in_bytes']} B", "", ""),
        (f"  lines (progress {f['burn_in_progress_lines']}, missed {f['burn_in_missed_lines']})",
         f"{f['burn_in_lines']}", "", ""),
        ("  switches made", f"{f['burn_in_switches']}", "", ""),
        (f"  extrapolated to {BURN_IN_HOURS} h", f"{f['burn_in_8h_mb']:.2f} MB", f"<= {TARGET_BURN_IN_MB:.0f}",
         f["burn_in_8h_mb"] <= TARGET_BURN_IN_MB),
        (f"blink all at {PERIOD_MS} ms for {all_seconds} s, --log-level all: record", f"{f['all_bytes']} B", "", ""),
        ("  bytes per switch line", f"{f['all_switch_line_bytes']:.0f} B", "", ""),
        (f"  extrapolated to {BURN_IN_HOURS} h", f"{f['all_8h_mb']:.0f} MB", "", ""),
    ]
    report(rows, figures, opts.json)


if __name__ == "__main__":
    main()
