"""Benchmark of the command-line tools and the Python package against the paced
QM5810 emulator (the line's real rate, 9600 baud): `qm5810ctl set` of five
outputs with read-back against the wire time of its frames, a batch of 20
steps against its frames' wire time plus one open (and the same 20 steps as
separate runs), how soon `wait` sees a level change, a qmboard set of one
output with read-back against its frames' wire time, and `qm5810ctl blink all`
at 300 ms as the emulator's request log sees it, with the tool's CPU. Prints
one table with each figure beside its target; nothing passes or fails.

    python3 bench/ctl_bench.py [--build build] [--quick] [--json FILE]
"""

import argparse
import collections
import json
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

TARGET_SET_RATIO = 1.10
TARGET_BATCH_RATIO = 1.10
BATCH_STEPS = 20
WAIT_INTERVAL_MS = 50
TARGET_PYTHON_SET_RATIO = 1.10
TARGET_MEDIAN_MS = 0.5
TARGET_P99_MS = 2.0
TARGET_CPU = 0.01
PERIOD_MS = 300
SET_OUTPUTS = ["usb1", "usb2", "vcc12-1", "vcc24-1", "gpio0"]

# The line rate and the frames' sizes, from the codec (reference_frames
# --exchanges), set by main: each bank operation's exchange, a frame's bytes
# beyond its payload, bits a byte.
LINE = {}


def line_ms(n_bytes):
    """Wire time of n_bytes at the line's rate."""
    return n_bytes * LINE["bits_per_byte"] * 1000 / LINE["baud"]


def exchange_bytes(name):
    """Bytes on the line of one C operation's exchange, request and answer frames."""
    if name in ("MC_API_INITPORT_5810", "MC_API_CLOSEPORT_5810"):
        return 0  # opens or closes the port, no exchange
    return LINE["exchange_bytes"][name]


def operations(record):
    return [line for line in record if line.get("record") == "operation"]


OPEN_OPERATIONS = ("MC_API_INITPORT_5810", "MC_FIRMWARE_VERSION", "MC_API_VERSION")


def wire_ms(record, with_open=True):
    """Wire time of the exchanges in a --log record, both directions."""
    total = 0
    for op in operations(record):
        name = op["operation"]
        if not with_open and name in OPEN_OPERATIONS:
            continue
        if name in ("MC_FIRMWARE_VERSION", "MC_API_VERSION"):
            total += 2 * LINE["frame_bytes"] + len(op.get("text", "").encode())
        else:
            total += exchange_bytes(name)
    return line_ms(total)


def quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, int(round(q * len(ordered) + 0.5)) - 1))]


def bench_set(ctl, emu, runs, work):
    """The whole command as a script runs it, process start to exit."""
    elapsed, wires = [], []
    for i in range(runs):
        level = "hi" if i % 2 == 0 else "lo"
        log = os.path.join(work, f"set{i}.jsonl")
        if os.path.exists(log):
            os.remove(log)  # the tool appends
        args = [ctl, "--device", emu.device, "--log", log, "set", *[f"{name}={level}" for name in SET_OUTPUTS]]
        start = time.monotonic()
        done = subprocess.run(args, capture_output=True, text=True)
        elapsed.append((time.monotonic() - start) * 1000)
        if done.returncode != 0:
            raise RuntimeError(f"set failed ({done.returncode}): {done.stderr}")
        with open(log) as f:
            wires.append(wire_ms([json.loads(line) for line in f]))
    wire = statistics.median(wires)
    median = statistics.median(elapsed)
    return {"set_ms": median, "set_wire_ms": wire, "set_ratio": median / wire}


def read_record(path):
    with open(path) as f:
        return [json.loads(line) for line in f]


def open_ms(record):
    """The open as the record times it: the port, and the version reads it needs."""
    return sum(op["duration_ms"] for op in operations(record) if op["operation"] in OPEN_OPERATIONS)


def bench_batch(ctl, emu, runs, work):
    """A step file of 20 switches with read-back, as one run; then the same 20
    steps as 20 runs of the tool, each with its own open."""
    steps = [f"set usb{1 + i % 7}={'hi' if (i // 7) % 2 == 0 else 'lo'}" for i in range(BATCH_STEPS)]
    path = os.path.join(work, "steps.txt")
    with open(path, "w") as f:
        f.write("\n".join(steps) + "\n")
    elapsed, bounds, wires, opens = [], [], [], []
    for i in range(runs):
        log = os.path.join(work, f"batch{i}.jsonl")
        if os.path.exists(log):
            os.remove(log)
        start = time.monotonic()
        done = subprocess.run([ctl, "--device", emu.device, "--log", log, "batch", path], capture_output=True,
                              text=True)
        elapsed.append((time.monotonic() - start) * 1000)
        if done.returncode != 0:
            raise RuntimeError(f"batch failed ({done.returncode}): {done.stderr}")
        record = read_record(log)
        wire, opened = wire_ms(record, with_open=False), open_ms(record)
        wires.append(wire)
        opens.append(opened)
        bounds.append(TARGET_BATCH_RATIO * wire + opened)
    separate = time.monotonic()
    for step in steps:
        if subprocess.run([ctl, "--device", emu.device, *step.split()], capture_output=True).returncode != 0:
            raise RuntimeError(f"{step} failed")
    separate = (time.monotonic() - separate) * 1000
    median = statistics.median(elapsed)
    return {"batch_ms": median, "batch_wire_ms": statistics.median(wires), "batch_open_ms": statistics.median(opens),
            "batch_bound_ms": statistics.median(bounds), "batch_separate_ms": separate}


