"""Each program under valgrind's memcheck against its emulator (scripts/valgrind.sh
starts this on a private display): Open, a blink of three ticks, Close where the
program has it, the window closed; then the logs are read. An error or a definite
leak counts as ours when the first frame of its stack that is not an allocator
or a C library string function is in our sources (every stack ends in our main,
so that one is not enough)."""

import os
import re
import sys
import tempfile

from qmtest.atspi import App, START_TIMEOUT
from qmboard import Emulator
from qmtest.paths import built

ROOT = re.escape(os.environ["QM_SOURCE_DIR"].rstrip("/"))
# A frame in our sources (full paths, --fullpath-after=) or in a file we built.
OURS = re.compile(rf"\({ROOT}/(qm5810_testap|qm5610_utility|output_rows|boards)/|\(in {re.escape(os.environ['QM_BIN_DIR'].rsplit('/', 1)[0])}/")
# Frames that only pass the call on: valgrind's replacements, the C library's
# memory and string functions, GLib's allocators.
PASSING_ON = re.compile(r"vgpreload_|: (mem\w+|str\w+|wmem\w+|malloc|calloc|realloc|free|operator new\S*|"
                        r"g_(try_)?(malloc|malloc0|realloc|strdup|strndup|strdup_printf|memdup2?|slice_alloc0?)) ")
SLOW = 60.0  # memcheck runs a program some twenty times slower


def ended_with_0(app, name):
    code = app.proc.wait(SLOW * 2)
    if code != 0:
        raise RuntimeError(f"{name} ended with {code}")


def memcheck(log):
    return ["valgrind", "--tool=memcheck", "--leak-check=full", "--show-leak-kinds=definite",
            "--errors-for-leak-kinds=definite", "--num-callers=40", "--fullpath-after=", f"--log-file={log}"]


def records(log):
    """Each error or leak record of the log: (headline, its stack lines)."""
    found, current = [], None
    with open(log) as f:
        for line in f:
            text = re.sub(r"^==\d+== ?", "", line.rstrip("\n"))
            if not text.strip():
                current = None
                continue
            if current is None and not text.startswith(" "):
                current = (text, [])
                found.append(current)
            elif current is not None:
                current[1].append(text)
    return found


def summary(name, log):
    kinds = {"invalid read": r"^Invalid read", "invalid write": r"^Invalid write",
             "other errors": r"^(Conditional jump|Use of uninitialised|Invalid free|Mismatched free|Syscall param)",
             "definite leaks": r"definitely lost in loss record"}
    counts, ours = {}, {}
    for headline, stack in records(log):
        for kind, pattern in kinds.items():
            if re.search(pattern, headline):
                counts[kind] = counts.get(kind, 0) + 1
                first = next((frame for frame in stack if not PASSING_ON.search(frame)), "")
                if OURS.search(first):
                    ours.setdefault(kind, []).append(headline + "\n      " + "\n      ".join(stack[:12]))
    with open(log) as f:
        text = f.read()
    lost = re.search(r"definitely lost: ([\d,]+) bytes in ([\d,]+) blocks", text)
    print(f"{name}: " + ", ".join(f"{kind} {counts.get(kind, 0)} (ours {len(ours.get(kind, []))})" for kind in kinds)
          + (f"; definitely lost {lost.group(1)} bytes in {lost.group(2)} blocks in all" if lost else ""))
    for kind, items in ours.items():
        for item in items:
            print(f"  ours, {kind}: {item}")
    return not ours


def run_qm5810(folder):
    emulator = Emulator("qm5810")
    log = os.path.join(folder, "qm5810_testap.memcheck")
    app = App.start(memcheck(log) + [built("qm5810_testap")], {"QM5810_DEVICE": emulator.device},
                    timeout=START_TIMEOUT + SLOW)
    try:
        app.click("Open")
        app.wait_for(lambda: "find the device!" in app.stdout(), timeout=SLOW, what="Open")
        usb3 = app.row("USB3:")
        usb3.set_period("300")
        usb3.blink(True)
        app.wait_for(lambda: emulator.count("MC_API_USB_SINGLE_WRITE", "4", "1") + emulator.count("MC_API_USB_SINGLE_WRITE", "4", "0") >= 3,
                     timeout=SLOW, what="three ticks")
        usb3.blink(False)
        app.click("Close")
        app.wait_for(lambda: app.row("USB1:").label() == "USB1:", timeout=SLOW, what="Close")
        app.close_window()
        ended_with_0(app, "qm5810_testap")
    finally:
        app.close()
        emulator.remove()
    return log


def run_qm5610(folder):
    emulator = Emulator("qm5610")
    log = os.path.join(folder, "qm5610_utility.memcheck")
    app = App.start(memcheck(log) + [built("qm5610_utility")], {"QM5610_DEVICE": emulator.device},
                    timeout=START_TIMEOUT + SLOW)
    try:
        app.click("Open")
        app.wait_for(lambda: "find the device!" in app.stdout(), timeout=SLOW, what="Open")
        usb2 = app.row("USB2:")
        usb2.set_period("300")
        usb2.blink(True)
        app.wait_for(lambda: emulator.count("USB_CH2_ON") + emulator.count("USB_CH2_OFF") >= 3, timeout=SLOW,
                     what="three ticks")
        usb2.blink(False)
        app.wait_for(lambda: emulator.count("Check_Near_Sensor") >= 2, timeout=SLOW, what="two sensor polls")
        app.close_window()
        ended_with_0(app, "qm5610_utility")
    finally:
        app.close()
        emulator.remove()
    return log


def main():
    folder = tempfile.mkdtemp(prefix="qm-memcheck-")
    print(f"memcheck logs in {folder}")
    clean = summary("qm5810_testap", run_qm5810(folder))
    clean = summary("qm5610_utility", run_qm5610(folder)) and clean
    print("memcheck: " + ("nothing from our code" if clean else "FINDINGS IN OUR CODE"))
    return 0 if clean else 1


if __name__ == "__main__":
    sys.exit(main())
