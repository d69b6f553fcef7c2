#!/usr/bin/env bash
# Runs a command with an X server and a D-Bus session of its own. Xvfb picks a
# free display itself (-displayfd), so runs started in parallel never collide.
#   testkit/isolated.sh CMD [ARG...]
# Exit status: the command's; 1 if the X server does not start.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: isolated.sh CMD [ARG...]" >&2; exit 2; }
scratch="$(mktemp -d /tmp/qm-display.XXXXXX)"
mkfifo "$scratch/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/displayfd" >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
if ! read -r -t 20 display <"$scratch/displayfd"; then
    echo "isolated.sh: Xvfb did not start:" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$display"
unset SESSION_MANAGER
dbus-run-session -- "$@"
