"""The benchmark: our libraries against the emulators at the real line rate and
qm5810_testap driven by the main-loop probe, printed as one table of figures,
each beside its target. Run through scripts/bench.sh (it builds and gives a
private X server); --quick shortens every run."""

import argparse
import collections
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

TARGET_EFFICIENCY = 1.10
TARGET_STALL_MS = 20.0
TARGET_LINE_SHARE = 0.10
TARGET_BLINK_MEDIAN_MS = 1.0
TARGET_BLINK_P99_MS = 5.0
TARGET_STARTUP = 1.25
TARGET_MEMORY = 1.15
TARGET_CPU = 0.02
PERIOD_S = 0.300
# The longest answer wait of any call the program makes during the run (a
# switch: 9 + 7 bytes at 9600 baud plus 25 ms), in ms.
RESPONSE_BOUND_MS = 43.8


class Emulator:
    def __init__(self, binary, *args):
        # The QM5810 board keeps its stored defaults in memory, not in the user's state file.
        own = ["--no-state"] if os.path.basename(binary).startswith("qm5810") else []
        self.proc = subprocess.Popen([binary, *own, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.path = self.proc.stdout.readline().strip()
        if not self.path.startswith("/dev/"):
            raise RuntimeError(f"{binary} printed {self.path!r}")

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def stop(self):
        if self.proc.poll() is None:
            self.send("quit")
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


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
    env.update({"NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory", "QM_PROBE_OUT": probe_out,
                "LD_PRELOAD": os.path.join(libs, "libqm_main_loop_probe.so")})
    env.update(extra or {})
    return env


# ---- 1. wire efficiency ----

def wire(bins, calls):
    rows = []
    for board, emulator in (("qm5810", "qm5810-emulator"), ("qm5610", "qm5610-emulator")):
        emu = Emulator(os.path.join(bins, emulator))
        try:
            out = subprocess.run([os.path.join(bins, "wire_bench"), board, emu.path, str(calls)], capture_output=True,
                                 text=True, check=True, env={**os.environ, "QM5610_DEVICE": ""}).stdout
        finally:
            emu.stop()
        for line in out.splitlines():
            name, size, wire_us, rtt_us, caller_us = line.split()
            rows.append({"board": board, "operation": name, "bytes": int(size), "wire_ms": float(wire_us) / 1000,
                         "round_trip_ms": float(rtt_us) / 1000, "caller_ms": float(caller_us) / 1000})
    return rows


# ---- 2, 3, 5. the blinking run ----

LOG_NAMES = {"USB": "MC_API_USB_SINGLE_WRITE", "VCC12": "MC_API_VCC12_SINGLE_WRITE", "VCC24": "MC_API_VCC24_SINGLE_WRITE"}


def output_of(row):
    """'USB3' -> (operation, '4'); 'VCC12_2' -> (operation, '2')."""
    if row.startswith("USB"):
        return LOG_NAMES["USB"], str(int(row[3:]) + 1)
    family, number = row.split("_")
    return LOG_NAMES[family], number


def blink_run(bins, libs, seconds, board_event=None, phases="spread"):
    folder = tempfile.mkdtemp(prefix="qm-bench-")
    log, probe_out = os.path.join(folder, "requests.log"), os.path.join(folder, "probe.out")
    emu = Emulator(os.path.join(bins, "qm5810-emulator"), "--log", log)
    env = program_env(bins, libs, probe_out, {"QM5810_DEVICE": emu.path, "QM_PROBE_DRIVE": "qm5810",
                                              "QM_PROBE_SECONDS": str(seconds), "QM_PROBE_PHASES": phases})
    proc = subprocess.Popen([os.path.join(bins, "qm5810_testap")], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    try:
        wait_probe(probe_out, "start", 30, proc)
        if board_event:
            emu.send(board_event)
        wait_probe(probe_out, "done", seconds + 30, proc)
        proc.wait(10)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        emu.stop()
    figures, _ = read_probe(probe_out)
    result = {k: float(figures[k]) for k in ("wall_ns", "cpu_ns", "line_wait_ns", "stall_max_ns", "stall_max_line_ns",
                                             "stall_p99_ns", "busy_ns", "window_draws", "drawn_px") if k in figures}
    result["stderr"] = proc.stderr.read() if proc.stderr else ""
    counters = dict(w.split("=") for w in figures.get("counters", "").split())
    switches = collections.defaultdict(list)
    with open(log) as f:
        for line in f:
            words = line.split()
            if len(words) == 4 and words[1].endswith("_SINGLE_WRITE"):
                switches[(words[1], words[2])].append(float(words[0]))
    errors, rows = [], []
    for row, shown in counters.items():
        times = switches.get(output_of(row), [])
        errors += [abs((b - a) - PERIOD_S) * 1000 for a, b in zip(times, times[1:])]
        rows.append({"row": row, "counter": int(shown), "seen": len(times)})
    errors.sort()
    result["rows"] = rows
    result["intervals"] = len(errors)
    result["blink_median_ms"] = statistics.median(errors) if errors else float("nan")
    result["blink_p99_ms"] = errors[min(len(errors) - 1, int(0.99 * len(errors)))] if errors else float("nan")
    result["blink_max_ms"] = errors[-1] if errors else float("nan")
    return result


# ---- 4. start-up and memory ----

def startup(bins, libs, rounds):
    emu = Emulator(os.path.join(bins, "qm5810-emulator"))
    programs = {"bare_window": [os.path.join(bins, "bare_window")],
                "bare_window_label": [os.path.join(bins, "bare_window"), "--label"],
                "qm5810_testap": [os.path.join(bins, "qm5810_testap")],
                "qm5610_utility": [os.path.join(bins, "qm5610_utility")]}
    times, peaks = collections.defaultdict(list), collections.defaultdict(list)
    steps = collections.defaultdict(lambda: collections.defaultdict(list))
    widgets = {}
    folder = tempfile.mkdtemp(prefix="qm-bench-start-")
    try:
        for i in range(rounds):
            for name, argv in programs.items():
                probe_out = os.path.join(folder, f"{name}-{i}.out")
                env = program_env(bins, libs, probe_out, {"QM5810_DEVICE": emu.path})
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
        emu.stop()
    return {name: {"startup_ms": statistics.median(times[name]), "peak_mib": statistics.median(peaks[name]),
                   "runs": len(times[name]), "widgets": widgets.get(name, 0),
                   "steps_ms": {k: statistics.median(v) for k, v in steps[name].items()}} for name in programs}


# ---- what a tick costs to paint, outside the program ----

def repaint(bins, seconds):
    out = {}
    for mode in ("notebook", "tabless", "box"):
        line = subprocess.run([os.path.join(bins, "notebook_repaint"), mode, str(seconds)], capture_output=True,
                              text=True, check=True, env={**os.environ, "NO_AT_BRIDGE": "1"}).stdout.split()
        out[mode] = {"cpu": float(line[0]), "paints_per_s": float(line[1]), "mean_px": float(line[2])}
    return out


# ---- the table ----

def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--json", help="also write every figure here")
    args = parser.parse_args()
    bins, libs = os.path.join(args.build, "bin"), os.path.join(args.build, "lib")
    calls, seconds, silent_s, gone_s, rounds = (40, 10, 8, 5, 5) if args.quick else (200, 60, 30, 15, 15)

    print(f"benchmark ({'quick' if args.quick else 'full'}): {calls} calls per operation, blinking for {seconds} s, "
          f"silent board {silent_s} s, gone board {gone_s} s, {rounds} start-ups each", flush=True)
    results = {"wire": wire(bins, calls)}
    print("wire efficiency done", flush=True)
    results["answering"] = blink_run(bins, libs, seconds)
    print("answering board done", flush=True)
    results["silent"] = blink_run(bins, libs, silent_s, "silent on")
    results["gone"] = blink_run(bins, libs, gone_s, "hangup")
    print("silent and gone board done", flush=True)
    results["random"] = blink_run(bins, libs, gone_s, phases="random")
    results["burst"] = blink_run(bins, libs, gone_s, phases="burst")
    results["startup"] = startup(bins, libs, rounds)
    results["repaint"] = repaint(bins, 3 if args.quick else 10)

    out = []
    out.append(f"{'figure':<78} {'measured':>14}  {'target':>10}  verdict")
    out.append("-" * 116)

    def row(name, measured, target, ok):
        out.append(f"{name:<78} {measured:>14}  {target:>10}  {verdict(ok) if ok is not None else ''}")

    out.append("1. wire efficiency: median round trip / wire time of both frames (caller waits)")
    for w in results["wire"]:
        eff = w["round_trip_ms"] / w["wire_ms"]
        row(f"  {w['operation']} ({w['bytes']} B, {w['wire_ms']:.2f} ms wire, caller {w['caller_ms']:.2f} ms)",
            f"{eff:.3f}", f"<= {TARGET_EFFICIENCY:.2f}", eff <= TARGET_EFFICIENCY)
    a, s, g = results["answering"], results["silent"], results["gone"]
    out.append(f"2. main-loop stalls of qm5810_testap, 12 rows at 300 ms + GPIO auto scan ({seconds} s)")
    row("  longest stall, board answering (ms)", f"{a['stall_max_ns'] / 1e6:.1f}", f"<= {TARGET_STALL_MS:.0f}",
        a["stall_max_ns"] / 1e6 <= TARGET_STALL_MS)
    row("  of which waiting on the line (ms)", f"{a['stall_max_line_ns'] / 1e6:.1f}", "", None)
    for label, r in (("silent", s), ("gone", g)):
        row(f"  longest stall, board {label} (ms)", f"{r['stall_max_ns'] / 1e6:.1f}", f"<= {RESPONSE_BOUND_MS}",
            r["stall_max_ns"] / 1e6 <= RESPONSE_BOUND_MS)
        share = r["line_wait_ns"] / r["wall_ns"]
        row(f"  wall time waiting on the line, board {label}", f"{share * 100:.2f} %", f"<= {TARGET_LINE_SHARE * 100:.0f} %",
            share <= TARGET_LINE_SHARE)
    for label in ("random", "burst"):
        r = results[label]
        row(f"  the timers started at {label} phases ({gone_s} s): longest stall / p99 (ms)",
            f"{r['stall_max_ns'] / 1e6:.1f} / {r['stall_p99_ns'] / 1e6:.1f}", "", None)
        row(f"    their blink error median / p99 (ms)", f"{r['blink_median_ms']:.2f} / {r['blink_p99_ms']:.2f}", "", None)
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
    out.append("5. CPU of qm5810_testap over the blinking run")
    cpu = a["cpu_ns"] / a["wall_ns"]
    row("  share of one core", f"{cpu * 100:.2f} %", f"<= {TARGET_CPU * 100:.0f} %", cpu <= TARGET_CPU)
    if a.get("window_draws"):
        row("  window paints per second / mean pixels painted",
            f"{a['window_draws'] / (a['wall_ns'] / 1e9):.1f} / {a['drawn_px'] / a['window_draws']:.0f}", "", None)
        row("  main loop busy (share of wall time)", f"{a['busy_ns'] / a['wall_ns'] * 100:.1f} %", "", None)
    for mode, r in results["repaint"].items():
        where = {"notebook": "a notebook", "tabless": "a notebook without tabs", "box": "a box"}[mode]
        row(f"  control: 12 rows ticking in {where}: CPU / paints per s / px each",
            f"{r['cpu'] * 100:.1f} % / {r['paints_per_s']:.0f} / {r['mean_px']:.0f}", "", None)
    print("\n".join(out))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
