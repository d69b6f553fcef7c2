#!/usr/bin/env bash
# Runs a command with an X server and a D-Bus session of its own. Xvfb picks a
# free display itself (-displayfd), so tests started in parallel never collide.
set -euo pipefail
fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 20 display <"$fifo"
export DISPLAY=":$display"
dbus-run-session -- "$@"
