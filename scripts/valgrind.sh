#!/usr/bin/env bash
# Memcheck run of each program against its emulator on a private display: open,
# blink, close (scripts/valgrind_session.py drives it). Reports invalid reads and
# writes and definite leaks, and which of those come from our code; exit 1 if any
# does. The logs stay in the folder that is printed.
#   scripts/valgrind.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh" test qm5810_testap qm5610_utility qm5810-emulator qm5610-emulator

export QM_BIN_DIR="$build/bin" QM_SOURCE_DIR="$root" GSETTINGS_BACKEND=memory GTK_THEME=Adwaita
# Plain malloc for GLib, so that memcheck sees every block on its own.
export G_SLICE=always-malloc G_DEBUG=gc-friendly
export PYTHONPATH="$root/testkit" PYTHONDONTWRITEBYTECODE=1
unset SESSION_MANAGER NO_AT_BRIDGE
exec "$root/testkit/isolated.sh" /usr/bin/python3 "$root/scripts/valgrind_session.py"
