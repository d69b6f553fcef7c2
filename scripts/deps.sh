#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need, when
# any is missing: with apt-get as root, else through sudo, else it prints the line.
set -euo pipefail

packages=(build-essential cmake pkg-config libgtk-3-dev libgtest-dev libgmock-dev googletest
          xvfb xauth dbus dbus-x11 at-spi2-core python3 python3-gi python3-pyatspi gir1.2-atspi-2.0
          x11-apps xdotool imagemagick fonts-dejavu-core
          desktop-file-utils librsvg2-bin dpkg-dev file man-db
          clang libclang-rt-14-dev llvm valgrind)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  sudo env DEBIAN_FRONTEND=noninteractive sh -c "$line"
else
  echo "Missing packages. Run as root:" >&2
  echo "  $line" >&2
  exit 1
fi
