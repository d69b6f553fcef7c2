#!/usr/bin/env bash
# Takes a screenshot of a program's window, connected to its board emulator, on a
# private Xvfb display, into the PNG file given.
#   scripts/screenshot.sh OUT.png [qm5810|qm5610] [--no-open]
# By default "Open" is pressed first (through the accessibility bus), so the
# window shows the emulator's versions and levels; --no-open shows it at start-up.
set -euo pipefail
root="$(cd -P "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"

[ $# -ge 1 ] || { echo "usage: $0 OUT.png [qm5810|qm5610] [--no-open]" >&2; exit 2; }
out="$(realpath -m "$1")"
board="${2:-qm5810}"
open=1
[ "${3:-}" = "--no-open" ] && open=0
case "$board" in
  qm5810) program=qm5810_testap ;;
  qm5610) program=qm5610_utility ;;
  *) echo "usage: $0 OUT.png [qm5810|qm5610] [--no-open]" >&2; exit 2 ;;
esac

"$root/scripts/build.sh" test "$program" "$board-emulator" qmboard >/dev/null

export QM_BIN_DIR="$build/bin" PYTHONPATH="$root/testkit:$build/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1
"$root/testkit/isolated.sh" /usr/bin/python3 - "$board" "$program" "$out" "$open" <<'PY'
import sys

from qmtest.atspi import App
from qmboard import Emulator
from qmtest.paths import built

board, program, out, press_open = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == "1"
with Emulator(board, instant=True) as emulator:
    app = App.start([built(program)], {board.upper() + "_DEVICE": emulator.pty})
    try:
        if press_open:
            app.click("Open")
            app.wait_for(lambda: "find the device!" in app.stdout(), what="a successful Open")
        app.screenshot(out)
    finally:
        app.close()
PY
echo "$out"
