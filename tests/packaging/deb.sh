#!/usr/bin/env bash
# The Debian packages that deb_build.sh made: the .changes holds the three
# packages and the dbgsym packages, each package's control fields and
# dependencies (no GTK and no Python for the command-line package), maintainer
# scripts only where dh_python3 byte-compiles, lintian --pedantic on the
# .changes (no error, no warning, each info tag explained in docs/install.md),
# and the three unpacked into one tree: its layout, AppStream metadata, desktop
# entries and documentation links, and every file that cmake --install lays out
# in one of them. deb_install.sh installs each into a throwaway root.
#   deb.sh DEB_DIR CMAKE BUILD_DIR
# With QM_TEST_INSTALL_ON_HOST=1, as root, they are also installed on this
# machine with apt-get, the programs started from /usr/bin and removed (copies
# installed before are replaced and left installed).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
need_settings
debs="$1" cmake="$2" build="$3"
packages=(qm-board-tools qm-board-tools-gtk python3-qmboard)

for tool in lintian appstreamcli desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/deps.sh test installs it" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
changes="$(ls "$debs"/qm-board-tools_*.changes)"
binaries=" $(sed -n 's/^Binary: //p' "$changes") "
for p in "${packages[@]}" qm-board-tools-dbgsym qm-board-tools-gtk-dbgsym; do
  [[ "$binaries" == *" $p "* ]] || fail "$changes has no $p (it has$binaries)"
done
deb() { echo "$debs/${1}_${version}_$(dpkg --print-architecture).deb"; }

# depends_names PACKAGE: the package names of its Depends, one a line.
depends_names() {
  dpkg-deb -f "$(deb "$1")" Depends Pre-Depends | sed 's/^[A-Za-z-]*: //; s/ *([^)]*)//g; s/:any//g' |
    tr ',|' '\n\n' | sed 's/^ *//; s/ *$//' | grep .
}
for p in "${packages[@]}"; do
  [ "$(dpkg-deb -f "$(deb "$p")" Version)" = "$version" ] || fail "$p has the version $(dpkg-deb -f "$(deb "$p")" Version), not $version"
  ! depends_names "$p" | grep '^libQM' || fail "$p depends on our own libraries by name"
done
! depends_names qm-board-tools | grep -E '^(libgtk|libgdk|libglib|libatk|python3)' ||
  fail "qm-board-tools depends on GTK or Python"
depends_names qm-board-tools | grep -qx libc6 || fail "qm-board-tools does not depend on libc6"
for p in qm-board-tools-gtk python3-qmboard; do
  dpkg-deb -f "$(deb "$p")" Depends | grep -q "qm-board-tools (= $version)" ||
    fail "$p does not depend on qm-board-tools (= $version): $(dpkg-deb -f "$(deb "$p")" Depends)"
done
depends_names qm-board-tools-gtk | grep -qx libgtk-3-0 || fail "qm-board-tools-gtk does not depend on libgtk-3-0"
depends_names python3-qmboard | grep -qx python3 || fail "python3-qmboard does not depend on python3"
for p in "${packages[@]}"; do
  dpkg-deb -e "$(deb "$p")" "$work/control-$p"
  for script in preinst postinst prerm postrm; do
    [ -e "$work/control-$p/$script" ] || continue
    [ "$p" = python3-qmboard ] && [ "$script" = postinst ] && grep -q "py3compile -p $p" "$work/control-$p/$script" &&
      continue
    [ "$p" = python3-qmboard ] && [ "$script" = prerm ] && grep -q "py3clean -p $p" "$work/control-$p/$script" && continue
    fail "$p has a $script: $(tr '\n' ' ' <"$work/control-$p/$script")"
  done
done
grep -q "py3compile -p python3-qmboard" "$work/control-python3-qmboard/postinst" 2>/dev/null ||
  fail "python3-qmboard's postinst does not byte-compile it"
! dpkg-deb -c "$(deb python3-qmboard)" | grep -E '\.pyc$|__pycache__' || fail "python3-qmboard ships byte code"

# lintian, as a Debian reviewer runs it, on the whole upload. Its status is 2
# when it found an error or warning (counted below), 1 when it could not check.
lintian --pedantic --display-info --fail-on error,warning --tag-display-limit 0 "$changes" >"$work/lintian.log" 2>&1 &&
  status=0 || status=$?
