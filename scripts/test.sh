#!/usr/bin/env bash
# Builds everything and runs every test headless: a private X server (Xvfb), a
# private D-Bus session and its accessibility bus, GTK criticals made fatal.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DQM_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

export GSETTINGS_BACKEND=memory G_DEBUG=fatal-criticals NO_AT_BRIDGE=0 GTK_THEME=Adwaita
unset SESSION_MANAGER
jobs="${QM_TEST_JOBS:-$(( $(nproc) < 4 ? 2 : 4 ))}"
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@"
