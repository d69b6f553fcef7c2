#!/usr/bin/env bash
# Soak: both programs against their paced emulators, every output row blinking
# at 300 ms and the GPIO auto scan and sensor poll on, started at hand-like
# random moments, on a machine as small as we like: everything (X server,
# programs, emulators) and LOAD busy processes held to the chosen cores.
# Reports resident memory growth, GLib warnings, each row's counter against the
# switches its board saw, and the longest main-loop stall per 10 minutes.
set -euo pipefail

usage() {
  cat <<USAGE
usage: scripts/soak.sh [options] [MINUTES]
  MINUTES, --minutes M
                  how long the programs run (default 10)
  --load N        busy processes beside them (default 0)
  --cores N       cores to hold everything to (default: all of this machine's)
  --on LIST       which cores, as taskset takes them, e.g. 2,3 (default: the first N)
  --no-build      use the programs already built
  -h, --help      show this help and exit
Environment: QM_BUILD_DIR (default build/).
Exit status: 0 when every target is met, 1 when one is missed, 2 for a bad option.
USAGE
}

minutes=10 load=0 cores="" on="" build_first=1
options=$(getopt -o h -l minutes:,load:,cores:,on:,no-build,help -n soak.sh -- "$@") || { usage >&2; exit 2; }
eval set -- "$options"
while true; do
  case "$1" in
    --minutes) minutes="$2"; shift 2 ;;
    --load) load="$2"; shift 2 ;;
    --cores) cores="$2"; shift 2 ;;
    --on) on="$2"; shift 2 ;;
    --no-build) build_first=0; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; break ;;
  esac
done
case $# in
  0) ;;
  1) minutes="$1" ;;
  *) echo "soak.sh: one MINUTES at most, not: $*" >&2; usage >&2; exit 2 ;;
esac
[[ "$minutes" =~ ^[0-9]+([.][0-9]+)?$ && "$load" =~ ^[0-9]+$ ]] || { echo "soak.sh: the minutes and --load take numbers" >&2; exit 2; }
[[ -z "$cores" || "$cores" =~ ^[1-9][0-9]*$ ]] || { echo "soak.sh: --cores takes a count" >&2; exit 2; }
if [ -z "$on" ]; then
  on="0-$(( ${cores:-$(nproc)} - 1 ))"
fi

root="$(cd -P "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"
if [ "$build_first" = 1 ]; then
  "$root/scripts/build.sh" test qm5810_testap qm5610_utility qm5810-emulator qm5610-emulator qm_main_loop_probe qmboard
fi

busy=()
cleanup() { for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT
for _ in $(seq 1 "$load"); do
  taskset -c "$on" sh -c 'while :; do :; done' &
  busy+=($!)
done

export QM_BIN_DIR="$build/bin" QM_PROBE_LIB="$build/lib/libqm_main_loop_probe.so"
export PYTHONPATH="$root/testkit:$build/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1
echo "soak: $minutes min on cores $on with $load busy processes ($(nproc) cores here)"
# GLib criticals are counted, not fatal.
taskset -c "$on" "$root/testkit/isolated.sh" --g-debug "" /usr/bin/python3 "$root/scripts/soak_session.py" "$minutes"
