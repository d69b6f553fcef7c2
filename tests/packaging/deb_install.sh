#!/usr/bin/env bash
# One of our Debian packages installed by dpkg into a throwaway root that holds
# only what it depends on (package_root.py), and used there through chroot in a
# mount namespace of its own (the machine's /dev and /proc bound in, and the X
# socket for a window). dpkg lists the files each package holds and man finds
# each program's page there; then:
#   tools    qm-board-tools alone: no GTK, GLib or Python in the root, qm5810ctl
#            info against the emulator
#   python   python3-qmboard: its postinst byte-compiles it, a one-test pytest
#            file passes on its plugin, and importing it writes nothing
#   gtk      qm-board-tools-gtk: a window starts on the display (DISPLAY)
# then purged again, leaving no file of it in the root.
#   deb_install.sh CASE DEB_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
need_settings
case="$1" debs="$2"

deb() { ls "$debs/$1"_*.deb; }
case "$case" in
  tools) install=("$(deb qm-board-tools)") extra=() ;;
  python) install=("$(deb qm-board-tools)" "$(deb python3-qmboard)") extra=(python3-pytest) ;;
  gtk) install=("$(deb qm-board-tools)" "$(deb qm-board-tools-gtk)") extra=() ;;
  *) echo "deb_install.sh: no case '$case' (tools, python, gtk)" >&2; exit 2 ;;
esac
[ "$case" != gtk ] || [ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run it under testkit/isolated.sh" >&2; exit 1; }
if [ "$(id -u)" -eq 0 ]; then
  namespace=(unshare --mount)
else
  namespace=(unshare --mount --map-root-user)
fi
"${namespace[@]}" true 2>/dev/null || { echo "no mount namespace can be made here: skipped" >&2; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
root="$work/root"
/usr/bin/python3 "$here/package_root.py" "$root" "${install[@]}" "${extra[@]}" >"$work/root.log" ||
  { cat "$work/root.log" >&2; exit 1; }

# "${in_root[@]}" COMMAND...: COMMAND run as root in the root, with /dev, /proc
# and (for a display) the X socket of this machine, bound in a mount namespace
# (the binds end with it); one process, from unshare to COMMAND. dpkg runs in
# the same namespace, and chroots into the root for the maintainer scripts.
# shellcheck disable=SC2016
in_namespace=("${namespace[@]}" sh -c 'root="$1"; shift
  mount --rbind /dev "$root/dev" && mount --rbind /proc "$root/proc" || exit 1
  if [ -d /tmp/.X11-unix ]; then mkdir -p "$root/tmp/.X11-unix" && mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"; fi
  exec "$@"' in_namespace "$root")
in_root=("${in_namespace[@]}" chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8)
in_root_dpkg=("${in_namespace[@]}" dpkg --root="$root" --log=/dev/null)

# dpkg takes our packages with no --force: what they depend on is in the root.
"${in_root_dpkg[@]}" --install "${install[@]}" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg --install in the root failed"; finish; }
# dpkg lists what each laid out, and man finds the page of each program.
for d in "${install[@]}"; do
  p="$(dpkg-deb -f "$d" Package)"
  diff <(dpkg-deb -c "$d" | awk '{print $6}' | sed 's|^\.||; s|/$||' | grep . | sort) \
       <("${in_root_dpkg[@]}" --listfiles "$p" | grep -vx '/\.' | sort) >"$work/listed.diff" ||
    fail "dpkg lists other files than $p holds: $(cat "$work/listed.diff")"
  for program in $(dpkg-deb -c "$d" | awk '{print $6}' | sed -n 's|^\./usr/bin/||p' | grep .); do
    MANPATH="$root/usr/share/man" man -w "$program" 2>/dev/null | grep -qx "$root/usr/share/man/man1/$program.1.gz" ||
      fail "man does not find $program(1) in the root"
  done
done

emulated() { # BOARD COMMAND...: COMMAND with the board's emulator behind <BOARD>_DEVICE
  local board="$1"
  shift
  "${in_root[@]}" sh -c 'board="$1"; shift
    "$board-emulator" --instant --link "/tmp/$board" >/tmp/emulator.out &
    emulator=$!
    tries=0
    until [ -e "/tmp/$board" ] || [ $tries -ge 100 ]; do sleep 0.05; tries=$((tries + 1)); done
    env "$(echo "$board" | tr a-z A-Z)_DEVICE=/tmp/$board" "$@"
    status=$?
    kill $emulator
    exit $status' emulated "$board" "$@"
}

case "$case" in
  tools)
    for absent in "usr/$(dirname "$libdir")/libgtk-3.so.0" "usr/$(dirname "$libdir")/libglib-2.0.so.0" usr/bin/python3; do
      [ ! -e "$root/$absent" ] || fail "/$absent is in the root of qm-board-tools alone"
    done
    out="$(emulated qm5810 qm5810ctl info 2>&1)" || fail "qm5810ctl info in the root: $out"
    grep -q "QM5810" <<<"$out" || fail "qm5810ctl info names no QM5810: $out"
    ;;
  python)
    package_dir="$root/usr/$pythondir/qmboard"
    ls "$package_dir"/__pycache__/*.pyc >/dev/null 2>&1 || fail "the postinst did not byte-compile $package_dir"
    before="$(find "$package_dir" | sort)"
    cat >"$root/tmp/installed_plugin_test.py" <<'EOF'
def test_the_installed_plugin_switches_an_emulated_board(qm5810):
    qm5810.set(usb3=True)
    assert qm5810.get("usb3") is True
EOF
    out="$("${in_root[@]}" sh -c 'cd /tmp && python3 -m pytest -p no:cacheprovider -q installed_plugin_test.py' 2>&1)" ||
      fail "the one-test pytest file on the installed plugin: $out"
    grep -q "1 passed" <<<"$out" || fail "pytest did not pass one test: $out"
    written="$(comm -13 <(echo "$before") <(find "$package_dir" | sort))"
    [ -z "$written" ] || fail "importing qmboard as root wrote: $written"
    ;;
  gtk)
    for p in "${programs[@]}"; do
      read -r -a exec_line <<<"$(sed -n 's/^Exec=//p' "$root/usr/$(desktop_entry "$p")")"
      "${in_root[@]}" DISPLAY="$DISPLAY" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 G_DEBUG=fatal-criticals \
        "${exec_line[@]}" >"$work/$p.out" 2>"$work/$p.err" &
      pid=$!
      sleep 1.5
      if kill -0 "$pid" 2>/dev/null; then
        library="/usr/$libdir/${board_library[$p]}"
        grep -q " $root$library$" "/proc/$pid/maps" || fail "$p does not run on the root's $library"
        kill "$pid"
        wait "$pid" 2>/dev/null || true
      else
        wait "$pid" && status=0 || status=$?
        fail "$p from its desktop entry ended within a second and a half (status $status): $(cat "$work/$p.err")"
      fi
    done
    ;;
esac

# Purging leaves no file of ours behind.
mapfile -t ours < <(for d in "${install[@]}"; do dpkg-deb -f "$d" Package; done)
listed="$(for p in "${ours[@]}"; do "${in_root_dpkg[@]}" --listfiles "$p"; done | sort -u)"
"${in_root_dpkg[@]}" --purge "${ours[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "dpkg --purge failed"; }
while read -r f; do
  [ -d "$root$f" ] || [ ! -e "$root$f" ] || fail "$f is left after dpkg --purge"
done <<<"$listed"
finish
