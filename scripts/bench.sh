#!/usr/bin/env bash
# Builds the project and runs the benchmark (bench/run_bench.py) on a private
# X server; prints one table of figures beside their targets.
#   scripts/bench.sh [--quick] [--json FILE]      the full run (about 13 minutes)
#   taskset -c 4,5 scripts/bench.sh --long [--minutes N]
#                                                 the hour-long run on two cores
#   scripts/bench.sh --shots DIR                  every page of both windows, as PNG
set -euo pipefail
root="$(cd -P "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"

"$root/scripts/build.sh" test qm5810_testap qm5610_utility qm5810-emulator qm5610-emulator \
  control_window bare_window qm_main_loop_probe wire_bench reference_frames qmboard

# What the programs measured say to GLib is theirs to count: criticals are not fatal.
export PYTHONPATH="$root/testkit:$build/lib/python3/dist-packages${PYTHONPATH:+:$PYTHONPATH}"
exec "$root/testkit/isolated.sh" --g-debug "" python3 "$root/bench/run_bench.py" --build "$build" "$@"
