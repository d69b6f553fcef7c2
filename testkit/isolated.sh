#!/usr/bin/env bash
# Runs a command headless, in the one environment every test and script gives
# our programs: an X server and a D-Bus session of its own (so an accessibility
# bus of its own, started when a program asks for it, which GTK programs join),
# GTK criticals fatal, no settings read from or left on the host, the Adwaita
# theme. Xvfb picks a free display itself (-displayfd), so runs started in
# parallel never collide.
#   testkit/isolated.sh [--g-debug FLAGS] CMD [ARG...]
#   --g-debug FLAGS  G_DEBUG in place of fatal-criticals ("" for none): for runs
#                    that count criticals or want other GLib checks
# Exit status: the command's; 1 if the X server does not start; 2 bad usage.
set -euo pipefail
usage() { echo "usage: isolated.sh [--g-debug FLAGS] CMD [ARG...]" >&2; exit 2; }
g_debug=fatal-criticals
options=$(getopt -o +h -l g-debug:,help -n isolated.sh -- "$@") || usage
eval set -- "$options"
while true; do
    case "$1" in
        --g-debug) g_debug="$2"; shift 2 ;;
        -h | --help) echo "usage: isolated.sh [--g-debug FLAGS] CMD [ARG...]"; exit 0 ;;
        --) shift; break ;;
    esac
done
[ $# -ge 1 ] || usage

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
export GSETTINGS_BACKEND=memory GTK_THEME=Adwaita NO_AT_BRIDGE=0
if [ -n "$g_debug" ]; then
    export G_DEBUG="$g_debug"
else
    unset G_DEBUG
fi
unset SESSION_MANAGER
dbus-run-session -- "$@"
