#!/usr/bin/env bash
# Builds the project and runs the benchmark (bench/run_bench.py) on a private
# X server; prints one table of figures beside their targets. --quick: short runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target qm5810_testap qm5610_utility qm5810-emulator qm5610-emulator notebook_repaint \
  bare_window qm_main_loop_probe wire_bench

export GSETTINGS_BACKEND=memory GTK_THEME=Adwaita
unset SESSION_MANAGER
exec xvfb-run -a -s "-screen 0 1280x1024x24" python3 "$root/bench/run_bench.py" --build "$build" "$@"