def bench_wait(ctl, emu, runs):
    """From the level changing on the board (the emulator has taken the line)
    to the end of `wait`: at most one interval and one read's wire time, and
    the tool's close."""
    read_wire = line_ms(exchange_bytes("MC_API_EXT_GPIO_MULTI_READ"))
    latencies = []
    for i in range(runs):
        emu.control("gpio 3 0")
        proc = subprocess.Popen([ctl, "--device", emu.device, "wait", "gpio3=hi", "--timeout", "30", "--interval",
                                 str(WAIT_INTERVAL_MS)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        reads = emu.count("MC_API_EXT_GPIO_MULTI_READ")
        while emu.count("MC_API_EXT_GPIO_MULTI_READ") < reads + 3:
            time.sleep(0.01)
        # Somewhere in the interval, not just after a read.
        time.sleep((i % 5) * WAIT_INTERVAL_MS / 5000)
        emu.control("gpio 3 1")
        changed = time.monotonic()
        _, err = proc.communicate(timeout=30)
        latencies.append((time.monotonic() - changed) * 1000)
        if proc.returncode != 0:
            raise RuntimeError(f"wait failed ({proc.returncode}): {err}")
    return {"wait_median_ms": statistics.median(latencies), "wait_p90_ms": quantile(latencies, 0.9),
            "wait_max_ms": max(latencies), "wait_bound_ms": WAIT_INTERVAL_MS + read_wire}


def bench_python_set(qmboard, emu, runs):
    """qmboard's set of one output and its read-back, on a board opened once:
    the ctypes path, no process started."""
    wire = line_ms(exchange_bytes("MC_API_USB_SINGLE_WRITE") + exchange_bytes("MC_API_USB_MULTI_READ"))
    elapsed = []
    with qmboard.Qm5810(emu.device) as board:
        for i in range(runs):
            start = time.monotonic()
            board.set(usb3=i % 2 == 0)
            elapsed.append((time.monotonic() - start) * 1000)
    median = statistics.median(elapsed)
    return {"python_set_ms": median, "python_set_wire_ms": wire, "python_set_ratio": median / wire}


def bench_parser(doc):
    """A benchmark's command line: its description from its docstring, the
    build to measure (QM_BUILD_DIR, else build/) and where to write the figures."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("QM_BUILD_DIR", os.path.join(ROOT, "build")))
    parser.add_argument("--json", help="also write the figures to this file")
    return parser


def build_qmboard(build):
    """The build tree's qmboard, laid out there as installed."""
    sys.path.insert(0, os.path.join(build, "lib", "python3", "dist-packages"))
    import qmboard
    return qmboard


def switch_errors(emu, before=0):
    """Per output (operation and target), the times its switches reached the
    board, as the emulator's log has them: how many outputs, and each interval's
    distance from the period (ms)."""
    times = collections.defaultdict(list)
    for r in emu.requests()[before:]:
        if r.operation.endswith("_SINGLE_WRITE"):
            times[(r.operation, r.args[0])].append(r.time)
    errors = []
    for stamps in times.values():
        errors += [abs((b - a) * 1000 - PERIOD_MS) for a, b in zip(stamps, stamps[1:])]
    return len(times), errors


def bench_blink(ctl, emu, seconds):
    before = len(emu.requests())
    start = time.monotonic()
    proc = subprocess.Popen([ctl, "--device", emu.device, "--json", "blink", "all", "--period", str(PERIOD_MS),
                             "--duration", str(seconds)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    out, err = proc.stdout.read(), proc.stderr.read()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"blink ended with {proc.returncode}: {err}")
    summary = json.loads(out)
    commanded = sum(o["commanded"] for o in summary["outputs"])
    confirmed = sum(o["confirmed"] for o in summary["outputs"])

    outputs, errors = switch_errors(emu, before)
    return {
        "blink_outputs": outputs,
        "blink_intervals": len(errors),
        "blink_median_ms": statistics.median(errors),
        "blink_p99_ms": quantile(errors, 0.99),
        "blink_max_ms": max(errors),
        "blink_commanded": commanded,
        "blink_confirmed": confirmed,
        "blink_cpu": (usage.ru_utime + usage.ru_stime) / wall,
        "blink_tool_median_ms": statistics.median(o["interval_error_ms"]["median"] for o in summary["outputs"]),
    }


def main():
    parser = bench_parser(__doc__)
    parser.add_argument("--quick", action="store_true", help="21 s of blinking instead of 60")
    opts = parser.parse_args()
    qmboard = build_qmboard(opts.build)
    bin_dir = os.path.join(opts.build, "bin")
    ctl = os.path.join(bin_dir, "qm5810ctl")
    LINE.update(json.loads(subprocess.run([os.path.join(bin_dir, "reference_frames"), "--exchanges"], check=True,
                                          capture_output=True, text=True).stdout))
    # A whole number of periods: the switch that leaves the outputs low then
    # falls on the schedule too, and counts as one of its intervals.
    seconds = 21 if opts.quick else 60
    work = os.path.join(opts.build, "ctl-bench")
    os.makedirs(work, exist_ok=True)

    with qmboard.Emulator("qm5810", instant=False, bin_dir=bin_dir) as emu:
        figures = bench_set(ctl, emu, 10 if opts.quick else 30, work)
        figures.update(bench_batch(ctl, emu, 3 if opts.quick else 10, work))
        figures.update(bench_wait(ctl, emu, 10 if opts.quick else 30))
        figures.update(bench_python_set(qmboard, emu, 20 if opts.quick else 100))
        figures.update(bench_blink(ctl, emu, seconds))

    rows = [
        ("set, 5 outputs + read-back (whole command)", f"{figures['set_ms']:.1f} ms", "", ""),
        (f"  wire time of its frames at {LINE['baud']} baud", f"{figures['set_wire_ms']:.1f} ms", "", ""),
        ("  command / wire time", f"{figures['set_ratio']:.2f}", f"<= {TARGET_SET_RATIO:.2f}",
         figures["set_ratio"] <= TARGET_SET_RATIO),
        (f"batch of {BATCH_STEPS} set steps + read-back (whole command)", f"{figures['batch_ms']:.1f} ms", "", ""),
        (f"  wire time of its steps' frames at {LINE['baud']} baud", f"{figures['batch_wire_ms']:.1f} ms", "", ""),
        ("  its one open (port and version reads)", f"{figures['batch_open_ms']:.1f} ms", "", ""),
        (f"  command <= {TARGET_BATCH_RATIO:.2f} x wire + one open", f"{figures['batch_ms']:.1f} ms",
         f"<= {figures['batch_bound_ms']:.0f}", figures["batch_ms"] <= figures["batch_bound_ms"]),
        (f"  the same {BATCH_STEPS} steps as separate runs", f"{figures['batch_separate_ms']:.1f} ms", "", ""),
        (f"wait --interval {WAIT_INTERVAL_MS}: level change to its end, median", f"{figures['wait_median_ms']:.1f} ms",
         "", ""),
        ("  90th percentile (one interval + one read's wire time)", f"{figures['wait_p90_ms']:.1f} ms",
         f"<= {figures['wait_bound_ms']:.1f}", figures["wait_p90_ms"] <= figures["wait_bound_ms"]),
        ("  max (and the tool's end, on a loaded machine)", f"{figures['wait_max_ms']:.1f} ms", "", ""),
        ("qmboard set, 1 output + read-back (board open)", f"{figures['python_set_ms']:.1f} ms", "", ""),
        (f"  wire time of its frames at {LINE['baud']} baud", f"{figures['python_set_wire_ms']:.1f} ms", "", ""),
        ("  set / wire time", f"{figures['python_set_ratio']:.2f}", f"<= {TARGET_PYTHON_SET_RATIO:.2f}",
         figures["python_set_ratio"] <= TARGET_PYTHON_SET_RATIO),
        (f"blink all at {PERIOD_MS} ms for {seconds} s: interval error median (emulator log)",
         f"{figures['blink_median_ms']:.3f} ms", f"<= {TARGET_MEDIAN_MS}", figures["blink_median_ms"] <= TARGET_MEDIAN_MS),
        ("  interval error p99", f"{figures['blink_p99_ms']:.3f} ms", f"<= {TARGET_P99_MS}",
         figures["blink_p99_ms"] <= TARGET_P99_MS),
        ("  interval error max", f"{figures['blink_max_ms']:.3f} ms", "", ""),
        ("  confirmed / commanded", f"{figures['blink_confirmed']} / {figures['blink_commanded']}", "equal",
         figures["blink_confirmed"] == figures["blink_commanded"]),
        ("  CPU of qm5810ctl", f"{figures['blink_cpu'] * 100:.2f} %", f"<= {TARGET_CPU * 100:.0f} %",
         figures["blink_cpu"] <= TARGET_CPU),
    ]
    report(rows, figures, opts.json)


def report(rows, figures, json_path=None):
    """The table, each figure beside its target and "met" or "MISSED"; with
    json_path, every figure in that file too."""
    width = max(len(r[0]) for r in rows)
    value_width = max(len(r[1]) for r in rows)
    for name, value, target, met in rows:
        verdict = "" if met == "" else ("met" if met else "MISSED")
        print(f"{name:<{width}}  {value:>{value_width}}  {target:>8}  {verdict}")
    if json_path:
        with open(json_path, "w") as f:
            json.dump(figures, f, indent=1)


if __name__ == "__main__":
    main()
