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
      clang clang-format libclang-rt-14-dev llvm valgrind python3-jsonschema strace)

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

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# dpkg-checkbuilddeps (dpkg-dev) tells whether debian/control's Build-Depends are met.
build_deps_met() {
  [ "$build_deps" = no ] || { command -v dpkg-checkbuilddeps >/dev/null && (cd "$root" && dpkg-checkbuilddeps) >/dev/null 2>&1; }
}
[ ${#missing[@]} -eq 0 ] && build_deps_met && exit 0

line="apt-get update -qq"
[ ${#missing[@]} -eq 0 ] || line+=" && apt-get install -y -qq --no-install-recommends ${missing[*]}"
[ "$build_deps" = no ] || line+=" && apt-get build-dep -y -qq --no-install-recommends $(printf %q "$root")"
if [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive sh -c "$line"
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  sudo env DEBIAN_FRONTEND=noninteractive sh -c "$line"
else
  echo "deps.sh: missing packages. Run as root:" >&2
  echo "  $line" >&2
  exit 1
fi
