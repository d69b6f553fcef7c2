#!/usr/bin/env bash
# Takes a screenshot of a program's window, connected to its board emulator, on a
# private Xvfb display, into the PNG file given.
#   scripts/screenshot.sh OUT.png [qm5810|qm5610] [--no-open]
# By default "Open" is pressed first (through the accessibility bus), so the
# window shows the emulator's versions and levels; --no-open shows it at start-up.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"

[ $# -ge 1 ] || { echo "usage: $0 OUT.png [qm5810|qm5610] [--no-open]" >&2; exit 2; }
out="$(realpath -m "$1")"
board="${2:-qm5810}"
open=1
[ "${3:-}" = "--no-open" ] && open=0
case "$board" in
  qm5810) program=qm5810_testap; emulator=qm5810-emulator; device_var=QM5810_DEVICE ;;
  qm5610) program=qm5610_utility; emulator=qm5610-emulator; device_var=QM5610_DEVICE ;;
  *) echo "usage: $0 OUT.png [qm5810|qm5610] [--no-open]" >&2; exit 2 ;;
esac

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "$program" "$emulator" >/dev/null

work="$(mktemp -d /tmp/qm-shot.XXXXXX)"
mkfifo "$work/control"
exec 7<>"$work/control" # held open so that the emulator keeps reading
options=(--instant)
[ "$board" = qm5810 ] && options+=(--no-state) # only the QM5810 board stores defaults
"$build/bin/$emulator" "${options[@]}" <&7 >"$work/emulator.out" 2>"$work/emulator.err" &
emulator_pid=$!
trap 'echo quit >&7 2>/dev/null || true; kill $emulator_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -s "$work/emulator.out" ] && break
  sleep 0.05
done
export "$device_var=$(head -n1 "$work/emulator.out")" GSETTINGS_BACKEND=memory
export PYTHONPATH="$root/tests/program/support" PYTHONDONTWRITEBYTECODE=1

"$root/tests/program/support/isolated.sh" /usr/bin/python3 - "$build/bin/$program" "$out" "$open" <<'EOF'
import subprocess
import sys
import time

from atspi_app import App

program, out, press_open = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
app = App.start([program])
try:
    if press_open:
        app.click("Open")
        app.wait_for(lambda: "find the device!" in app.stdout(), what="a successful Open")
    time.sleep(0.5)  # let the last frame be drawn
    window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(app.proc.pid)],
                            capture_output=True, text=True, check=True).stdout.split()[-1]
    subprocess.run(["import", "-window", window, out], check=True)
finally:
    app.close()
EOF
echo "$out"
