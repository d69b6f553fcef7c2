#!/usr/bin/env bash
# The build step the scripts share: installs a set of packages (scripts/deps.sh),
# configures the build folder ($QM_BUILD_DIR, default build/) and builds TARGETs.
#   scripts/build.sh SET TARGET...
set -euo pipefail
root="$(cd -P "$(dirname "$0")/.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"
[ $# -ge 2 ] || { echo "usage: build.sh SET TARGET..." >&2; exit 2; }
set_name="$1"
shift

"$root/scripts/deps.sh" "$set_name"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target "$@"
