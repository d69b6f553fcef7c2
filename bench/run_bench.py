"""The benchmark: our libraries against the emulators at the real line rate and
both programs driven by the main-loop probe, printed as one table of figures,
each beside its target. Run through scripts/bench.sh (it builds and gives a
private X server); --quick shortens every run, --long is the hour-long run on
two loaded cores, --shots DIR saves every page of both windows."""

import argparse
import collections
import contextlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from qmboard import Emulator  # scripts/bench.sh puts the build tree's qmboard and testkit on PYTHONPATH
from qmtest.rows import QM5610_SWITCHES, QM5810_SWITCHES

TARGET_EFFICIENCY = 1.10
TARGET_STALL_MS = 20.0
# The longest stall with 12 rows + scan at spread phases, against the scan read's wire time.
TARGET_STALL_OF_SCAN = 1.10
TARGET_BURST_STALL_MS = 40.0
# From a hang-up to the message bar, 12 rows blinking: the next turn after the call that finds it.
TARGET_BAR_MEDIAN_MS = 40.0
TARGET_BAR_MAX_MS = 80.0
TARGET_LINE_SHARE = 0.10
TARGET_BLINK_MEDIAN_MS = 1.0
TARGET_BLINK_P99_MS = 2.0
TARGET_STARTUP = 1.10
TARGET_MEMORY = 1.10
# CPU of a program with everything blinking, against the control window
# (control_window.cpp) with the same rows in plain boxes, run beside it.
TARGET_CPU_RATIO = 1.5
# qm5810_testap with 1, 4 and 12 rows blinking and the auto scan, against the
# control window with as many rows and its scan label.
TARGET_ROWS_CPU_RATIO = 1.2
CPU_ROW_COUNTS = (1, 4, 12)
PERIOD_S = 0.300


def response_bound_ms(bins):
    """The longest answer wait of any call the program makes during the run (a
    switch's: its frames at the line rate plus the link's margin), in ms, from
    the codec through reference_frames."""
    out = subprocess.run([os.path.join(bins, "reference_frames"), "--exchanges"], check=True, capture_output=True,
                         text=True).stdout
    return json.loads(out)["switch_answer_wait_ms"]


def scan_wire_ms(bins):
    """The GPIO scan read's exchange at the line rate, in ms, from the codec through reference_frames."""
    out = subprocess.run([os.path.join(bins, "reference_frames"), "--exchanges"], check=True, capture_output=True,
                         text=True).stdout
    facts = json.loads(out)
    return facts["exchange_bytes"]["MC_API_EXT_GPIO_MULTI_READ"] * facts["bits_per_byte"] / facts["baud"] * 1000


def read_probe(path):
    figures, lines = {}, []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                lines.append(line.rstrip("\n"))
                key, _, value = line.strip().partition(" ")
                figures[key] = value
    return figures, lines


def wait_probe(path, key, timeout, proc=None):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        figures, _ = read_probe(path)
        if key in figures:
            return figures
        if proc is not None and proc.poll() is not None:
            break
        time.sleep(0.02)
    raise TimeoutError(f"the probe did not report {key!r} in {path}")


def program_env(bins, libs, probe_out, extra=None):
    env = dict(os.environ)
    env.pop("GDK_GL", None)
    env.update({"NO_AT_BRIDGE": "1", "QM_PROBE_OUT": probe_out,
                "LD_PRELOAD": os.path.join(libs, "libqm_main_loop_probe.so")})
    env.update(extra or {})
    return env


# ---- 1. wire efficiency ----

def wire(bins, calls):
    rows = []
    for board in ("qm5810", "qm5610"):
        with Emulator(board, bin_dir=bins) as emu:
            out = subprocess.run([os.path.join(bins, "wire_bench"), board, emu.device, str(calls)], capture_output=True,
                                 text=True, check=True, env={**os.environ, "QM5610_DEVICE": ""}).stdout
        for line in out.splitlines():
            name, size, wire_us, rtt_us, caller_us = line.split()
            rows.append({"board": board, "operation": name, "bytes": int(size), "wire_ms": float(wire_us) / 1000,
                         "round_trip_ms": float(rtt_us) / 1000, "caller_ms": float(caller_us) / 1000})
    return rows


# ---- 2, 3, 5. the blinking run ----

PROGRAMS = {"qm5810": "qm5810_testap", "qm5610": "qm5610_utility"}


