"""The soak itself (scripts/soak.sh starts it on a private display): sets both
programs going through the accessibility bus, leaves them running, then reads
their memory, their standard error and their counters."""

import re
import sys
import time

from faults import Emulator, start, to_front
from recording import built

WARMUP_MAX = 60.0         # seconds of warm-up, at most a third of the run
RSS_TARGET_KIB = 512
WARNING = re.compile(r"-(WARNING|CRITICAL) \*\*")

QM5810_ROWS = [(f"USB{n}:", "MC_API_USB_SINGLE_WRITE", str(n + 1)) for n in range(1, 8)] + \
              [(f"VCC12 {n} :", "MC_API_VCC12_SINGLE_WRITE", str(n)) for n in range(1, 4)] + \
              [(f"VCC24 {n} :", "MC_API_VCC24_SINGLE_WRITE", str(n)) for n in range(1, 3)]
QM5610_ROWS = [(f"USB{n}:", f"USB_CH{n}", None) for n in range(1, 9)]


def rss_kib(app):
    with open(f"/proc/{app.proc.pid}/status") as f:
        return int(next(line for line in f if line.startswith("VmRSS:")).split()[1])


def blink_all(app, rows):
    for prefix, _, _ in rows:
        row = app.row(prefix)
        row.set_period("300")
        row.blink(True)


def stop_all(app, rows):
    for prefix, _, _ in rows:
        app.row(prefix).blink(False)


def switches(emulator, operation, target):
    if target is None:  # QM5610: one operation per channel and level
        return emulator.count(operation + "_ON") + emulator.count(operation + "_OFF")
    return sum(1 for op, args in emulator.requests() if op == operation and args[:1] == [target])


def main():
    minutes = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    run = minutes * 60.0
    warmup = min(WARMUP_MAX, run / 3)
    qm5810 = Emulator("qm5810-emulator", "--no-state")
    qm5610 = Emulator("qm5610-emulator")
    apps = []
    try:
        testap = start([built("qm5810_testap")], {"QM5810_DEVICE": qm5810.link})
        apps.append(testap)
        utility = start([built("qm5610_utility")], {"QM5610_DEVICE": qm5610.link})
        apps.append(utility)

        to_front(testap)
        testap.click("Open")
        testap.wait_for(lambda: "find the device!" in testap.stdout(), what="qm5810_testap's Open")
        blink_all(testap, QM5810_ROWS[:7])
        testap.select_tab("Vcc I/O")
        blink_all(testap, QM5810_ROWS[7:])
        testap.select_tab("GPIO")
        testap.toggle("Auto Scan", True)

        to_front(utility)
        utility.click("Open")
        utility.wait_for(lambda: "find the device!" in utility.stdout(), what="qm5610_utility's Open")
        blink_all(utility, QM5610_ROWS)
        started = time.monotonic()
        print(f"soak: {minutes:g} min, both programs blinking every row at 300 ms, auto scan and sensor poll on",
              flush=True)

        time.sleep(warmup)
        warm = {app: rss_kib(app) for app in apps}
        while time.monotonic() - started < run:
            time.sleep(min(30.0, run - (time.monotonic() - started)))
            check_alive(apps)
        end = {app: rss_kib(app) for app in apps}

        to_front(testap)
        testap.toggle("Auto Scan", False)
        testap.select_tab("Normal I/O")
        stop_all(testap, QM5810_ROWS[:7])
        testap.select_tab("Vcc I/O")
        stop_all(testap, QM5810_ROWS[7:])
        to_front(utility)
        stop_all(utility, QM5610_ROWS)
        qm5810.quiet()
        time.sleep(0.5)

        ok = True
        for name, app, emulator, rows in (("qm5810_testap", testap, qm5810, QM5810_ROWS),
                                          ("qm5610_utility", utility, qm5610, QM5610_ROWS)):
            growth = end[app] - warm[app]
            warnings = [line for line in app.stderr().splitlines() if WARNING.search(line)]
            counted = switched = 0
            unequal = []
            to_front(app)
            if app is testap:
                testap.select_tab("Normal I/O")
            for k, (prefix, operation, target) in enumerate(rows):
                if app is testap and k == 7:
                    testap.select_tab("Vcc I/O")
                count = int(app.row(prefix).counter())
                seen = switches(emulator, operation, target)
                counted += count
                switched += seen
                if count != seen:
                    unequal.append(f"{prefix.strip()} {count} vs {seen}")
            print(f"{name}: RSS {warm[app]} KiB after {warmup:.0f} s warm-up, {end[app]} KiB at the end: "
                  f"growth {growth} KiB (target < {RSS_TARGET_KIB})")
            print(f"{name}: GLib warnings and criticals: {len(warnings)} (target 0)")
            for line in warnings[:5]:
                print("    " + line)
            print(f"{name}: counters {counted}, switches seen by the emulator {switched}, rows unequal: "
                  f"{', '.join(unequal) or 'none'} (target: equal)")
            ok = ok and growth < RSS_TARGET_KIB and not warnings and not unequal
        scans = qm5810.count("MC_API_EXT_GPIO_MULTI_READ")
        polls = qm5610.count("Check_Near_Sensor")
        print(f"auto scan reads seen: {scans}; sensor polls seen: {polls}")
        print("soak: " + ("all targets met" if ok else "TARGET MISSED"))
        return 0 if ok else 1
    finally:
        for app in apps:
            app.close()
        qm5810.quit()
        qm5610.quit()


def check_alive(apps):
    for app in apps:
        if not app.running():
            raise SystemExit(f"a program ended during the soak: {app.stderr()[-2000:]}")


if __name__ == "__main__":
    sys.exit(main())
