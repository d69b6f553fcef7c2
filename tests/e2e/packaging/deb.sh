#!/usr/bin/env bash
# The Debian package: built by cpack, unpacked and checked; then, as root,
# installed with apt-get, both programs started from their desktop entries'
# Exec lines under X and seen running on the installed libraries, and removed.
#   deb.sh CPACK BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
cpack="$1" build="$2"
package=qm-board-tools

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb="$(ls "$work"/out/"${package}"_*.deb)"

[ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "package name is $(dpkg-deb -f "$deb" Package)"
depends="$(dpkg-deb -f "$deb" Depends)"
depends_names=" $(sed 's/ *([^)]*)//g; s/[,|]/ /g' <<<"$depends") "
for needed in libgtk-3-0 libglib2.0-0 libc6; do
  [[ "$depends_names" == *" $needed "* ]] || fail "Depends ($depends) lacks $needed"
done
[[ "$depends" != *libQM* ]] || fail "Depends names our own libraries: $depends"

dpkg-deb -x "$deb" "$work/root"
check_layout "$work/root/usr"
check_runpaths "$work/root/usr"
for p in "${programs[@]}"; do
  grep -qx "Exec=/usr/bin/$p" "$work/root/usr/share/applications/$p.desktop" || fail "$p.desktop does not start /usr/bin/$p"
done
# Nothing outside /usr, and nothing of ours where the maker's library would go.
others="$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -vx '\./' || true)"
[ -z "$others" ] || fail "the package lays out files outside /usr: $others"
if dpkg-deb -c "$deb" | awk '{print $6}' | grep -E '^\./usr/lib/libQM|^\./usr/lib/[^/]*-linux-gnu/libQM'; then
  fail "the package puts a libQM library into a shared library directory"
fi

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  echo "not root: the package is not installed here"
  finish
  exit 77
fi
# Test runs of other build trees on this machine take turns here: one run's
# removal must not meet another's start of the programs.
exec 9>/run/lock/qm-board-tools-package-test.lock
flock -w 280 9 || { echo "another run of this test holds the machine's package for too long" >&2; exit 1; }
# A copy installed before (by hand, or by a run of this test that was stopped)
# is replaced by this one and left installed.
installed_before=no
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
  installed_before=yes
  echo "$package was installed already: reinstalling it from this build, and leaving it installed"
fi
export DEBIAN_FRONTEND=noninteractive
remove() {
  [ "$installed_before" = yes ] && return
  apt-get remove --purge -y -qq -o DPkg::Lock::Timeout=120 "$package" >"$work/remove.log" 2>&1 9>&- || cat "$work/remove.log" >&2
}
trap 'remove; rm -rf "$work"' EXIT
apt-get install -y -qq --reinstall --no-install-recommends -o DPkg::Lock::Timeout=120 "$deb" >"$work/apt.log" 2>&1 9>&- || { cat "$work/apt.log" >&2; exit 1; }

started=("${programs[@]}")
[ -n "${DISPLAY:-}" ] || { fail "no DISPLAY: the programs cannot be started (the suite runs under Xvfb)"; started=(); }
# start_and_see PROGRAM HOW COMMAND...: the program runs for a second, on our installed library.
start_and_see() {
  local p="$1" how="$2" pid status
  shift 2
  env -u LD_LIBRARY_PATH -u QM5810_DEVICE -u QM5610_DEVICE GSETTINGS_BACKEND=memory \
    "$@" >"$work/$p.out" 2>"$work/$p.err" 9>&- &
  pid=$!
  sleep 1
  if kill -0 "$pid" 2>/dev/null; then
    grep -q " /usr/lib/qm-board-tools/${board_library[$p]}$" "/proc/$pid/maps" ||
      fail "$p ($how) runs without /usr/lib/qm-board-tools/${board_library[$p]}"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  else
    wait "$pid" && status=0 || status=$?
    fail "$p ($how) ended within a second (status $status): $(cat "$work/$p.err")"
  fi
}
for p in "${started[@]}"; do
  command -v "$p" | grep -qx "/usr/bin/$p" || fail "$p is not on PATH as /usr/bin/$p"
  man -w "$p" 2>/dev/null | grep -qx "/usr/share/man/man1/$p.1.gz" || fail "man does not find $p(1)"
  read -r -a exec_line <<<"$(sed -n 's/^Exec=//p' "/usr/share/applications/$p.desktop")"
  start_and_see "$p" "from its desktop entry" "${exec_line[@]}"
  start_and_see "$p" "from the shell" "$p"
done
remove
trap 'rm -rf "$work"' EXIT
if [ "$installed_before" = no ]; then
  for f in $(layout); do
    [ ! -e "/usr/$f" ] || fail "/usr/$f is still there after apt-get remove"
  done
fi
finish