def output_of(board, row):
    """qm5810: 'USB3' -> ((operation, '4'),), 'VCC12_2' -> ((operation, '2'),); qm5610: 'USB3' -> ('USB_CH3_ON', ...)."""
    return QM5610_SWITCHES[row] if board == "qm5610" else (QM5810_SWITCHES[row],)


def switch_times(board, log):
    """Times of the board's switches, by the key output_of gives."""
    switches = collections.defaultdict(list)
    with open(log) as f:
        for line in f:
            words = line.split()
            if board == "qm5810" and len(words) == 4 and words[1].endswith("_SINGLE_WRITE"):
                switches[(words[1], words[2])].append(float(words[0]))
            elif board == "qm5610" and len(words) >= 2 and words[1].startswith("USB_CH"):
                switches[words[1]].append(float(words[0]))
    return switches


def blink_errors(times, start=None, end=None):
    """|interval - period| in ms of the switches between start and end (s)."""
    times = [t for t in times if (start is None or t >= start) and (end is None or t < end)]
    return [abs((b - a) - PERIOD_S) * 1000 for a, b in zip(times, times[1:])]


def median_p99(errors):
    errors = sorted(errors)
    if not errors:
        return float("nan"), float("nan")
    return statistics.median(errors), errors[min(len(errors) - 1, int(0.99 * len(errors)))]


