"""The soak itself (scripts/soak.sh starts it on a private display, held to its
cores). qm5810_testap is driven from inside by the benchmark's main-loop probe
(it opens the board, blinks every row at 300 ms and runs the auto scan, started
at random moments within a period, and times every main-loop iteration);
qm5610_utility is driven through the accessibility bus, its rows started one by
one at a hand's pace. Both run against paced emulators. At the end: resident
memory, GLib warnings, counters against the boards' logs, and per 10 minutes
the longest main-loop stall the board saw (the most a row's switch came late)."""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

from qmtest.atspi import App
from qmboard import Emulator
from qmtest.paths import built
from qmtest.rows import QM5610_SWITCHES, QM5810_SWITCHES

WARMUP_MAX = 60.0          # seconds of warm-up, at most a third of the run
BLOCK = 600.0              # seconds a report line covers
PERIOD = 0.3
RSS_TARGET_KIB = 512
WARNING = re.compile(r"-(WARNING|CRITICAL) \*\*: (\d\d):(\d\d):(\d\d\.\d+)")
# The probe keeps every main-loop iteration's time, 8 bytes each, in qm5810_testap.
PROBE_BYTES_PER_ITERATION = 8

# The row name the probe gives → the operation and first argument the board logs.
QM5810_ROWS = QM5810_SWITCHES
# The QM5610 window's row captions, "USB1:" to "USB8:".
QM5610_ROWS = [row + ":" for row in QM5610_SWITCHES]


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return int(next(line for line in f if line.startswith("VmRSS:")).split()[1])
    except (FileNotFoundError, ProcessLookupError, StopIteration):
        return None  # ended (a zombie has no memory left)


def read_probe(path):
    figures, counters = {}, {}
    with open(path) as f:
        for line in f:
            words = line.split()
            if words and words[0] == "counters":
                counters = dict(w.split("=", 1) for w in words[1:])
            elif len(words) == 2:
                figures[words[0]] = words[1]
    return figures, counters


