#!/usr/bin/env bash
# Soak: both programs against their emulators for MINUTES (default 10): every
# output row blinking at 300 ms, the GPIO auto scan and the sensor poll on. Reports
# resident memory growth after warm-up, GLib warnings, and each row's counter
# against the switches its emulator saw. Exit 1 if a target is missed.
#   scripts/soak.sh [minutes]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"
minutes="${1:-10}"

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target qm5810_testap qm5610_utility qm5810-emulator qm5610-emulator

export QM_BIN_DIR="$build/bin" GSETTINGS_BACKEND=memory GTK_THEME=Adwaita
export PYTHONPATH="$root/tests/program/support:$root/tests/e2e/faults" PYTHONDONTWRITEBYTECODE=1
unset SESSION_MANAGER NO_AT_BRIDGE
exec "$root/tests/program/support/isolated.sh" /usr/bin/python3 "$root/scripts/soak_session.py" "$minutes"