def blink_run(bins, libs, seconds, board_event=None, phases="spread", board="qm5810", control=False, stretch_s=0,
              event_after_s=0.0, rows=0):
    """One probe-driven run of a program with every row (or its first ROWS)
    blinking at 300 ms (and the auto scan); with control, the control window
    runs beside it with as many rows."""
    folder = tempfile.mkdtemp(prefix="qm-bench-")
    probe_out = os.path.join(folder, "probe.out")
    with Emulator(board, bin_dir=bins) as emu:
        env = program_env(bins, libs, probe_out, {f"{board.upper()}_DEVICE": emu.device, "QM_PROBE_DRIVE": board,
                                                  "QM_PROBE_SECONDS": str(seconds), "QM_PROBE_PHASES": phases,
                                                  "QM_PROBE_WINDOW_S": str(stretch_s),
                                                  "QM_PROBE_ROWS": str(rows)})
        proc = subprocess.Popen([os.path.join(bins, PROGRAMS[board])], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        beside = None
        if control:
            beside = subprocess.Popen([os.path.join(bins, "control_window"), board, str(seconds)] +
                                      ([str(rows)] if rows else []),
                                      env={**os.environ, "NO_AT_BRIDGE": "1"}, stdout=subprocess.PIPE, text=True)
        try:
            wait_probe(probe_out, "start", 30, proc)
            if board_event:
                time.sleep(event_after_s)
                event_ns = time.monotonic_ns()
                emu.send(board_event)
            wait_probe(probe_out, "done", seconds + 30, proc)
            proc.wait(10)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        control_cpu = None
        if beside is not None:
            out, _ = beside.communicate(timeout=seconds + 30)
            control_cpu = float(out.split()[0])
        switches = switch_times(board, emu.log_path)
    figures, lines = read_probe(probe_out)
    # Each run's probe file is read: the folder goes, not a hundred of them a run.
    shutil.rmtree(folder, ignore_errors=True)
    result = {k: float(figures[k]) for k in ("wall_ns", "cpu_ns", "line_wait_ns", "stall_max_ns", "stall_max_line_ns",
                                             "stall_max_cpu_ns", "stall_p99_ns", "busy_ns", "window_draws", "drawn_px",
                                             "wake_late_p99_ns", "wake_late_max_ns", "setup_stall_max_ns")
              if k in figures}
    result["control_cpu"] = control_cpu
    if board_event and "bar_shown" in figures:
        result["bar_after_ms"] = (int(figures["bar_shown"]) - event_ns) / 1e6
    result["stderr"] = proc.stderr.read() if proc.stderr else ""
    counters = dict(w.split("=") for w in figures.get("counters", "").split())
    errors, rows, every = [], [], []
    for row, shown in counters.items():
        times = sorted(t for key in output_of(board, row) for t in switches.get(key, []))
        every.append(times)
        errors += blink_errors(times)
        rows.append({"row": row, "counter": int(shown), "seen": len(times)})
    result["rows"] = rows
    result["intervals"] = len(errors)
    result["blink_median_ms"], result["blink_p99_ms"] = median_p99(errors)
    result["blink_max_ms"] = max(errors) if errors else float("nan")
    # Stretches: the probe's stalls, and the blink errors of the same stretch of
    # the board's log, counted from the first switch.
    stretches = []
    first = min((t[0] for t in every if t), default=0.0)
    for line in lines:
        if not line.startswith("stretch "):
            continue
        words = line.split()
        st = dict(zip(words[2::2], (int(v) for v in words[3::2])))
        k = int(words[1])
        errs = [e for t in every for e in blink_errors(t, first + k * stretch_s, first + (k + 1) * stretch_s)]
        med, p99 = median_p99(errs)
        stretches.append({"stretch": k, "minutes": (st["end_ns"] - st["start_ns"]) / 6e10,
                          "stall_max_ms": st["stall_max_ns"] / 1e6, "stall_max_line_ms": st["stall_max_line_ns"] / 1e6,
                          "stall_max_cpu_ms": st.get("stall_max_cpu_ns", 0) / 1e6,
                          "stall_p99_ms": st["stall_p99_ns"] / 1e6, "blink_median_ms": med, "blink_p99_ms": p99,
                          "wake_late_p99_ms": st.get("wake_late_p99_ns", 0) / 1e6,
                          "wake_late_max_ms": st.get("wake_late_max_ns", 0) / 1e6, "intervals": len(errs)})
    result["stretches"] = stretches
    return result


def bar_trials(bins, libs, count):
    """Hang-ups at points that move through the rows' period: the time to the bar of each (None: it never came)."""
    return [blink_run(bins, libs, 3, "hangup", event_after_s=1.0 + 0.037 * k).get("bar_after_ms") for k in range(count)]


# ---- 4. start-up and memory ----

def startup(bins, libs, rounds):
    emu = Emulator("qm5810", bin_dir=bins)
    programs = {"bare_window": ([os.path.join(bins, "bare_window")], {}),
                "bare_window_label": ([os.path.join(bins, "bare_window"), "--label"], {}),
                "bare_window_nogl": ([os.path.join(bins, "bare_window")], {"GDK_GL": "disable"}),
                "qm5810_testap": ([os.path.join(bins, "qm5810_testap")], {}),
                "qm5610_utility": ([os.path.join(bins, "qm5610_utility")], {})}
    times, peaks = collections.defaultdict(list), collections.defaultdict(list)
    steps = collections.defaultdict(lambda: collections.defaultdict(list))
    widgets = {}
    folder = tempfile.mkdtemp(prefix="qm-bench-start-")
    try:
        for i in range(rounds):
            for name, (argv, extra) in programs.items():
                probe_out = os.path.join(folder, f"{name}-{i}.out")
                env = program_env(bins, libs, probe_out, {"QM5810_DEVICE": emu.device, **extra})
                start = time.monotonic_ns()
                proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                figures = wait_probe(probe_out, "mapped", 20, proc)
                # Let the first paint finish before reading the peak.
                time.sleep(0.4)
                with open(f"/proc/{proc.pid}/status") as f:
                    hwm = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
                proc.terminate()
                proc.wait(5)
                times[name].append((int(figures["mapped"]) - start) / 1e6)
                if "widgets" in figures:
                    widgets[name] = int(figures["widgets"])
                if "search_ns" in figures:
                    steps[name]["search_USB_Device"].append(int(figures["search_ns"]) / 1e6)
                marks = [("exec", start)] + [(k, int(figures[k])) for k in ("gtk_init_enter", "gtk_init_leave",
                                                                            "show_all_enter", "show_all_leave", "mapped")
                                             if k in figures]
                for (_, a), (b, t) in zip(marks, marks[1:]):
                    steps[name][b].append((t - a) / 1e6)
                peaks[name].append(hwm / 1024)
    finally:
        emu.remove()
        shutil.rmtree(folder, ignore_errors=True)
    return {name: {"startup_ms": statistics.median(times[name]), "peak_mib": statistics.median(peaks[name]),
                   "runs": len(times[name]), "widgets": widgets.get(name, 0),
                   "steps_ms": {k: statistics.median(v) for k, v in steps[name].items()}} for name in programs}


# ---- screenshots ----

def shots(bins, libs, folder):
    """Every notebook page of qm5810_testap and the window of qm5610_utility,
    connected to an instant emulator, as FOLDER/<board>-<page>.png."""
    os.makedirs(folder, exist_ok=True)
    for board, program in PROGRAMS.items():
        probe_out = os.path.join(folder, f"{board}.probe")
        # The device path is shown in the window: the same one in every run.
        device = f"/tmp/qm-shot-{os.getuid()}-{board}"
        with Emulator(board, instant=True, bin_dir=bins) as emu:
            if os.path.lexists(device):
                os.remove(device)
            os.symlink(emu.device, device)
            env = program_env(bins, libs, probe_out, {f"{board.upper()}_DEVICE": device,
                                                      "QM_PROBE_SHOTS": os.path.join(folder, board)})
            proc = subprocess.Popen([os.path.join(bins, program)], env=env, stdout=subprocess.DEVNULL)
            try:
                wait_probe(probe_out, "done", 30, proc)
                proc.wait(10)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                os.remove(device)
        os.remove(probe_out)
    print("\n".join(sorted(os.path.join(folder, f) for f in os.listdir(folder))))


# ---- the hour-long run ----

@contextlib.contextmanager
def busy_processes(count):
    """Processes that keep a core busy each, as other tools on a bench PC, for
    as long as the block runs."""
    procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]
    try:
        yield
    finally:
        for p in procs:
            p.kill()
            p.wait()


