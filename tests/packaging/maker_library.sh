#!/usr/bin/env bash
# A second small build that links other library files in place of ours (the
# recording doubles stand for the maker's): what the programs need, that their
# RUNPATH finds the chosen files first, and what an install makes of them, with
# the chosen files copied into the tree and used where they are. A mistyped
# file name stops the configuring, naming it.
#   maker_library.sh CMAKE SOURCE_DIR LIBQM5810 LIBQM5610
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
need_settings
cmake="$1" source="$2"
declare -A chosen=([qm5810_testap]="$(realpath "$3")" [qm5610_utility]="$(realpath "$4")")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build="$work/build"
mistyped="$work/no-such-dir/libQM5810.so"
if "$cmake" -S "$source" -B "$work/mistyped" -DQM_BUILD_TESTS=OFF -DQM5810_LIBRARY="$mistyped" >"$work/mistyped.log" 2>&1; then
  fail "configuring with QM5810_LIBRARY=$mistyped succeeded"
elif ! grep -qF "$mistyped" "$work/mistyped.log"; then
  fail "configuring with a mistyped QM5810_LIBRARY fails without naming it: $(grep -A3 'Error' "$work/mistyped.log")"
fi
"$cmake" -S "$source" -B "$build" -DQM_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
  -DQM5810_LIBRARY="${chosen[qm5810_testap]}" -DQM5610_LIBRARY="${chosen[qm5610_utility]}" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; exit 1; }
"$cmake" --build "$build" -j"$(nproc)" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; exit 1; }

# first_holder PROGRAM LIBRARY: the first RUNPATH directory that holds LIBRARY
# (an empty entry is the working directory, as for the dynamic loader).
first_holder() {
  local dir
  IFS=: read -r -a dirs <<<"$(dynamic_entry "$1" RUNPATH)"
  for dir in "${dirs[@]}"; do
    [ -n "$dir" ] || dir=.
    dir="${dir//\$ORIGIN/$(dirname "$1")}"
    if [ -e "$dir/$2" ]; then
      realpath "$dir"
      return
    fi
  done
}

check_chosen() { # PROGRAM_FILE PROGRAM EXPECTED_LIBRARY_FILE WHAT
  local lib="${board_library[$2]}" needs
  needs="$(dynamic_entry "$1" NEEDED | grep '^libQM' | tr '\n' ' ')"
  [ "$needs" = "$lib " ] || fail "$4: $2 needs '$needs', not '$lib' alone"
  [ "$(first_holder "$1" "$lib")" = "$(dirname "$3")" ] ||
    fail "$4: $2's RUNPATH ($(dynamic_entry "$1" RUNPATH)) finds $lib first in '$(first_holder "$1" "$lib")', not beside $3"
  [ "$(resolved "$1" "$lib")" = "$3" ] || fail "$4: $2 loads '$(resolved "$1" "$lib")', not $3"
  cmp -s "$(resolved "$1" "$lib")" "${chosen[$2]}" || fail "$4: the $lib that $2 loads is not the chosen file"
}

# Copied into the tree (the default): the build tree holds a copy where the
# install puts one, and the installed tree stands alone and can be moved.
for p in "${programs[@]}"; do
  check_chosen "$build/bin/$p" "$p" "$(realpath "$build/$libdir/${board_library[$p]}")" "build tree"
done
"$cmake" --install "$build" --prefix "$work/copied" >/dev/null
mv "$work/copied" "$work/moved"
check_programs "$work/moved"
for p in "${programs[@]}"; do
  check_chosen "$work/moved/bin/$p" "$p" "$(realpath "$work/moved/$libdir/${board_library[$p]}")" "copied install"
done

# Used where they are: nothing of ours is installed in their place.
"$cmake" -S "$source" -B "$build" -DQM_INSTALL_CHOSEN_LIBRARIES=OFF >/dev/null
"$cmake" --build "$build" -j"$(nproc)" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; exit 1; }
"$cmake" --install "$build" --prefix "$work/in-place" >/dev/null
for p in "${programs[@]}"; do
  [ ! -e "$work/in-place/$libdir/${board_library[$p]}" ] || fail "in-place install: a ${board_library[$p]} was installed"
  check_chosen "$work/in-place/bin/$p" "$p" "${chosen[$p]}" "in-place install"
done
finish