[ "$status" -ne 1 ] || { cat "$work/lintian.log" >&2; fail "lintian did not run through"; }
grep -v '^N:' "$work/lintian.log" | grep -v 'running with root privileges' || true
if grep -E '^[EW]: |hardening-' "$work/lintian.log" >/dev/null; then
  fail "lintian: $(grep -cE '^[EW]: |hardening-' "$work/lintian.log") error, warning or hardening line(s)"
fi
for tag in $(sed -n 's/^[IP]: [^ ]*: \([^ ]*\).*/\1/p' "$work/lintian.log" | sort -u); do
  grep -q "$tag" "$QM_SOURCE_DIR/docs/install.md" || fail "lintian's $tag is not explained in docs/install.md"
done

# The unpacked tree.
for p in "${packages[@]}"; do
  dpkg-deb -x "$(deb "$p")" "$work/root"
done
check_layout "$work/root/usr"
check_programs "$work/root/usr"
check_doc_links "$work/root/usr"
for p in "${programs[@]}"; do
  grep -qx "Exec=/usr/bin/$p" "$work/root/usr/$(desktop_entry "$p")" || fail "$(desktop_entry "$p") does not start /usr/bin/$p"
done
desktop-file-validate "$work"/root/usr/share/applications/*.desktop || fail "a desktop entry is not valid"
appstreamcli validate-tree --no-net --pedantic "$work/root" >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli validate-tree: $(cat "$work/appstream.log")"
# Each file of the install rules is in a package (compressed there, perhaps).
DESTDIR="$work/installed" "$cmake" --install "$build" --prefix /usr >/dev/null
while read -r f; do
  [ -e "$work/root/$f" ] || [ -e "$work/root/$f.gz" ] || fail "/$f is installed by cmake but is in no package"
done < <(cd "$work/installed" && find . ! -type d | sed 's|^\./||')
# Nothing outside /usr, and nothing of ours where the maker's library would go.
for p in "${packages[@]}"; do
  others="$(dpkg-deb -c "$(deb "$p")" | awk '{print $6}' | grep -v '^\./usr/' | grep -vx '\./' || true)"
  [ -z "$others" ] || fail "$p lays out files outside /usr: $others"
  if dpkg-deb -c "$(deb "$p")" | awk '{print $6}' | grep -E '^\./usr/lib/libQM|^\./usr/lib/[^/]*-linux-gnu/libQM'; then
    fail "$p puts a libQM library into a shared library directory"
  fi
done

if [ "${QM_TEST_INSTALL_ON_HOST:-0}" != 1 ]; then
  finish
  exit 0
fi
# Asked for: installed on this machine itself.
[ -n "${DISPLAY:-}" ] || { echo "QM_TEST_INSTALL_ON_HOST=1 needs a display: run it under testkit/isolated.sh" >&2; exit 1; }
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
[ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null ||
  { echo "QM_TEST_INSTALL_ON_HOST=1 needs root and apt-get" >&2; exit 1; }
# Test runs of other build trees on this machine take turns here: one run's
# removal must not meet another's start of the programs.
exec 9>/run/lock/qm-board-tools-package-test.lock
flock -w 280 9 || { echo "another run of this test holds the machine's package for too long" >&2; exit 1; }
installed_before=no
if dpkg-query -W -f='${Status}\n' "${packages[@]}" 2>/dev/null | grep -q "install ok installed"; then
  installed_before=yes
  echo "our packages were installed already: reinstalling them from this build, and leaving them installed"
fi
export DEBIAN_FRONTEND=noninteractive
remove() {
  [ "$installed_before" = yes ] && return
  apt-get remove --purge -y -qq -o DPkg::Lock::Timeout=120 "${packages[@]}" >"$work/remove.log" 2>&1 9>&- || cat "$work/remove.log" >&2
}
trap 'remove; rm -rf "$work"' EXIT
apt-get install -y -qq --reinstall --no-install-recommends -o DPkg::Lock::Timeout=120 "$(deb qm-board-tools)" "$(deb qm-board-tools-gtk)" "$(deb python3-qmboard)" >"$work/apt.log" 2>&1 9>&- ||
  { cat "$work/apt.log" >&2; exit 1; }
for p in "${programs[@]}"; do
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
