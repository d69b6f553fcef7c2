# What the packaging tests share: the installed layout, readelf look-ups and failing.
# shellcheck shell=bash

programs=(qm5810_testap qm5610_utility)
emulators=(qm5810-emulator qm5610-emulator)
declare -A board_library=([qm5810_testap]=libQM5810.so [qm5610_utility]=libQM5610.so)
libdir=lib/qm-board-tools
runpath_expected='$ORIGIN/../lib/qm-board-tools'

# Every file the install lays out, relative to the prefix.
layout() {
  local p e
  for e in "${programs[@]}" "${emulators[@]}"; do
    echo "bin/$e"
    echo "share/man/man1/$e.1.gz"
  done
  for p in "${programs[@]}"; do
    echo "$libdir/${board_library[$p]}"
    echo "share/applications/$p.desktop"
    echo "share/icons/hicolor/scalable/apps/$p.svg"
    echo "share/icons/hicolor/48x48/apps/$p.png"
  done
  echo "share/doc/qm-board-tools/examples/60-qm-board-serial.rules"
  echo "share/doc/qm-board-tools/install.md"
  echo "share/doc/qm-board-tools/troubleshooting.md"
  echo "share/doc/qm-board-tools/maker-library.md"
}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# dynamic_entry FILE TAG: the values of one kind of dynamic entry (NEEDED, RUNPATH, RPATH), one a line.
dynamic_entry() {
  readelf -d "$1" | sed -n "s/.*($2).*\[\(.*\)\]$/\1/p"
}

check_layout() { # PREFIX
  local f
  while read -r f; do
    [ -e "$1/$f" ] || fail "$f is missing under $1"
  done < <(layout)
}

check_runpaths() { # PREFIX
  local e
  for e in "${programs[@]}" "${emulators[@]}"; do
    [ "$(dynamic_entry "$1/bin/$e" RUNPATH)" = "$runpath_expected" ] ||
      fail "$e: RUNPATH is '$(dynamic_entry "$1/bin/$e" RUNPATH)', not '$runpath_expected'"
    [ -z "$(dynamic_entry "$1/bin/$e" RPATH)" ] || fail "$e has an RPATH, which LD_LIBRARY_PATH could not override"
  done
}

# resolved PROGRAM LIBRARY: the file the dynamic loader would load for LIBRARY.
resolved() {
  local path
  path="$(env -u LD_LIBRARY_PATH ldd "$1" | sed -n "s/^[[:space:]]*$2 => \([^ ]*\) .*/\1/p")"
  [ -n "$path" ] && realpath -m "$path"
}

check_libraries_resolve() { # PREFIX
  local p
  for p in "${programs[@]}"; do
    [ "$(resolved "$1/bin/$p" "${board_library[$p]}")" = "$(realpath -m "$1/$libdir/${board_library[$p]}")" ] ||
      fail "$p loads '$(resolved "$1/bin/$p" "${board_library[$p]}")', not the ${board_library[$p]} of $1"
  done
}
