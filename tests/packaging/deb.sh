#!/usr/bin/env bash
# The Debian package, built by cpack: its control fields, lintian (no error, no
# warning, no missing hardening), the unpacked tree with its AppStream metadata
# and documentation links; then installed with dpkg into a throwaway root (its
# own package database), both programs started from there on that root's
# libraries, and purged again. The machine's own system is never touched.
#   deb.sh CPACK BUILD_DIR MAINTAINER
# With QM_TEST_INSTALL_ON_HOST=1, as root, it is also installed on this machine
# with apt-get, started from /usr/bin and removed (a copy installed before is
# replaced and left installed).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
need_settings
cpack="$1" build="$2" maintainer="$3"
package=qm-board-tools

for tool in lintian appstreamcli desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/deps.sh test installs it" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb="$(ls "$work"/out/"${package}"_*.deb)"

# The control fields.
[ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "package name is $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is $(dpkg-deb -f "$deb" Version), not $version"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] || fail "Maintainer is '$(dpkg-deb -f "$deb" Maintainer)', not '$maintainer'"
depends="$(dpkg-deb -f "$deb" Depends)"
depends_names=" $(sed 's/ *([^)]*)//g; s/[,|]/ /g' <<<"$depends") "
for needed in libgtk-3-0 libglib2.0-0 libc6 python3; do
  [[ "$depends_names" == *" $needed "* ]] || fail "Depends ($depends) lacks $needed"
done
[[ "$depends" != *libQM* ]] || fail "Depends names our own libraries: $depends"
dpkg-deb -e "$deb" "$work/control"
for script in preinst postinst prerm postrm; do
  [ ! -e "$work/control/$script" ] || fail "the package has a $script: $(tr '\n' ' ' <"$work/control/$script")"
done

# lintian, as a Debian reviewer runs it; hardening is told at the info level.
# Its status is 2 when it found an error or warning (counted below), 1 when it
# could not check.
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 &&
  status=0 || status=$?
[ "$status" -ne 1 ] || { cat "$work/lintian.log" >&2; fail "lintian did not run through"; }
grep -v '^N:' "$work/lintian.log" | grep -v 'running with root privileges' || true
if grep -E '^[EW]: |hardening-' "$work/lintian.log" >/dev/null; then
  fail "lintian: $(grep -cE '^[EW]: |hardening-' "$work/lintian.log") error, warning or hardening line(s)"
fi

# The unpacked tree.
dpkg-deb -x "$deb" "$work/root"
check_layout "$work/root/usr"
check_programs "$work/root/usr"
check_doc_links "$work/root/usr"
for p in "${programs[@]}"; do
  grep -qx "Exec=/usr/bin/$p" "$work/root/usr/$(desktop_entry "$p")" || fail "$(desktop_entry "$p") does not start /usr/bin/$p"