def wait_for_line(path, key, proc, timeout=60.0):
    """Waits until the probe's file has a line starting with key."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if proc.poll() is not None:
            raise SystemExit(f"qm5810_testap ended early with {proc.returncode}")
        try:
            with open(path) as f:
                if any(line.startswith(key + " ") for line in f):
                    return
        except FileNotFoundError:
            pass
        time.sleep(0.1)
    raise SystemExit(f"the probe did not say {key!r} within {timeout:.0f} s")


def series(requests, key):
    """Times of the requests, grouped by key(request) (None: left out)."""
    out = {}
    for r in requests:
        k = key(r)
        if k is not None:
            out.setdefault(k, []).append(r.time)
    return out


def late_per_block(groups, period, start):
    """Per block of BLOCK seconds from start: the most a request of a periodic
    series came after its period, in ms. A main-loop stall delays every timer
    due within it, so with a dozen timers spread over the period this is the
    longest stall, plus the line's own queueing."""
    blocks = {}
    for times in groups.values():
        # The first interval is left out: it runs from the connect refresh's
        # read, or from a row's start, to the first tick.
        for a, b in zip(times[1:], times[2:]):
            k = int((b - start) // BLOCK)
            blocks[k] = max(blocks.get(k, 0.0), (b - a - period) * 1000)
    return [blocks.get(k, 0.0) for k in range(max(blocks) + 1)] if blocks else []


def at_end(line, done, within=2.0):
    """Whether a GLib message line was stamped within `within` s of `done`."""
    m = WARNING.search(line)
    stamp = time.localtime(done)
    said = int(m.group(2)) * 3600 + int(m.group(3)) * 60 + float(m.group(4))
    end = stamp.tm_hour * 3600 + stamp.tm_min * 60 + stamp.tm_sec + (done % 1)
    return abs(said - end) <= within


def switch_key_5810(r):
    if r.operation.endswith("_SINGLE_WRITE") and r.args:
        return (r.operation, r.args[0])
    return "scan" if r.operation == "MC_API_EXT_GPIO_MULTI_READ" else None


def switch_key_5610(r):
    m = re.fullmatch(r"USB_CH(\d)_(ON|OFF)", r.operation)
    return m.group(1) if m else None


def overrun(emulator):
    return emulator.levels().get("overrun", "?")


def main():
    minutes = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    run = minutes * 60.0
    warmup = min(WARMUP_MAX, run / 3)
    rng = random.Random()
    qm5810 = Emulator("qm5810")
    qm5610 = Emulator("qm5610")
    scratch = tempfile.mkdtemp(prefix="qm-soak-")
    probe_out = os.path.join(scratch, "probe.txt")
    testap_err = open(os.path.join(scratch, "qm5810_testap.stderr"), "w+")
    testap = utility = None
    try:
        env = dict(os.environ, QM5810_DEVICE=qm5810.device, LD_PRELOAD=os.environ["QM_PROBE_LIB"],
                   QM_PROBE_OUT=probe_out, QM_PROBE_DRIVE="qm5810", QM_PROBE_SECONDS=str(int(run)),
                   QM_PROBE_PHASES="random")
        testap = subprocess.Popen([built("qm5810_testap")], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=testap_err)
        # There is no window manager: the utility's window must come up over the
        # other, and stay there, for the pointer to reach its buttons.
        wait_for_line(probe_out, "mapped", testap)
        utility = App.start([built("qm5610_utility")], {"QM5610_DEVICE": qm5610.device}, timeout=30, attempts=2)
        utility.to_front()
        utility.click("Open")
        utility.wait_for(lambda: "find the device!" in utility.stdout(), what="qm5610_utility's Open")
        for prefix in QM5610_ROWS:
            time.sleep(rng.uniform(0.2, 1.2))
            row = utility.row(prefix)
            row.set_period("300")
            row.blink(True)
        started = time.monotonic()
        print(f"soak: {minutes:g} min, every row of both programs blinking at 300 ms, auto scan and sensor poll on",
              flush=True)

        samples = {"qm5810_testap": [], "qm5610_utility": []}
        while time.monotonic() - started < run and testap.poll() is None:
            time.sleep(min(10.0, max(0.1, run - (time.monotonic() - started))))
            t = time.monotonic() - started
            for name, pid in (("qm5810_testap", testap.pid), ("qm5610_utility", utility.proc.pid)):
                kib = rss_kib(pid)
                if kib is not None:
                    samples[name].append((t, kib))
            if not utility.running():
                raise SystemExit(f"qm5610_utility ended during the soak: {utility.stderr()[-2000:]}")

        for prefix in QM5610_ROWS:
            utility.row(prefix).blink(False)
        try:
            testap.wait(120)
        except subprocess.TimeoutExpired:
            raise SystemExit("qm5810_testap's probe did not end the run")
        # The probe's last line ("done") is written just before it destroys the window.
        probe_done = os.path.getmtime(probe_out)
        qm5610.quiet()

        ok = True
        figures, counters = read_probe(probe_out)
        testap_err.seek(0)
        errors = {"qm5810_testap": testap_err.read(), "qm5610_utility": utility.stderr()}
        for name in ("qm5810_testap", "qm5610_utility"):
            s = samples[name]
            warm = next((kib for t, kib in s if t >= warmup), s[0][1])
            growth = s[-1][1] - warm
            # What the probe's own record added over the same stretch is not the program's.
            probe_kib = 0
            if name == "qm5810_testap":
                probe_kib = int(figures.get("iterations", "0")) * PROBE_BYTES_PER_ITERATION * (run - warmup) / run / 1024
            per_block = [kib for t, kib in s if int(t // BLOCK) != int((t + 10) // BLOCK)] or [s[-1][1]]
            warnings = [line for line in errors[name].splitlines() if WARNING.search(line)]
            # The probe ends qm5810_testap's run by destroying its window, which
            # with the accessibility bus attached gives GTK's own criticals; a
            # window closed by hand gives none. Those are told apart by time.
            closing = [line for line in warnings if name == "qm5810_testap" and at_end(line, probe_done)]
            warnings = [line for line in warnings if line not in closing]
            program_growth = growth - probe_kib
            print(f"{name}: RSS {warm} KiB after {warmup:.0f} s, {s[-1][1]} KiB at the end: growth {growth} KiB"
                  + (f", {program_growth:.0f} KiB less the probe's record ({probe_kib:.0f} KiB)" if probe_kib else "")
                  + f" (target < {RSS_TARGET_KIB}); at each 10 minutes: {', '.join(map(str, per_block))} KiB")
            print(f"{name}: GLib warnings and criticals: {len(warnings)} (target 0)"
                  + (f", and {len(closing)} as the probe destroyed the window at the end" if closing else ""))
            for line in (warnings + closing)[:5]:
                print("    " + line)
            other = [line for line in errors[name].splitlines() if line and not WARNING.search(line)]
            if other:
                print(f"{name}: other lines on stderr: {len(other)}, the first: {other[0]!r}")
            ok = ok and program_growth < RSS_TARGET_KIB and not warnings

        # Counters against the boards' logs.
        requests = qm5810.requests()
        unequal, counted, seen_all = [], 0, 0
        for row, (operation, target) in QM5810_ROWS.items():
            count = int(counters.get(row, "-1"))
            seen = sum(1 for r in requests if r.operation == operation and r.args[:1] == [target])
            counted, seen_all = counted + count, seen_all + seen
            if count != seen:
                unequal.append(f"{row} {count} vs {seen}")
        print(f"qm5810_testap: counters {counted}, switches seen by the board {seen_all}, rows unequal: "
              f"{', '.join(unequal) or 'none'} (target: equal)")
        ok = ok and not unequal and counters
        utility_requests = qm5610.requests()
        unequal, counted, seen_all = [], 0, 0
        for n, prefix in enumerate(QM5610_ROWS, start=1):
            count = int(utility.row(prefix).counter())
            seen = sum(1 for r in utility_requests if switch_key_5610(r) == str(n))
            counted, seen_all = counted + count, seen_all + seen
            if count != seen:
                unequal.append(f"{prefix} {count} vs {seen}")
        print(f"qm5610_utility: counters {counted}, switches seen by the board {seen_all}, rows unequal: "
              f"{', '.join(unequal) or 'none'} (target: equal)")
        ok = ok and not unequal
        print(f"boards: overrun bytes qm5810 {overrun(qm5810)}, qm5610 {overrun(qm5610)}; auto scan reads "
              f"{qm5810.count('MC_API_EXT_GPIO_MULTI_READ')}, sensor polls {qm5610.count('Check_Near_Sensor')}")

        # Main-loop stalls: the probe's from inside qm5810_testap, and per 10 minutes as the boards saw them.
        ms = lambda key: int(figures.get(key, "0")) / 1e6
        print(f"qm5810_testap (probe, whole run): {figures.get('iterations', '?')} main-loop iterations, longest "
              f"{ms('stall_max_ns'):.1f} ms (of it {ms('stall_max_line_ns'):.1f} ms waiting on the line), "
              f"p99 {ms('stall_p99_ns'):.2f} ms, p99.9 {ms('stall_p999_ns'):.2f} ms, "
              f"{figures.get('stalls_over_20ms', '?')} over 20 ms; CPU {ms('cpu_ns') / max(ms('wall_ns'), 1) * 100:.1f} %")
        for name, reqs, key in (("qm5810_testap", requests, switch_key_5810),
                                ("qm5610_utility", utility_requests, switch_key_5610)):
            groups = series(reqs, key)
            start = min((t[0] for t in groups.values()), default=0.0)
            late = late_per_block(groups, PERIOD, start)
            print(f"{name}: longest late switch seen by the board per 10 minutes: "
                  f"{', '.join(f'{v:.0f}' for v in late)} ms")
        print("soak: " + ("all targets met" if ok else "TARGET MISSED"), flush=True)
        return 0 if ok else 1
    finally:
        if testap and testap.poll() is None:
            testap.terminate()
            testap.wait(10)
        if utility:
            utility.close()
        qm5810.remove()
        qm5610.remove()
        testap_err.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
