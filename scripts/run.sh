#!/usr/bin/env bash
# Builds the tools and opens one of them connected to its board emulator on a
# pseudo-terminal: qm5810_testap (the default) or qm5610_utility.
#   scripts/run.sh [qm5810|qm5610]
# Without a desktop (no DISPLAY) the program runs on a private Xvfb display and a
# screenshot is saved. Control lines for the emulator (see docs/emulators.md)
# go to the control file that is printed, e.g.  echo "gpio 3 1" > <file>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"
board="${1:-qm5810}"
case "$board" in
  qm5810) program=qm5810_testap; emulator=qm5810-emulator; device_var=QM5810_DEVICE ;;
  qm5610) program=qm5610_utility; emulator=qm5610-emulator; device_var=QM5610_DEVICE ;;
  *) echo "usage: $0 [qm5810|qm5610]" >&2; exit 2 ;;
esac

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "$program" "$emulator"

work="$(mktemp -d /tmp/qm-run.XXXXXX)"
control="$work/control"
mkfifo "$control"
exec 7<>"$control" # held open so the emulator never sees the end of its input
"$build/bin/$emulator" --state "$work/state" --log "$work/requests.log" <&7 >"$work/emulator.out" 2>"$work/emulator.err" &
emulator_pid=$!
trap 'echo quit >&7 2>/dev/null || true; kill $emulator_pid 2>/dev/null || true' EXIT

for _ in $(seq 100); do
  [ -s "$work/emulator.out" ] && break
  sleep 0.05
done
device="$(head -n1 "$work/emulator.out")"
echo "$emulator answers on $device"
echo "  its requests: $work/requests.log"
echo "  control lines: echo \"<line>\" > $control"
export "$device_var=$device"

if [ -n "${DISPLAY:-}" ]; then
  "$build/bin/$program"
else
  echo "No DISPLAY: running $program on a private Xvfb display for 10 s; screenshot: $work/$program.png"
  export GSETTINGS_BACKEND=memory
  xvfb-run -a -s "-screen 0 1280x1024x24" sh -c \
    "'$build/bin/$program' & pid=\$!; sleep 3; import -window root '$work/$program.png'; sleep 7; kill \$pid"
fi