done
desktop-file-validate "$work"/root/usr/share/applications/*.desktop || fail "a desktop entry is not valid"
appstreamcli validate-tree --no-net --pedantic "$work/root" >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli validate-tree: $(cat "$work/appstream.log")"
# Nothing outside /usr, and nothing of ours where the maker's library would go.
others="$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -vx '\./' || true)"
[ -z "$others" ] || fail "the package lays out files outside /usr: $others"
if dpkg-deb -c "$deb" | awk '{print $6}' | grep -E '^\./usr/lib/libQM|^\./usr/lib/[^/]*-linux-gnu/libQM'; then
  fail "the package puts a libQM library into a shared library directory"
fi

# start_and_see PROGRAM HOW LIBRARY_FILE COMMAND...: the program runs for a
# second, on the library file given.
start_and_see() {
  local p="$1" how="$2" library="$3" pid status
  shift 3
  env -u LD_LIBRARY_PATH -u QM5810_DEVICE -u QM5610_DEVICE "$@" >"$work/$p.out" 2>"$work/$p.err" 9>&- &
  pid=$!
  sleep 1
  if kill -0 "$pid" 2>/dev/null; then
    grep -q " $library$" "/proc/$pid/maps" || fail "$p ($how) runs without $library"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  else
    wait "$pid" && status=0 || status=$?
    fail "$p ($how) ended within a second (status $status): $(cat "$work/$p.err")"
  fi
}
started=("${programs[@]}")
[ -n "${DISPLAY:-}" ] || { fail "no DISPLAY: the programs cannot be started (run it under testkit/isolated.sh)"; started=(); }

# Installed by dpkg into a root of its own: dpkg takes the package, lists what it
# laid out, and purging it leaves nothing behind.
sysroot="$work/sysroot"
mkdir -p "$sysroot/var/lib/dpkg/info" "$sysroot/var/lib/dpkg/updates"
touch "$sysroot/var/lib/dpkg/status" "$sysroot/var/lib/dpkg/available"
dpkg_root=(dpkg --root="$sysroot" --log=/dev/null --force-depends --force-script-chrootless)
if [ "$(id -u)" -ne 0 ]; then
  command -v fakeroot >/dev/null || { echo "fakeroot is missing: scripts/deps.sh test installs it" >&2; exit 1; }
  dpkg_root=(fakeroot "${dpkg_root[@]}" --force-not-root)
fi
"${dpkg_root[@]}" --install "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; exit 1; }
diff <(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\.||; s|/$||' | grep . | sort) \
     <("${dpkg_root[@]}" --listfiles "$package" | grep -vx '/\.' | sort) >"$work/listed.diff" ||
  fail "dpkg lists other files than the package holds: $(cat "$work/listed.diff")"
for p in "${started[@]}"; do
  MANPATH="$sysroot/usr/share/man" man -w "$p" 2>/dev/null | grep -qx "$sysroot/usr/share/man/man1/$p.1.gz" ||
    fail "man does not find $p(1) in the installed tree"
  read -r -a exec_line <<<"$(sed -n 's/^Exec=//p' "$sysroot/usr/$(desktop_entry "$p")")"
  exec_line[0]="$sysroot${exec_line[0]}"
  start_and_see "$p" "from its desktop entry" "$sysroot/usr/$libdir/${board_library[$p]}" "${exec_line[@]}"
done
check_python "$sysroot/usr"
"${dpkg_root[@]}" --purge "$package" >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; exit 1; }
left="$(find "$sysroot/usr" -not -type d 2>/dev/null || true)"
[ -z "$left" ] || fail "files are left after dpkg --purge: $left"

if [ "${QM_TEST_INSTALL_ON_HOST:-0}" != 1 ]; then
  finish
  exit 0
fi
# Asked for: installed on this machine itself.
[ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null ||
  { echo "QM_TEST_INSTALL_ON_HOST=1 needs root and apt-get" >&2; exit 1; }
# Test runs of other build trees on this machine take turns here: one run's
# removal must not meet another's start of the programs.
exec 9>/run/lock/qm-board-tools-package-test.lock
flock -w 280 9 || { echo "another run of this test holds the machine's package for too long" >&2; exit 1; }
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
apt-get install -y -qq --reinstall --no-install-recommends -o DPkg::Lock::Timeout=120 "$deb" >"$work/apt.log" 2>&1 9>&- ||
  { cat "$work/apt.log" >&2; exit 1; }
for p in "${started[@]}"; do
  command -v "$p" | grep -qx "/usr/bin/$p" || fail "$p is not on PATH as /usr/bin/$p"
  start_and_see "$p" "from the shell" "/usr/$libdir/${board_library[$p]}" "$p"
done
remove
trap 'rm -rf "$work"' EXIT
if [ "$installed_before" = no ]; then
  for f in $(layout); do
    [ ! -e "/usr/$f" ] || fail "/usr/$f is still there after apt-get remove"
  done
fi
finish