def table():
    """The report's heading, and what adds a row under it."""
    out = [f"{'figure':<78} {'measured':>14}  {'target':>10}  verdict", "-" * 116]

    def row(name, measured, target, ok):
        out.append(f"{name:<78} {measured:>14}  {target:>10}  {verdict(ok) if ok is not None else ''}")
    return out, row


def long_run(bins, libs, minutes, stretch_min, json_path):
    """Random phases for MINUTES, then all timers in one iteration for a thirtieth
    of it, both on the cores the benchmark was given with two busy processes."""
    cpus = sorted(os.sched_getaffinity(0))
    print(f"long run: {minutes} min at random phases, then {max(1, minutes // 30)} min started in one iteration, "
          f"on cores {','.join(map(str, cpus))} with two busy processes", flush=True)
    with busy_processes(2):
        results = {"cpus": cpus,
                   "random": blink_run(bins, libs, minutes * 60, phases="random", stretch_s=stretch_min * 60),
                   "burst": blink_run(bins, libs, max(1, minutes // 30) * 60, phases="burst",
                                      stretch_s=stretch_min * 60),
                   # The hang-up to the bar on the same loaded cores, at points through the period.
                   "bar": bar_trials(bins, libs, 8)}
    out, row = table()
    bar_rows(results["bar"], row)
    for label, target in (("random", TARGET_STALL_MS), ("burst", TARGET_BURST_STALL_MS)):
        r = results[label]
        what = "hand-like random phases" if label == "random" else "all timers started in one iteration"
        out.append(f"{what}, per {stretch_min} minutes (12 rows at 300 ms + GPIO auto scan, 9600 baud)")
        for st in r["stretches"]:
            row(f"  minutes {st['stretch'] * stretch_min}-{st['stretch'] * stretch_min + st['minutes']:.0f}: "
                f"longest stall (ms), of it line {st['stall_max_line_ms']:.1f}, CPU {st['stall_max_cpu_ms']:.1f}",
                f"{st['stall_max_ms']:.1f}", f"<= {target:.0f}", st["stall_max_ms"] <= target)
            if label == "random":
                row(f"    blink error median / p99 over {st['intervals']} intervals (ms)",
                    f"{st['blink_median_ms']:.2f} / {st['blink_p99_ms']:.2f}", f"<= {TARGET_BLINK_P99_MS:.0f}",
                    st["blink_p99_ms"] <= TARGET_BLINK_P99_MS)
                row("    poll woke later than asked: p99 / longest (ms)",
                    f"{st['wake_late_p99_ms']:.2f} / {st['wake_late_max_ms']:.1f}", "", None)
        row("  whole run: longest stall / p99 (ms)", f"{r['stall_max_ns'] / 1e6:.1f} / {r['stall_p99_ns'] / 1e6:.1f}",
            f"<= {target:.0f}", r["stall_max_ns"] / 1e6 <= target)
        row("  whole run: blink error median / p99 (ms)", f"{r['blink_median_ms']:.2f} / {r['blink_p99_ms']:.2f}",
            f"<= {TARGET_BLINK_P99_MS:.0f}" if label == "random" else "", r["blink_p99_ms"] <= TARGET_BLINK_P99_MS
            if label == "random" else None)
        row("  CPU of qm5810_testap (share of one core)", f"{r['cpu_ns'] / r['wall_ns'] * 100:.2f} %", "", None)
        unequal = [x for x in r["rows"] if x["seen"] != x["counter"]]
        row(f"  counters equal to the switches the board saw ({sum(x['seen'] for x in r['rows'])} switches)",
            f"{len(r['rows']) - len(unequal)} of {len(r['rows'])} rows", "all", not unequal and bool(r["rows"]))
    print("\n".join(out))
    if json_path:
        with open(json_path, "w") as f:
            json.dump(results, f, indent=1)
    return 0


# ---- the longest stall alone ----

def stall_runs(bins, libs, runs, seconds, busy, json_path):
    """Figure 2's drive (12 rows + auto scan, spread phases) RUNS times: each
    run's longest stall, its line wait and CPU, on the cores given, with BUSY
    processes beside it."""
    cpus = sorted(os.sched_getaffinity(0))
    target = TARGET_STALL_OF_SCAN * scan_wire_ms(bins)
    print(f"longest stall: {runs} runs of {seconds} s on cores {','.join(map(str, cpus))}, {busy} busy processes",
          flush=True)
    with busy_processes(busy):
        results = [blink_run(bins, libs, seconds) for _ in range(runs)]
    out, row = table()
    for k, r in enumerate(results):
        stall = r["stall_max_ns"] / 1e6
        row(f"  run {k + 1}: longest stall (ms), of it line {r['stall_max_line_ns'] / 1e6:.1f}, "
            f"CPU {r['stall_max_cpu_ns'] / 1e6:.1f}", f"{stall:.1f}", f"<= {target:.1f}", stall <= target)
        row("    before it, the clicks that start the rows: longest iteration (ms)",
            f"{r.get('setup_stall_max_ns', 0) / 1e6:.1f}", "", None)
    print("\n".join(out))
    if json_path:
        with open(json_path, "w") as f:
            json.dump(results, f, indent=1)
    return 0


# ---- the table ----

def bar_rows(runs, row):
    """The report's rows of the hang-up to bar figures: median, longest, and the runs whose bar never came."""
    bars = [b for b in runs if b is not None]
    if bars:
        row(f"  hang-up -> message bar shown, 12 rows blinking, {len(bars)} runs: median (ms)",
            f"{statistics.median(bars):.1f}", f"<= {TARGET_BAR_MEDIAN_MS:.0f}",
            statistics.median(bars) <= TARGET_BAR_MEDIAN_MS)
        row("    and the longest (ms)", f"{max(bars):.1f}", f"<= {TARGET_BAR_MAX_MS:.0f}", max(bars) <= TARGET_BAR_MAX_MS)
    if len(bars) < len(runs):
        row("  runs whose bar did not come up", f"{len(runs) - len(bars)}", "0", False)


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--json", help="also write every figure here")
    parser.add_argument("--long", action="store_true", help="the hour-long run on two loaded cores")
    parser.add_argument("--minutes", type=int, default=60, help="length of the --long run")
    parser.add_argument("--shots", metavar="DIR", help="only save every page of both windows into DIR")
    parser.add_argument("--stalls", type=int, metavar="RUNS",
                        help="only the longest stall with 12 rows + auto scan, RUNS runs (10 s, --seconds)")
    parser.add_argument("--seconds", type=int, default=10, help="length of each --stalls run")
    parser.add_argument("--busy", type=int, default=0, help="processes keeping a core busy each during --stalls")
    args = parser.parse_args()
    bins, libs = os.path.join(args.build, "bin"), os.path.join(args.build, "lib")
    if args.shots:
        shots(bins, libs, args.shots)
        return 0
    if args.stalls:
        return stall_runs(bins, libs, args.stalls, args.seconds, args.busy, args.json)
    if args.long:
        return long_run(bins, libs, args.minutes, min(10, args.minutes), args.json)
    calls, seconds, silent_s, gone_s, rounds = (40, 10, 8, 5, 5) if args.quick else (200, 60, 30, 15, 15)
    bar_count = 5 if args.quick else 15

    print(f"benchmark ({'quick' if args.quick else 'full'}): {calls} calls per operation, blinking for {seconds} s, "
          f"silent board {silent_s} s, gone board {gone_s} s, {rounds} start-ups each", flush=True)
    results = {"wire": wire(bins, calls)}
    print("wire efficiency done", flush=True)
    # The program alone on the cores for its stalls and blink timing; the control
    # window, which keeps a core a tenth busy, runs beside the CPU runs only.
    results["answering"] = blink_run(bins, libs, seconds)
    print("answering board done", flush=True)
    results["rows_cpu"] = {n: blink_run(bins, libs, seconds, control=True, rows=n) for n in CPU_ROW_COUNTS}
    print("window CPU by rows done", flush=True)
    results["qm5610"] = blink_run(bins, libs, seconds, board="qm5610", control=True)
    print("qm5610_utility done", flush=True)
    results["silent"] = blink_run(bins, libs, silent_s, "silent on")
    results["gone"] = blink_run(bins, libs, gone_s, "hangup")
    results["bar"] = bar_trials(bins, libs, bar_count)
    print("silent and gone board done", flush=True)
    results["random"] = blink_run(bins, libs, gone_s, phases="random")
    results["burst"] = blink_run(bins, libs, gone_s, phases="burst")
    results["startup"] = startup(bins, libs, rounds)

    out, row = table()
    out.append("1. wire efficiency: median round trip / wire time of both frames (caller waits)")
    for w in results["wire"]:
        eff = w["round_trip_ms"] / w["wire_ms"]
        row(f"  {w['operation']} ({w['bytes']} B, {w['wire_ms']:.2f} ms wire, caller {w['caller_ms']:.2f} ms)",
            f"{eff:.3f}", f"<= {TARGET_EFFICIENCY:.2f}", eff <= TARGET_EFFICIENCY)
    a, s, g = results["answering"], results["silent"], results["gone"]
    bound_ms = response_bound_ms(bins)
    out.append(f"2. main-loop stalls of qm5810_testap, 12 rows at 300 ms + GPIO auto scan ({seconds} s)")
    stall_target = TARGET_STALL_OF_SCAN * scan_wire_ms(bins)
    row(f"  longest stall, board answering (ms; target {TARGET_STALL_OF_SCAN:.2f} x the scan read's wire time)",
        f"{a['stall_max_ns'] / 1e6:.1f}", f"<= {stall_target:.1f}", a["stall_max_ns"] / 1e6 <= stall_target)
    row("  of which waiting on the line / on the CPU (ms)",
        f"{a['stall_max_line_ns'] / 1e6:.1f} / {a.get('stall_max_cpu_ns', 0) / 1e6:.1f}", "", None)
    if "setup_stall_max_ns" in a:
        row("  before it, the clicks that start the rows: longest iteration (ms)",
            f"{a['setup_stall_max_ns'] / 1e6:.1f}", "", None)
    for label, r in (("silent", s), ("gone", g)):
        row(f"  longest stall, board {label} (ms)", f"{r['stall_max_ns'] / 1e6:.1f}", f"<= {bound_ms:.1f}",
            r["stall_max_ns"] / 1e6 <= bound_ms)
        share = r["line_wait_ns"] / r["wall_ns"]
        row(f"  wall time waiting on the line, board {label}", f"{share * 100:.2f} %", f"<= {TARGET_LINE_SHARE * 100:.0f} %",
            share <= TARGET_LINE_SHARE)
    bar_rows(results["bar"], row)
    for label, target in (("random", TARGET_STALL_MS), ("burst", TARGET_BURST_STALL_MS)):
        r = results[label]
        row(f"  the timers started at {label} phases ({gone_s} s): longest stall (ms), p99 {r['stall_p99_ns'] / 1e6:.1f}",
            f"{r['stall_max_ns'] / 1e6:.1f}", f"<= {target:.0f}", r["stall_max_ns"] / 1e6 <= target)
        row("    their blink error median / p99 (ms)", f"{r['blink_median_ms']:.2f} / {r['blink_p99_ms']:.2f}",
            f"<= {TARGET_BLINK_P99_MS:.0f}", r["blink_p99_ms"] <= TARGET_BLINK_P99_MS)
    out.append("3. blink timing as the emulator's log saw it (board answering)")
    row(f"  median interval error over {a['intervals']} intervals (ms)", f"{a['blink_median_ms']:.2f}",
        f"<= {TARGET_BLINK_MEDIAN_MS:.0f}", a["blink_median_ms"] <= TARGET_BLINK_MEDIAN_MS)
    row("  99th percentile interval error (ms)", f"{a['blink_p99_ms']:.2f}", f"<= {TARGET_BLINK_P99_MS:.0f}",
        a["blink_p99_ms"] <= TARGET_BLINK_P99_MS)
    for r in a["rows"]:
        row(f"  {r['row']}: switches seen / counter shown", f"{r['seen']} / {r['counter']}", "equal",
            r["seen"] == r["counter"])
    out.append("4. start-up (exec to window mapped) and peak RSS, medians, run alternately")
    bare = results["startup"]["bare_window"]
    row("  bare GTK 3 window: start-up (ms) / peak RSS (MiB)", f"{bare['startup_ms']:.1f} / {bare['peak_mib']:.1f}",
        "", None)
    labelled = results["startup"]["bare_window_label"]
    row("  the same with one label (fonts loaded): start-up / RSS",
        f"{labelled['startup_ms']:.1f} / {labelled['peak_mib']:.1f}", "", None)
    nogl = results["startup"]["bare_window_nogl"]
    row("  the bare window with GDK_GL=disable, as the programs set it: start-up / RSS",
        f"{nogl['startup_ms']:.1f} / {nogl['peak_mib']:.1f}", "", None)
    for name in ("qm5810_testap", "qm5610_utility"):
        p = results["startup"][name]
        t, m = p["startup_ms"] / bare["startup_ms"], p["peak_mib"] / bare["peak_mib"]
        row(f"  {name} start-up: {p['startup_ms']:.1f} ms, x bare", f"{t:.2f}", f"<= {TARGET_STARTUP:.2f}",
            t <= TARGET_STARTUP)
        row(f"  {name} peak RSS: {p['peak_mib']:.1f} MiB, x bare", f"{m:.2f}", f"<= {TARGET_MEMORY:.2f}",
            m <= TARGET_MEMORY)
    out.append("  steps (ms): exec>gtk_init | gtk_init | building the window | show_all | to mapped")
    for name, p in results["startup"].items():
        st = p["steps_ms"]
        row(f"    {name} ({p['widgets']} widgets)", " | ".join(f"{st.get(k, 0):.0f}" for k in ("gtk_init_enter", "gtk_init_leave",
                                                                      "show_all_enter", "show_all_leave", "mapped")),
            "", None)
    search = results["startup"]["qm5810_testap"]["steps_ms"].get("search_USB_Device")
    if search is not None:
        row("    of qm5810_testap's building: search_USB_Device in libQM5810 (ms)", f"{search:.2f}", "", None)
    out.append("5. CPU (share of one core) with rows blinking at 300 ms, beside the control window with as many rows")

    def cpu_rows(name, r, target):
        cpu = r["cpu_ns"] / r["wall_ns"]
        ratio = cpu / r["control_cpu"] if r["control_cpu"] else float("inf")
        row(f"  {name}: {cpu * 100:.2f} %, control {r['control_cpu'] * 100:.2f} %; x control",
            f"{ratio:.2f}", f"<= {target:.1f}", ratio <= target)
        if r.get("window_draws"):
            row("    window paints per second / mean pixels painted / main loop busy",
                f"{r['window_draws'] / (r['wall_ns'] / 1e9):.1f} / {r['drawn_px'] / r['window_draws']:.0f} / "
                f"{r['busy_ns'] / r['wall_ns'] * 100:.1f} %", "", None)

    for n, r in results["rows_cpu"].items():
        cpu_rows(f"qm5810_testap, {n} row{'s' if n > 1 else ''} + scan", r, TARGET_ROWS_CPU_RATIO)
    cpu_rows("qm5610_utility, 8 rows + sensor poll", results["qm5610"], TARGET_CPU_RATIO)
    q = results["qm5610"]
    unequal = [x for x in q["rows"] if x["seen"] != x["counter"]]
    row(f"  qm5610_utility: counters equal to the switches the board saw ({sum(x['seen'] for x in q['rows'])})",
        f"{len(q['rows']) - len(unequal)} of {len(q['rows'])} rows", "all", not unequal and bool(q["rows"]))
    print("\n".join(out))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
