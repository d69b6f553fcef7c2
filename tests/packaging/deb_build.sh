#!/usr/bin/env bash
# Builds the Debian packages once for the packaging tests that read them: a copy
# of the source tree (what git tracks, and new files it does not ignore) built
# with dpkg-buildpackage -us -uc -b, the results left in OUT_DIR. The packages
# get the build tree's app id prefix (QM_APP_ID_PREFIX), which the tests expect.
#   deb_build.sh SOURCE_DIR OUT_DIR
set -euo pipefail
source_dir="$1" out="$2"

for tool in dpkg-buildpackage dh dh_python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/deps.sh package installs it" >&2; exit 1; }
done
rm -rf "$out"
mkdir -p "$out/source"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    tar --null --no-recursion -cf - -T -) | tar -xf - -C "$out/source"
else
  tar -C "$source_dir" --exclude='./build*' --exclude=./debian/.debhelper -cf - . | tar -xf - -C "$out/source"
fi
(cd "$out/source" && DEB_BUILD_OPTIONS="parallel=$(nproc)" QM_CMAKE_OPTIONS="-DQM_APP_ID_PREFIX=${QM_APP_ID_PREFIX:?is not set}" \
  dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 ||
  { tail -n 60 "$out/build.log" >&2; echo "dpkg-buildpackage failed: the whole log is $out/build.log" >&2; exit 1; }
rm -rf "$out/source"
ls "$out"/*.changes "$out"/*.deb
