"""Benchmark of network devices against a local pseudo-terminal, in the same
run: qm5810ctl info, get, set and blink all through tcp:// and rfc2217:// to
ser2net on loopback (the shipped sample) and on the emulator's own pty, taken
in turn; every blink switch confirmed, with sequences past 0xFF; how soon a
blink takes the board back once ser2net serves the port again; a second
client on a max-connections: 1 port. Nothing passes or fails.

    python3 bench/remote_bench.py [--build build] [--quick] [--json FILE]
"""

import json
import os
import queue
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ctl_bench import ROOT, bench_parser, build_qmboard, report  # noqa: E402

TARGET_RAW = 1.05
TARGET_RFC2217 = 1.10
TARGET_BACK_S = 1.0
BLINK_PERIOD_MS = 300  # blink all's shortest period at 9600 baud is 272 ms
# 40 cycles of all twelve outputs: 960 switches and their reads, so the
# requests' sequence numbers pass 0xFF four times.
BLINK_CYCLES = 40
COMMANDS = {
    "info": ["info"],
    "get": ["get", "usb3", "vcc12-1", "gpio0"],
    "set": ["set", "usb3=hi", "vcc12-1=hi", "vcc24-2=hi"],
}


def timed(ctl, device, args):
    start = time.monotonic()
    done = subprocess.run([ctl, "--device", device, *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} on {device} failed ({done.returncode}): {done.stderr}")
    return (time.monotonic() - start) * 1000, done.stdout


def bench_commands(ctl, devices, runs):
    """Each command on each device in turn, runs times: the median of each."""
    times = {(name, kind): [] for name in COMMANDS for kind in devices}
    for _ in range(runs):
        for name, args in COMMANDS.items():
            for kind, device in devices.items():
                times[(name, kind)].append(timed(ctl, device, args)[0])
    return {f"{name}_{kind}_ms": statistics.median(v) for (name, kind), v in times.items()}


def bench_blink(ctl, devices, cycles):
    figures = {}
    for kind, device in devices.items():
        ms, out = timed(ctl, device, ["--json", "blink", "all", "--period", str(BLINK_PERIOD_MS), "--cycles",
                                      str(cycles)])
        outputs = json.loads(out.splitlines()[-1])["outputs"]
        figures[f"blink_{kind}_ms"] = ms
        figures[f"blink_{kind}_commanded"] = sum(o["commanded"] for o in outputs)
        figures[f"blink_{kind}_confirmed"] = sum(o["confirmed"] for o in outputs)
    return figures


def stamped_lines(stream, lines):
    for line in stream:
        lines.put((time.monotonic(), line.rstrip("\n")))
    lines.put(None)


def bench_back(ctl, s2n, rounds):
    """ser2net stopped for a second under a blink and started again: from the
    port being served to the blink's "is back" line."""
    delays = []
    device = s2n.url("qm5810", "raw")
    for _ in range(rounds):
        proc = subprocess.Popen([ctl, "--device", device, "blink", "usb1", "--period", "100",
                                 "--duration", "5"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        lines = queue.Queue()
        threading.Thread(target=stamped_lines, args=(proc.stderr, lines), daemon=True).start()
        time.sleep(1.0)
        s2n.stop()
        time.sleep(1.0)
        s2n.start()
        served = time.monotonic()
        back = None
        while (item := lines.get(timeout=30)) is not None:
            if back is None and "is back after" in item[1]:
                back = item[0]
        proc.wait(30)
        if back is None:
            raise RuntimeError("the blink never said the board was back")
        delays.append(back - served)
    return {"back_median_s": statistics.median(delays), "back_max_s": max(delays)}


def bench_second_client(ctl, s2n):
    device = s2n.url("qm5810", "raw")
    first = subprocess.Popen([ctl, "--device", device, "--json", "blink", "usb2", "--period", "100",
                              "--duration", "2"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    time.sleep(0.6)
    second = subprocess.run([ctl, "--device", device, "get", "usb2"], capture_output=True, text=True)
    out, _ = first.communicate(timeout=30)
    outputs = json.loads(out.splitlines()[-1])["outputs"]
    return {"second_exit": second.returncode, "second_in_use": "in use by another client" in second.stderr,
            "first_exit": first.returncode,
            "first_unconfirmed": sum(o["commanded"] - o["confirmed"] for o in outputs)}


def main():
    parser = bench_parser(__doc__)
    parser.add_argument("--quick", action="store_true", help="fewer runs, a shorter blink")
    opts = parser.parse_args()
    qmboard = build_qmboard(opts.build)
    sys.path.insert(0, os.path.join(ROOT, "testkit"))
    from qmtest.exporter import Ser2net, missing_tools
    if missing_tools():
        print(f"remote benchmark not run: {missing_tools()}")
        return
    bin_dir = os.path.join(opts.build, "bin")
    ctl = os.path.join(bin_dir, "qm5810ctl")
    runs, cycles, rounds = (5, 10, 2) if opts.quick else (15, BLINK_CYCLES, 5)
    with qmboard.Emulator("qm5810", bin_dir=bin_dir) as emu, Ser2net({"qm5810": emu.device}) as s2n:
        devices = {"pty": emu.device, "tcp": s2n.url("qm5810", "raw"), "rfc2217": s2n.url("qm5810", "rfc2217")}
        figures = bench_commands(ctl, devices, runs)
        figures.update(bench_blink(ctl, devices, cycles))
        figures.update(bench_back(ctl, s2n, rounds))
        figures.update(bench_second_client(ctl, s2n))

    rows = []
    for name in [*COMMANDS, "blink"]:
        pty = figures[f"{name}_pty_ms"]
        what = f"blink all --period {BLINK_PERIOD_MS} --cycles {cycles}" if name == "blink" else " ".join(
            COMMANDS[name])
        rows.append((f"{what}: local pty (median of {1 if name == 'blink' else runs})", f"{pty:.1f} ms", "", ""))
        for kind, target in (("tcp", TARGET_RAW), ("rfc2217", TARGET_RFC2217)):
            ratio = figures[f"{name}_{kind}_ms"] / pty
            figures[f"{name}_{kind}_ratio"] = ratio
            rows.append((f"  {kind}:// to ser2net: {figures[f'{name}_{kind}_ms']:.1f} ms, x pty", f"{ratio:.3f}",
                         f"<= {target:.2f}", ratio <= target))
    for kind in ("pty", "tcp", "rfc2217"):
        c, n = figures[f"blink_{kind}_confirmed"], figures[f"blink_{kind}_commanded"]
        rows.append((f"blink all, {kind}: confirmed / commanded", f"{c} / {n}", "equal", c == n))
    rows.append(("ser2net started again under a blink: port served to 'is back', median",
                 f"{figures['back_median_s']:.2f} s", f"<= {TARGET_BACK_S:.1f}", figures["back_median_s"] <= TARGET_BACK_S))
    rows.append(("  the longest of them", f"{figures['back_max_s']:.2f} s", f"<= {TARGET_BACK_S:.1f}",
                 figures["back_max_s"] <= TARGET_BACK_S))
    ok = figures["second_exit"] == 3 and figures["second_in_use"]
    rows.append(("second client on a max-connections: 1 port: exit, 'in use by another client'",
                 f"{figures['second_exit']}, {'said' if figures['second_in_use'] else 'not said'}", "3, said", ok))
    rows.append(("  the first client: exit, switches not confirmed",
                 f"{figures['first_exit']}, {figures['first_unconfirmed']}", "0, 0",
                 figures["first_exit"] == 0 and figures["first_unconfirmed"] == 0))
    report(rows, figures, opts.json)


if __name__ == "__main__":
    main()
