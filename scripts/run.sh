#!/usr/bin/env bash
# Builds the tools and opens one of them connected to its board emulator on a
# pseudo-terminal: qm5810_testap (the default) or qm5610_utility.
#   scripts/run.sh [qm5810|qm5610]
# Without a desktop (no DISPLAY) it opens the program on a private Xvfb display,
# presses Open and saves a screenshot of the connected window. Control lines for the emulator (see docs/emulators.md)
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

if [ -z "${DISPLAY:-}" ]; then
  echo "No DISPLAY: $program opens on its emulator on a private Xvfb display; screenshot:"
  exec "$root/scripts/screenshot.sh" "$(mktemp -d /tmp/qm-run.XXXXXX)/$program.png" "$board"
fi

work="$(mktemp -d /tmp/qm-run.XXXXXX)"
control="$work/control"
mkfifo "$control"
exec 7<>"$control" # held open so the emulator never sees the end of its input
options=(--log "$work/requests.log")
# The QM5810 board stores default levels; its emulator keeps them in a state file.
[ "$board" = qm5810 ] && options+=(--state "$work/state")
"$build/bin/$emulator" "${options[@]}" <&7 >"$work/emulator.out" 2>"$work/emulator.err" &
emulator_pid=$!
trap 'echo quit >&7 2>/dev/null || true; kill $emulator_pid 2>/dev/null || true' EXIT

for _ in $(seq 100); do
  [ -s "$work/emulator.out" ] && break
  kill -0 $emulator_pid 2>/dev/null || break
  sleep 0.05
done
device="$(head -n1 "$work/emulator.out")"
if [ -z "$device" ]; then
  echo "$emulator did not start:" >&2
  cat "$work/emulator.err" >&2
  exit 1
fi
echo "$emulator answers on $device"
echo "  its requests: $work/requests.log"
echo "  control lines: echo \"<line>\" > $control"
export "$device_var=$device"

"$build/bin/$program"
