#!/usr/bin/env bash
# Memcheck run of each program against its emulator on a private display: open,
# blink, close (scripts/valgrind_session.py drives it). Reports invalid reads and
# writes and definite leaks, and which of those come from our code; exit 1 if any
# does. The logs stay in the folder that is printed.
#   scripts/valgrind.sh
set -euo pipefail
root="$(cd -P "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh" test qm5810_testap qm5610_utility qm5810-emulator qm5610-emulator qmboard

export QM_BIN_DIR="$build/bin" QM_SOURCE_DIR="$root"
# Plain malloc for GLib, so that memcheck sees every block on its own.
export G_SLICE=always-malloc
export PYTHONPATH="$root/testkit:$build/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1
exec "$root/testkit/isolated.sh" --g-debug gc-friendly /usr/bin/python3 "$root/scripts/valgrind_session.py"
