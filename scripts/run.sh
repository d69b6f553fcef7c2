#!/usr/bin/env bash
# Builds the tools (the windows, and qm5810ctl and qm5610ctl for scripts) and
# opens one window connected to its board emulator on a pseudo-terminal:
# qm5810_testap (the default) or qm5610_utility.
#   scripts/run.sh [--keep] [qm5810|qm5610]
# It prints the emulator's device, its request log, the control file (a line
# written there reaches the emulator: echo "gpio 3 1" > FILE) and the file that
# gets the emulator's answers (to "state", say). Without a desktop (no DISPLAY)
# the program opens on a private X display, Open is pressed and the connected
# window is saved as a screenshot. At the end the emulator stops (with --keep
# it runs on, and the control file still reaches it, until "quit" is written
# there); the run's folder keeps the request log, the answers, the stored
# defaults and the screenshot, and says so.
set -euo pipefail
root="$(cd -P "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"
keep=0
if [ "${1:-}" = --keep ]; then
  keep=1
  shift
fi
board="${1:-qm5810}"
case "$board" in
  qm5810) program=qm5810_testap; emulator=qm5810-emulator; device_var=QM5810_DEVICE ;;
  qm5610) program=qm5610_utility; emulator=qm5610-emulator; device_var=QM5610_DEVICE ;;
  *) echo "usage: $0 [--keep] [qm5810|qm5610]" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "usage: $0 [--keep] [qm5810|qm5610]" >&2; exit 2; }

if [ -n "${DISPLAY:-}" ]; then
  "$root/scripts/deps.sh" run
else
  "$root/scripts/deps.sh" headless
fi
# A new build folder is made without the tests, which need the test set of
# packages; scripts/test.sh turns them on. One made before is kept as it is.
configure=()
[ -e "$build/CMakeCache.txt" ] || configure=(-DQM_BUILD_TESTS=OFF)
cmake -S "$root" -B "$build" "${configure[@]}" >/dev/null
# The command-line tools too: the README's "Scripting a test" uses them.
cmake --build "$build" -j"$(nproc)" --target "$program" "$emulator" qm5810ctl qm5610ctl

device_path=""
work="$(mktemp -d /tmp/qm-run.XXXXXX)"
control="$work/control"
answers="$work/emulator.out"
mkfifo "$control"
# Held open, here and by the emulator itself, so it never sees the end of its
# input, even once this script has ended (--keep).
exec 7<>"$control"
options=(--log "$work/requests.log")
# The QM5810 board stores default levels; its emulator keeps them in a state file.
[ "$board" = qm5810 ] && options+=(--state "$work/state")
# Kept, it is a session of its own: closing this terminal does not end it.
session=()
[ "$keep" = 1 ] && session=(setsid)
"${session[@]}" "$build/bin/$emulator" "${options[@]}" <&7 >"$answers" 2>"$work/emulator.err" &
emulator_pid=$!
# At the end: the emulator stops (unless kept), and what only served the run goes.
finish() {
  if [ "$keep" = 1 ] && kill -0 $emulator_pid 2>/dev/null; then
    exec 7>&-
    echo "$emulator keeps running (pid $emulator_pid) on $device_path: echo \"<line>\" > $control;"
    echo "  echo quit > $control stops it. Kept in $work (rm -r $work when it has stopped)"
    return
  fi
  echo quit >&7 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 $emulator_pid 2>/dev/null || break
    sleep 0.1
  done
  kill $emulator_pid 2>/dev/null || true
  exec 7>&-
  rm -f "$control"
  [ -s "$work/emulator.err" ] || rm -f "$work/emulator.err"
  echo "Kept in $work: $(cd "$work" && ls | tr '\n' ' ')(rm -r $work when done)"
}
trap finish EXIT
trap "exit 130" INT
trap "exit 143" TERM

for _ in $(seq 100); do
  [ -s "$answers" ] && break
  kill -0 $emulator_pid 2>/dev/null || break
  sleep 0.05
done
device="$(head -n1 "$answers")"
device_path="$device"
if [ -z "$device" ]; then
  echo "$emulator did not start:" >&2
  cat "$work/emulator.err" >&2
  exit 1
fi
echo "$emulator answers on $device"
echo "  its requests:  $work/requests.log"
echo "  control lines: echo \"<line>\" > $control      (e.g. gpio 3 1, state; docs/emulators.md)"
echo "  its answers:   $answers                (tail -f it to see the reply to state)"
export "$device_var=$device"

if [ -n "${DISPLAY:-}" ]; then
  "$build/bin/$program"
  exit 0
fi

shot="$work/$program.png"
echo "No DISPLAY: $program opens on a private X display, Open is pressed, the window is saved"
# What the private display and D-Bus session say goes to a log, shown if it fails.
PYTHONPATH="$root/testkit" PYTHONDONTWRITEBYTECODE=1 \
  "$root/testkit/isolated.sh" /usr/bin/python3 - "$build/bin/$program" "$shot" >"$work/display.log" 2>&1 <<'EOF' ||
import sys

from qmtest.atspi import App

program, shot = sys.argv[1], sys.argv[2]
app = App.start([program], attempts=2)
try:
    app.click("Open")
    app.wait_for(lambda: "find the device!" in app.stdout(), what="a successful Open")
    if program.endswith("qm5610_utility"):  # its sensor is read once a second after Open
        app.wait_for(lambda: "cnt:" in app.label("Sensor:"), what="a sensor reading")
    app.screenshot(shot)
finally:
    app.close()
EOF
  { cat "$work/display.log" >&2; exit 1; }
rm -f "$work/display.log"
echo "  screenshot:    $shot"
# A control line and its answer, as a person at the bench would send one.
echo state >&7
for _ in $(seq 100); do
  grep -q '^state ' "$answers" && break
  sleep 0.05
done
echo "  echo state > $control  gave, in $answers:"
echo "    $(grep '^state ' "$answers" | tail -n1)"
