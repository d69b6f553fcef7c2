"""Benchmark of the tools on lines that are not clean, on the paced emulator:
how soon a blink switches again after the HELLO that takes a board back from a
short absence followed by damaged answers, and how soon `info` answers after a
flood of requests from a client that left. Nothing passes or fails.

    python3 bench/real_lines_bench.py [--build build] [--runs N] [--json FILE]
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ctl_bench import ROOT, bench_parser, build_qmboard, report  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "testkit"))
from qmtest.frames import HELLO, request_frame  # noqa: E402

TARGET_FIRST_SWITCH_MS = 150
TARGET_FLOOD_S = 10
FLOOD_BYTES = 341 * 1024


def first_switch_after_return(qmboard, ctl, bin_dir, away_s, corrupt):
    """ms from the HELLO that takes the board back to the next switch it sees."""
    with qmboard.Emulator("qm5810", bin_dir=bin_dir) as emu:
        proc = subprocess.Popen([ctl, "--device", emu.device, "blink", "usb1", "--period", "300", "--duration", "4"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        emu.hangup()
        time.sleep(away_s)
        emu.control(f"corrupt {corrupt}")
        emu.back()
        proc.wait(30)
        requests = emu.requests()
    times = [(r.time, r.operation) for r in requests]
    hellos_after = [t for t, op in times if op == "HELLO"]
    # The HELLO that took it back: the last HELLO before the first switch after the absence.
    switches = [t for t, op in times if op == "MC_API_USB_SINGLE_WRITE"]
    gap = [s for s in switches if hellos_after and s > hellos_after[-1]]
    if not gap or not hellos_after:
        return None
    back_at = max(h for h in hellos_after if h < gap[0])
    return (gap[0] - back_at) * 1000


def flood_recovery(qmboard, ctl, bin_dir):
    """s from the end of a flood of HELLO frames (written by a client that then
    left) to the first `info` that exits 0."""
    with qmboard.Emulator("qm5810", bin_dir=bin_dir) as emu:
        frame = request_frame(HELLO, 1)
        fd = os.open(emu.device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        sent = 0
        try:
            while sent < FLOOD_BYTES:
                try:
                    sent += os.write(fd, frame * 256)
                except BlockingIOError:
                    time.sleep(0.001)
        finally:
            os.close(fd)
        start = time.monotonic()
        while time.monotonic() - start < 60:
            if subprocess.run([ctl, "--device", emu.device, "info"], capture_output=True).returncode == 0:
                return time.monotonic() - start
        return None


def main():
    parser = bench_parser(__doc__)
    parser.add_argument("--runs", type=int, default=3)
    opts = parser.parse_args()
    qmboard = build_qmboard(opts.build)
    bin_dir = os.path.join(opts.build, "bin")
    ctl = os.path.join(bin_dir, "qm5810ctl")
    rows, figures = [], {}
    for away in (0.2, 0.5):
        for corrupt in (1, 2, 3):
            got = [first_switch_after_return(qmboard, ctl, bin_dir, away, corrupt) for _ in range(opts.runs)]
            ok = [g for g in got if g is not None]
            worst = max(ok) if ok else float("inf")
            name = f"first switch after the return, {away} s away, corrupt {corrupt} (max ms)"
            figures[name] = got
            rows.append((name, f"{worst:.0f}", f"<= {TARGET_FIRST_SWITCH_MS}",
                         len(ok) == len(got) and worst <= TARGET_FIRST_SWITCH_MS))
    floods = [flood_recovery(qmboard, ctl, bin_dir) for _ in range(opts.runs)]
    worst = max(f for f in floods if f is not None) if any(f is not None for f in floods) else float("inf")
    figures["info after a 341 KiB flood (s)"] = floods
    rows.append(("info after a 341 KiB flood (max s)", f"{worst:.1f}", f"<= {TARGET_FLOOD_S}",
                 None not in floods and worst <= TARGET_FLOOD_S))
    report(rows, figures, opts.json)
    print(f"runs: {opts.runs}; load average {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
