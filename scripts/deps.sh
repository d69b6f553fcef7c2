#!/usr/bin/env bash
# Installs the Debian 12 packages that a task needs, when any is missing: with
# apt-get as root, else through sudo, else it prints the line to run.
#   scripts/deps.sh [SET...]     SET: run, headless, package, test (the default: test)
#   run       build the tools and run them on a desktop (scripts/run.sh)
#   headless  run them with no desktop: a private X server, the accessibility
#             bus that presses Open, a screenshot (scripts/run.sh without DISPLAY)
#   package   build the Debian packages (dpkg-buildpackage) and check them with
#             lintian: the Build-Depends of debian/control, through apt-get build-dep
#   test      everything the test suite, the sanitizer and fuzz builds, the
#             packaging checks, the benchmark, soak and memcheck scripts use
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

run=(build-essential cmake pkg-config libgtk-3-dev libudev-dev)
headless=("${run[@]}" xvfb xauth dbus at-spi2-core python3 python3-gi python3-pyatspi gir1.2-atspi-2.0
          xdotool imagemagick fonts-dejavu-core)
package=("${run[@]}" dpkg-dev lintian)
test=("${headless[@]}" "${package[@]}" libgtest-dev libgmock-dev googletest dbus-x11 x11-apps
      desktop-file-utils man-db appstream udev python3-pytest mount
      clang clang-format libclang-rt-14-dev llvm valgrind python3-jsonschema strace
      ser2net socat python3-labgrid)

[ $# -gt 0 ] || set -- test
packages=()
build_deps=no
for set in "$@"; do
  case "$set" in
    run) packages+=("${run[@]}") ;;
    headless) packages+=("${headless[@]}") ;;
    package) packages+=("${package[@]}") build_deps=yes ;;
    test) packages+=("${test[@]}") build_deps=yes ;;
    *) echo "deps.sh: no package set '$set' (run, headless, package, test)" >&2; exit 2 ;;
  esac
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then sudo "$@"
  else return 1
  fi
}

# ser2net's package enables and starts a service whose default configuration
# exports /dev/ttyS0 to /dev/ttyS3 on TCP ports (ttyS0 is this kind of
# machine's console). The tests run ser2net in the foreground with their own
# configuration, so the service is never started by the installation (a
# policy-rc.d that refuses every start, unless the machine has one), is
# disabled after it, and is checked: nothing of it may run or listen.
ser2net_kept_off() {
  installed ser2net || return 0
  local enabled active=no
  enabled=$(systemctl is-enabled ser2net 2>/dev/null || true)
  if [ -d /run/systemd/system ]; then
    systemctl is-active --quiet ser2net 2>/dev/null && active=yes
  elif [ -s /run/ser2net.pid ] && kill -0 "$(cat /run/ser2net.pid)" 2>/dev/null; then
    active=yes
  fi
  [ "$enabled" != enabled ] && [ "$active" = no ] && return 0
  if ! as_root systemctl disable ser2net >/dev/null 2>&1 ||
     { [ "$active" = yes ] && ! { [ -d /run/systemd/system ] && as_root systemctl stop ser2net ||
                                  as_root /etc/init.d/ser2net stop >/dev/null; }; }; then
    echo "deps.sh: the ser2net service is enabled or running; as root: systemctl disable --now ser2net" >&2
    return 1
  fi
  enabled=$(systemctl is-enabled ser2net 2>/dev/null || true)
  if [ "$enabled" = enabled ] || { [ -s /run/ser2net.pid ] && kill -0 "$(cat /run/ser2net.pid)" 2>/dev/null; }; then
    echo "deps.sh: the ser2net service is still enabled or running" >&2
    return 1
  fi
}

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  installed "$p" || missing+=("$p")
done
# dpkg-checkbuilddeps (dpkg-dev) tells whether debian/control's Build-Depends are met.
build_deps_met() {
  [ "$build_deps" = no ] || { command -v dpkg-checkbuilddeps >/dev/null && (cd "$root" && dpkg-checkbuilddeps) >/dev/null 2>&1; }
}
if [ ${#missing[@]} -eq 0 ] && build_deps_met; then
  ser2net_kept_off
  exit
fi

line="apt-get update -qq"
[ ${#missing[@]} -eq 0 ] || line+=" && apt-get install -y -qq --no-install-recommends ${missing[*]}"
[ "$build_deps" = no ] || line+=" && apt-get build-dep -y -qq --no-install-recommends $(printf %q "$root")"
if [ "$(id -u)" -ne 0 ] && ! { command -v sudo >/dev/null && sudo -n true 2>/dev/null; }; then
  echo "deps.sh: missing packages. Run as root:" >&2
  echo "  $line" >&2
  exit 1
fi
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  trap 'as_root rm -f "$policy"' EXIT
  printf '#!/bin/sh\n# deps.sh: no service starts while it installs packages\nexit 101\n' | as_root tee "$policy" >/dev/null
  as_root chmod 755 "$policy"
fi
as_root env DEBIAN_FRONTEND=noninteractive sh -c "$line"
ser2net_kept_off
